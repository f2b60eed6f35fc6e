/*
 * Takes each input event from its source to its receiver and keeps the registries consulted on the
 * way: taps, hot keys and hot key handlers. An event enters through `userEvent`, moves to the main
 * loop if it is not there already, passes the taps in `deliver`, and in `route` goes either to hot
 * key handlers or to the windows. The lists and the pointer position share one mutex, which comes
 * from the neighbours. Callbacks run on copies taken under that mutex, after it is released, so
 * they can call back into the router.
 */
#include "vmac/EventRouter.h"

#include <utility>

namespace vmac {

using platform::CGEvent;
using platform::CGEventType;

// Reads the member `neighbours_`, not the parameter, which has been moved from by then; this needs
// `neighbours_` declared before `mutex_`.
EventRouter::EventRouter(Neighbours neighbours) : neighbours_(std::move(neighbours)), mutex_(neighbours_.mutex) {}

base::Point EventRouter::pointer() const {
    std::lock_guard lock(mutex_);
    return pointer_;
}

void EventRouter::warpPointer(base::Point p) {
    std::lock_guard lock(mutex_);
    pointer_ = p;
}

// Id and insertion share one lock, because `nextIdLocked` is called with the mutex held and
// `list.back()` must still be this entry when its id is read.
template <class Entry>
std::uint64_t EventRouter::addWithId(std::vector<Entry>& list, Entry entry) {
    std::lock_guard lock(mutex_);
    entry.id = neighbours_.nextIdLocked();
    list.push_back(std::move(entry));
    return list.back().id;
}

template <class Entry>
void EventRouter::removeWithId(std::vector<Entry>& list, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(list, [&](const Entry& e) { return e.id == id; });
}

// An id of 0 means the tap was refused and nothing was stored.
std::uint64_t EventRouter::addTap(TapRecord tap) { return refusesTaps_ ? 0 : addWithId(taps_, std::move(tap)); }

// An unknown id changes nothing. A delivery already under way works on its own copy and keeps the
// old setting.
void EventRouter::setTapEnabled(std::uint64_t id, bool enabled) {
    std::lock_guard lock(mutex_);
    for (auto& t : taps_)
        if (t.id == id) t.enabled = enabled;
}

void EventRouter::removeTap(std::uint64_t id) { removeWithId(taps_, id); }

// Takes no lock itself: the caller must hold the mutex.
void EventRouter::removeOwnerLocked(pid_t pid) {
    std::erase_if(taps_, [&](const TapRecord& t) { return t.owner == pid; });
    std::erase_if(hotKeys_, [&](const HotKey& k) { return k.owner == pid; });
    std::erase_if(hotKeyHandlers_, [&](const HotKeyHandler& h) { return h.owner == pid; });
}

// Also needs the mutex held by the caller. Hot keys stay listed, but without handlers
// `pressHotKey` matches none of them.
std::vector<TapRecord> EventRouter::takeAllLocked() {
    hotKeyHandlers_.clear();
    return std::exchange(taps_, {});
}

void EventRouter::userEvent(const CGEvent& event) {
    runtime::Runtime& runtime = neighbours_.runtime;
    if (runtime.loop.isMainThread()) {
        deliver(event);
    } else {
        // The task is posted under the system context rather than whichever context the calling
        // thread had.
        runtime::Context::Scope scope(neighbours_.systemContext);
        runtime.loop.post([this, event] { deliver(event); });
    }
}

// Active taps see the event first, on the main run loop, in the order they were made; each
// may drop it. What is left reaches the window server.
void EventRouter::deliver(CGEvent event) {
    std::vector<TapRecord> taps;
    {
        std::lock_guard lock(mutex_);
        taps = taps_;
    }
    for (auto& t : taps) {
        if (!t.enabled || !(t.mask & platform::eventMaskBit(event.type))) continue;
        std::optional<CGEvent> result;
        {
            runtime::Context::Scope scope(t.context);
            if (t.context && t.context->isTerminated()) continue;
            result = t.callback(event.type, event);
        }
        // A dropped event ends here: it moves no pointer, presses no hot key and reaches no
        // window.
        if (!result) return;
        // Later taps see the changed event, and their masks are tested against its type.
        event = *result;
    }
    route(event);
    // A click or a key may have brought another application forward.
    neighbours_.frontMayHaveChanged();
}

void EventRouter::route(const CGEvent& event) {
    switch (event.type) {
        case CGEventType::mouseMoved:
        case CGEventType::leftMouseDragged:
        case CGEventType::rightMouseDragged:
        case CGEventType::otherMouseDragged:
        case CGEventType::leftMouseDown:
        case CGEventType::leftMouseUp:
        case CGEventType::rightMouseDown:
        case CGEventType::rightMouseUp:
        case CGEventType::otherMouseDown:
        case CGEventType::otherMouseUp: {
            // The lock ends with this block, before `pressHotKey` takes the same mutex.
            std::lock_guard lock(mutex_);
            pointer_ = event.location;
            break;
        }
        default: break;
    }
    // Hot keys are the system's: they win over every window.
    if (event.type == CGEventType::keyDown && pressHotKey(event)) return;
    neighbours_.toWindows(event);
}

bool EventRouter::pressHotKey(const CGEvent& event) {
    std::uint32_t mods = 0;
    if (event.flags & platform::kCGEventFlagMaskCommand) mods |= platform::cmdKey;
    if (event.flags & platform::kCGEventFlagMaskAlternate) mods |= platform::optionKey;
    if (event.flags & platform::kCGEventFlagMaskControl) mods |= platform::controlKey;
    if (event.flags & platform::kCGEventFlagMaskShift) mods |= 0x200;
    std::vector<HotKeyHandler> handlers;
    {
        std::lock_guard lock(mutex_);
        for (auto& k : hotKeys_) {
            // Modifiers must match exactly: a hot key on Command alone is not pressed by
            // Command+Shift, while flags outside the four above are ignored.
            if (k.keyCode != event.keyCode || k.modifiers != mods) continue;
            for (auto& h : hotKeyHandlers_)
                if (h.owner == k.owner && h.type.eventClass == platform::kEventClassKeyboard &&
                    h.type.eventKind == platform::kEventHotKeyPressed)
                    handlers.push_back(h);
        }
    }
    // A hot key whose owner has no matching handler does not consume the key, which goes on to the
    // windows.
    if (handlers.empty()) return false;
    for (auto& h : handlers) {
        runtime::Context::Scope scope(h.context);
        if (h.context && h.context->isTerminated()) continue;
        h.proc(h.userData);
    }
    return true;
}

// --- Hot keys ---------------------------------------------------------------------------------

std::uint64_t EventRouter::addHotKeyHandler(HotKeyHandler h) { return addWithId(hotKeyHandlers_, std::move(h)); }

void EventRouter::removeHotKeyHandler(std::uint64_t id) { removeWithId(hotKeyHandlers_, id); }

std::uint64_t EventRouter::addHotKey(HotKey k) { return addWithId(hotKeys_, k); }

void EventRouter::removeHotKey(std::uint64_t id) { removeWithId(hotKeys_, id); }

// Returns a copy, so the caller can walk it without the lock.
std::vector<HotKey> EventRouter::hotKeys() {
    std::lock_guard lock(mutex_);
    return hotKeys_;
}

int EventRouter::hotKeyHandlerCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(hotKeyHandlers_.size());
}

}  // namespace vmac
