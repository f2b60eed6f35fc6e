#include "discovery/AccessibilityPress.h"

#include <optional>
#include <string>
#include <vector>

#include "diag/Diag.h"
#include "discovery/AXRead.h"
#include "discovery/MenuBarPath.h"
#include "platform/System.h"
#include "runtime/Runtime.h"

namespace kestrune {

using platform::AXUIElement;

namespace {

constexpr float kPressTimeout = 0.5f;        // seconds per press
constexpr float kApplicationTimeout = 0.25f; // seconds per read of the application element

// The application's element that is surely the picked item, as the path tells it. Failing
// that, an application that had a single item when the picked one was scanned, and still has
// one, can only mean that one. With more, or with a count that changed since (the picked item
// may be the one that went), pressing a guess would open a menu nobody picked.
std::optional<AXUIElement> pickedAmong(const MenuBarPath& path, const std::vector<AXUIElement>& items,
                                       const MenuBarItem& item, const ItemOwner& owner) {
    if (auto sure = path.sureElement(items, item, owner)) return sure;
    if (items.size() == 1 && owner.itemCount == 1) return items.front();
    return std::nullopt;
}

// The item elements of the application's extras menu bar; none when it has no such bar.
std::optional<std::vector<AXUIElement>> applicationItems(const MenuBarPath& path, pid_t pid) {
    auto& ax = path.system().accessibility();
    AXUIElement application = ax.createApplication(pid);
    ax.setMessagingTimeout(application, kApplicationTimeout);
    auto extras = attribute<AXUIElement>(ax, application, "AXExtrasMenuBar");
    if (!extras || !*extras) return std::nullopt;
    return path.itemElements(*extras);
}

}  // namespace

void pressByAccessibility(const MenuBarPath& path, const MenuBarItem& item, const std::function<void()>& missed) {
    if (!item.owner) return;
    const ItemOwner& owner = *item.owner;
    auto& ax = path.system().accessibility();
    ax.setMessagingTimeout(owner.element, kPressTimeout);
    platform::AXError result = ax.performAction(owner.element, "AXPress");
    // No answer in time may still open the menu later; pressing again could open it twice.
    if (result == platform::kAXErrorSuccess || result == platform::kAXErrorCannotComplete) return;
    auto items = applicationItems(path, owner.pid);
    if (!items || items->empty()) return;
    auto fresh = pickedAmong(path, *items, item, owner);
    if (!fresh) {
        Diag::log([name = owner.name, pid = owner.pid] {
            return "press: no element of " + name + " (pid " + std::to_string(pid) +
                   ") is surely the picked item; nothing pressed";
        });
        if (missed) runtime::mainLoop().post(missed);
        return;
    }
    ax.setMessagingTimeout(*fresh, kPressTimeout);
    ax.performAction(*fresh, "AXPress");
}

}  // namespace kestrune
