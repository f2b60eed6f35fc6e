// The event router of the virtual Mac: a person's and a program's mouse and key events enter
// at the HID tap; the active event taps see them first, on the main run loop, in the order
// they were made, and each may drop or change one; then the classic event manager's hot keys
// take the key presses they match; what is left reaches the window server.
//
// Its state is under the machine's one mutex, held only for moments; taps and hot key
// handlers are called in their owner's context with no lock held.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Geometry.h"
#include "platform/Events.h"
#include "runtime/Runtime.h"
#include "vmac/Scenario.h"

namespace vmac {

// Whether an event presses, or releases, a mouse button (any of them).
inline bool isMousePress(const platform::CGEvent& e) {
    return e.type == platform::CGEventType::leftMouseDown || e.type == platform::CGEventType::rightMouseDown ||
           e.type == platform::CGEventType::otherMouseDown;
}
inline bool isMouseRelease(const platform::CGEvent& e) {
    return e.type == platform::CGEventType::leftMouseUp || e.type == platform::CGEventType::rightMouseUp ||
           e.type == platform::CGEventType::otherMouseUp;
}

struct TapRecord {
    std::uint64_t id = 0;
    pid_t owner = 0;
    std::shared_ptr<runtime::Context> context;
    platform::CGEventMask mask = 0;
    platform::EventTapCallback callback;
    bool enabled = false;
};

struct HotKeyHandler {
    std::uint64_t id = 0;
    pid_t owner = 0;
    std::shared_ptr<runtime::Context> context;
    platform::EventTypeSpec type;
    platform::EventHandlerProc proc;
    void* userData = nullptr;
};

struct HotKey {
    std::uint64_t id = 0;
    pid_t owner = 0;
    std::uint32_t keyCode = 0, modifiers = 0, options = 0;
    platform::EventHotKeyID hotKeyID;
};

class EventRouter {
public:
    // What the router is handed: the machine's mutex and its count of ids (taken with the
    // mutex held), the runtime whose main loop the taps run on, the machine's own context for
    // posting there, and where events go after the taps and hot keys: the window server, and
    // its re-reading of which application is in front.
    struct Neighbours {
        std::mutex& mutex;
        std::function<std::uint64_t()> nextIdLocked;
        runtime::Runtime& runtime;
        std::shared_ptr<runtime::Context> systemContext;
        std::function<void(const platform::CGEvent& event)> toWindows;
        std::function<void()> frontMayHaveChanged;
    };
    explicit EventRouter(Neighbours neighbours);
    EventRouter(const EventRouter&) = delete;
    EventRouter& operator=(const EventRouter&) = delete;

    // A person's event (the driver, the viewer), or a posted one; from any thread.
    void userEvent(const platform::CGEvent& event);
    base::Point pointer() const;
    void warpPointer(base::Point p);

    // 0 when the system refuses taps.
    std::uint64_t addTap(TapRecord tap);
    // Tests: the system refuses to create taps from now on.
    void refuseTaps(bool refuse) { refusesTaps_ = refuse; }
    void setTapEnabled(std::uint64_t id, bool enabled);
    void removeTap(std::uint64_t id);

    std::uint64_t addHotKeyHandler(HotKeyHandler h);
    void removeHotKeyHandler(std::uint64_t id);
    std::uint64_t addHotKey(HotKey k);
    void removeHotKey(std::uint64_t id);
    std::vector<HotKey> hotKeys();
    int hotKeyHandlerCount();

    // With the machine's mutex held: what an ended process had installed goes.
    void removeOwnerLocked(pid_t pid);
    // With the machine's mutex held, as the machine ends: the taps (released by the caller
    // outside the lock) and the handlers go.
    std::vector<TapRecord> takeAllLocked();

private:
    void deliver(platform::CGEvent event);
    void route(const platform::CGEvent& event);
    // Whether a hot key took the key press.
    bool pressHotKey(const platform::CGEvent& event);
    // An entry of one of the lists, with a fresh id; its removal by id.
    template <class Entry>
    std::uint64_t addWithId(std::vector<Entry>& list, Entry entry);
    template <class Entry>
    void removeWithId(std::vector<Entry>& list, std::uint64_t id);

    Neighbours neighbours_;
    std::mutex& mutex_;
    base::Point pointer_{700, 500};
    std::vector<TapRecord> taps_;
    std::vector<HotKeyHandler> hotKeyHandlers_;
    std::vector<HotKey> hotKeys_;
    std::atomic<bool> refusesTaps_{false};
};

}  // namespace vmac
