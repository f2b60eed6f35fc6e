#include "picker/Activator.h"

#include <optional>
#include <vector>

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

// The item's element found again in its application: on the modern path by its place in the
// application's list, on the classic path by where its window was drawn; else the first item.
std::optional<AXUIElement> refetch(pid_t pid, const base::Rect& near, long ordinal) {
    auto& ax = platform::current().accessibility();
    AXUIElement application = ax.createApplication(pid);
    ax.setMessagingTimeout(application, kApplicationTimeout);
    auto extras = attribute<AXUIElement>(application, "AXExtrasMenuBar");
    if (!extras || !*extras) return std::nullopt;
    std::vector<AXUIElement> items = ItemScanner::menuBarItems(*extras);
    if (items.empty()) return std::nullopt;
    if (MenuBarLayout::isModern()) {
        if (ordinal >= 0 && ordinal < static_cast<long>(items.size())) return items[static_cast<std::size_t>(ordinal)];
        return items.front();
    }
    for (const auto& item : items) {
        auto frame = axFrame(item);
        if (frame && near.contains(frame->center())) return item;
    }
    return items.front();
}

void pressNow(const MenuBarItem& item, const ItemOwner& owner) {
    auto& ax = platform::current().accessibility();
    ax.setMessagingTimeout(owner.element, kPressTimeout);
    platform::AXError result = ax.performAction(owner.element, "AXPress");
    // No answer in time may still open the menu later; pressing again could open it twice.
    if (result == platform::kAXErrorSuccess || result == platform::kAXErrorCannotComplete) return;
    auto fresh = refetch(owner.pid, item.frame, owner.ordinal);
    if (!fresh) return;
    ax.setMessagingTimeout(*fresh, kPressTimeout);
    ax.performAction(*fresh, "AXPress");
}

}  // namespace

void press(const MenuBarItem& item) {
    if (!item.owner) return;
    activatorQueue().async([item, owner = *item.owner] { pressNow(item, owner); });
}

}  // namespace kestrune::Activator
