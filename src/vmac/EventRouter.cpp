#include "vmac/EventRouter.h"

#include <algorithm>

#include "vmac/Machine.h"

namespace vmac {

using platform::CGEvent;
using platform::CGEventType;

EventRouter::EventRouter(Machine& machine) : machine_(machine), mutex_(machine.mutex()) {}

base::Point EventRouter::pointer() const {
    std::lock_guard lock(mutex_);
    return pointer_;
}

void EventRouter::warpPointer(base::Point p) {
    std::lock_guard lock(mutex_);
    pointer_ = p;
}

std::uint64_t EventRouter::addTap(TapRecord tap, bool refused) {
    std::lock_guard lock(mutex_);
    if (refused) return 0;
    tap.id = machine_.nextIdLocked();
    taps_.push_back(std::move(tap));
    return taps_.back().id;
}

void EventRouter::setTapEnabled(std::uint64_t id, bool enabled) {
    std::lock_guard lock(mutex_);
    for (auto& t : taps_)
        if (t.id == id) t.enabled = enabled;
}

void EventRouter::removeTap(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    taps_.erase(std::remove_if(taps_.begin(), taps_.end(), [&](const TapRecord& t) { return t.id == id; }), taps_.end());
}

void EventRouter::removeOwnerLocked(pid_t pid) {
    taps_.erase(std::remove_if(taps_.begin(), taps_.end(), [&](const TapRecord& t) { return t.owner == pid; }), taps_.end());
    hotKeys_.erase(std::remove_if(hotKeys_.begin(), hotKeys_.end(), [&](const HotKey& k) { return k.owner == pid; }),
                   hotKeys_.end());
    hotKeyHandlers_.erase(std::remove_if(hotKeyHandlers_.begin(), hotKeyHandlers_.end(),
                                         [&](const HotKeyHandler& h) { return h.owner == pid; }),
                          hotKeyHandlers_.end());
}

std::vector<TapRecord> EventRouter::takeAllLocked() {
    hotKeyHandlers_.clear();
    return std::exchange(taps_, {});
}

void EventRouter::userEvent(const CGEvent& event) {
    runtime::Runtime& runtime = machine_.runtime();
    if (runtime.loop.isMainThread()) {
        deliver(event);
    } else {
        runtime::Context::Scope scope(machine_.systemContext());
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
        if (!result) return;
        event = *result;
    }
    route(event);
    // A click or a key may have brought another application forward.
    machine_.windowServer().frontMayHaveChanged();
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
            std::lock_guard lock(mutex_);
            pointer_ = event.location;
            break;
        }
        default: break;
    }
    WindowServer& windows = machine_.windowServer();
    if (event.type == CGEventType::keyDown) {
        // Hot keys are the system's: they win over every window.
        if (!pressHotKey(event)) windows.handleKey(event);
        return;
    }
    if (event.type == CGEventType::keyUp) {
        windows.handleKey(event);
        return;
    }
    windows.handleMouse(event);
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
            if (k.keyCode != event.keyCode || k.modifiers != mods) continue;
            for (auto& h : hotKeyHandlers_)
                if (h.owner == k.owner && h.type.eventClass == platform::kEventClassKeyboard &&
                    h.type.eventKind == platform::kEventHotKeyPressed)
                    handlers.push_back(h);
        }
    }
    if (handlers.empty()) return false;
    for (auto& h : handlers) {
        runtime::Context::Scope scope(h.context);
        if (h.context && h.context->isTerminated()) continue;
        h.proc(h.userData);
    }
    return true;
}

// --- Hot keys ---------------------------------------------------------------------------------

std::uint64_t EventRouter::addHotKeyHandler(HotKeyHandler h) {
    std::lock_guard lock(mutex_);
    h.id = machine_.nextIdLocked();
    hotKeyHandlers_.push_back(h);
    return h.id;
}

void EventRouter::removeHotKeyHandler(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    hotKeyHandlers_.erase(std::remove_if(hotKeyHandlers_.begin(), hotKeyHandlers_.end(),
                                         [&](const HotKeyHandler& h) { return h.id == id; }),
                          hotKeyHandlers_.end());
}

std::uint64_t EventRouter::addHotKey(HotKey k) {
    std::lock_guard lock(mutex_);
    k.id = machine_.nextIdLocked();
    hotKeys_.push_back(k);
    return k.id;
}

void EventRouter::removeHotKey(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    hotKeys_.erase(std::remove_if(hotKeys_.begin(), hotKeys_.end(), [&](const HotKey& k) { return k.id == id; }),
                   hotKeys_.end());
}

std::vector<HotKey> EventRouter::hotKeys() {
    std::lock_guard lock(mutex_);
    return hotKeys_;
}

int EventRouter::hotKeyHandlerCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(hotKeyHandlers_.size());
}

}  // namespace vmac
