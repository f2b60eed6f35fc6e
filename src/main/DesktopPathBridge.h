// The desktop's menu bar path as the desktop root makes it: the tray host over sni, the theme
// icons, the path itself, and its menus drawn in the kit's pop-up windows. Kept until the run
// loop has ended (background work holds the path).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "base/Expected.h"
#include "desktoppath/DesktopPath.h"
#include "discovery/MenuBarItem.h"
#include "sni/Item.h"
#include "sni/StatusHost.h"

namespace desktop {
class Kit;
class PopupMenu;
}
namespace sni {
class IconLookup;
}

namespace kestrune {

class StatusHostItems;

struct DesktopPathBridge {
    ~DesktopPathBridge();
    std::unique_ptr<StatusHostItems> items;
    std::shared_ptr<sni::IconLookup> icons;  // held by the path's drawing work too
    std::shared_ptr<DesktopPath> path;
    std::shared_ptr<::desktop::PopupMenu> openMenu;  // the item menu shown now, if any
    std::uint64_t menuGeneration = 0;
    sni::StatusHost& host();
    // The status item behind a listed item, as the host has it now.
    std::optional<sni::Item> sniItem(const MenuBarItem& item);
};

// Starts the tray host with `options` and makes the path on `system` with it; `heldShortcut`
// names the global shortcut while Kestrune holds it.
base::Expected<std::unique_ptr<DesktopPathBridge>> makeDesktopPath(std::shared_ptr<platform::System> system,
                                                                   sni::StatusHost::Options options,
                                                                   ::desktop::Kit& kit,
                                                                   DesktopPath::HeldShortcut heldShortcut);

}  // namespace kestrune
