#include "picker/Activator.h"

#include <optional>
#include <string>
#include <vector>

#include "diag/Diag.h"
#include "discovery/AXRead.h"
#include "discovery/ItemScanner.h"
#include "discovery/MenuBarLayout.h"
#include "platform/System.h"
#include "runtime/Runtime.h"

namespace kestrune::Activator {

using platform::AXUIElement;

namespace {

constexpr float kPressTimeout = 0.5f;        // seconds per press
constexpr float kApplicationTimeout = 0.25f; // seconds per read of the application element
constexpr const char* kQueueLabel = "Kestrune.activator";

// The process's one activator queue, made on first use.
struct ActivatorQueue {
    runtime::SerialQueue queue{runtime::clock(), kQueueLabel};
};

runtime::SerialQueue& activatorQueue() { return runtime::Context::current()->local<ActivatorQueue>().queue; }

// The application's element that is surely the picked item: on the modern path the one at
// its ordinal, as long as the application lists as many items as when it was scanned; on the
// classic path the one whose centre lies where the item's window was drawn. Failing that, an
// application with a single item can only mean that one; with more, pressing a guess would
// open a menu nobody picked.
std::optional<AXUIElement> pickedAmong(const std::vector<AXUIElement>& items, const MenuBarItem& item,
                                       const ItemOwner& owner) {
    if (MenuBarLayout::isModern()) {
        bool sameList = static_cast<long>(items.size()) == owner.itemCount;
        if (sameList && owner.ordinal >= 0 && owner.ordinal < owner.itemCount)
            return items[static_cast<std::size_t>(owner.ordinal)];
    } else {
        for (const auto& element : items) {
            auto frame = axFrame(element);
            if (frame && item.frame.contains(frame->center())) return element;
        }
    }
    if (items.size() == 1) return items.front();
    return std::nullopt;
}

// The item elements of the application's extras menu bar; none when it has no such bar.
std::optional<std::vector<AXUIElement>> applicationItems(pid_t pid) {
    auto& ax = platform::current().accessibility();
    AXUIElement application = ax.createApplication(pid);
    ax.setMessagingTimeout(application, kApplicationTimeout);
    auto extras = attribute<AXUIElement>(application, "AXExtrasMenuBar");
    if (!extras || !*extras) return std::nullopt;
    return ItemScanner::menuBarItems(*extras);
}

void pressNow(const MenuBarItem& item, const ItemOwner& owner, const Missed& missed) {
    auto& ax = platform::current().accessibility();
    ax.setMessagingTimeout(owner.element, kPressTimeout);
    platform::AXError result = ax.performAction(owner.element, "AXPress");
    // No answer in time may still open the menu later; pressing again could open it twice.
    if (result == platform::kAXErrorSuccess || result == platform::kAXErrorCannotComplete) return;
    auto items = applicationItems(owner.pid);
    if (!items || items->empty()) return;
    auto fresh = pickedAmong(*items, item, owner);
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

}  // namespace

void press(const MenuBarItem& item, Missed missed) {
    if (!item.owner) return;
    activatorQueue().async([item, owner = *item.owner, missed = std::move(missed)] { pressNow(item, owner, missed); });
}

}  // namespace kestrune::Activator
