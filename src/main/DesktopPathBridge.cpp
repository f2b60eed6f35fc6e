#include "main/DesktopPathBridge.h"

#include "desktop/Kit.h"
#include "desktop/PopupMenu.h"
#include "desktop/SniMenu.h"
#include "desktoppath/DesktopPath.h"
#include "desktoppath/StatusHostItems.h"
#include "runtime/Runtime.h"
#include "sni/IconLookup.h"

namespace kestrune {

DesktopPathBridge::~DesktopPathBridge() = default;

sni::StatusHost& DesktopPathBridge::host() { return items->host(); }

std::optional<sni::Item> DesktopPathBridge::sniItem(const MenuBarItem& item) {
    auto key = path->keyOf(item);
    if (!key) return std::nullopt;
    return host().item(*key);
}

base::Expected<std::unique_ptr<DesktopPathBridge>> makeDesktopPath(std::shared_ptr<platform::System> system,
                                                                   sni::StatusHost::Options options,
                                                                   ::desktop::Kit& kit,
                                                                   DesktopPath::HeldShortcut heldShortcut) {
    using Made = base::Expected<std::unique_ptr<DesktopPathBridge>>;
    auto started = StatusHostItems::start(std::move(options));
    if (!started) return Made::failure(started.error());
    auto bridge = std::make_unique<DesktopPathBridge>();
    bridge->items = std::move(*started);
    bridge->icons = std::make_shared<sni::IconLookup>();
    auto* icons = bridge->icons.get();
    auto* self = bridge.get();
    // The pictures are drawn on the pool, in work that may outlive the bridge: it holds the lookup.
    DesktopPath::ThemeIcon themeIcon = [lookup = bridge->icons](const std::string& name, int pixels, int scale,
                                                                const std::string& path) {
        return lookup->lookup(name, pixels, scale, path);
    };
    // An item's menu in a pop-up at `at`; a click on an entry is the application's.
    DesktopPath::PresentMenu present = [self, icons, &kit](const std::string& key, sni::MenuEntry root, base::Point at) {
        auto icon = [icons](const std::string& name, int pixels) {
            auto bitmap = icons->lookup(name, pixels);
            if (!bitmap) return base::Image{};
            return base::Image::fromBitmap(std::move(*bitmap), {double(pixels), double(pixels)});
        };
        if (self->openMenu) self->openMenu->close();
        auto& host = self->host();
        auto generation = ++self->menuGeneration;
        self->openMenu = ::desktop::PopupMenu::show(
            kit, ::desktop::rowsOf(root.children, icon), at,
            [&host, key](int id) { host.menuEvent(key, id, "clicked"); },
            [self, generation] {
                // Dropped on the next turn (the menu is still closing here), unless another
                // menu has taken its place by then.
                runtime::mainLoop().post([self, generation] {
                    if (self->menuGeneration == generation) self->openMenu.reset();
                });
            });
    };
    bridge->path = std::make_shared<DesktopPath>(
        std::move(system), DesktopPath::Options{*bridge->items, themeIcon, present, {}, std::move(heldShortcut)});
    return bridge;
}

}  // namespace kestrune
