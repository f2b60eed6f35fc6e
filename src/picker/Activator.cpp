#include "picker/Activator.h"

#include "runtime/Runtime.h"

namespace kestrune::Activator {

namespace {

constexpr const char* kQueueLabel = "Kestrune.activator";

// The process's one activator queue, made on first use.
struct ActivatorQueue {
    runtime::SerialQueue queue{runtime::clock(), kQueueLabel};
};

ActivatorQueue& activator() { return runtime::Context::current()->local<ActivatorQueue>(); }

}  // namespace

void press(const MenuBarPath& path, const MenuBarItem& item, Missed missed, std::optional<base::Rect> pickedAt) {
    if (!item.owner) return;
    // The press holds the path, and with it the system it presses through.
    activator().queue.async([path = path.shared_from_this(), item, missed = std::move(missed), pickedAt] {
        path->press(item, missed, pickedAt);
    });
}

}  // namespace kestrune::Activator
