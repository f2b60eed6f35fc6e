// Holds the user's mouse still while synthesised drags run: an active event tap drops every
// mouse event that does not carry the program's marker, and the pointer goes back to where it
// was once the gate is released. Keyboard events pass. Main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "base/Geometry.h"
#include "platform/Events.h"
#include "runtime/RunLoop.h"
#include "runtime/Time.h"

namespace kestrune {

// Carried in kCGEventSourceUserData by every event the program synthesises: 'KSTR'.
inline constexpr std::int64_t kSyntheticEventMarker = 0x4B535452;

class MouseGate {
public:
    // No engagement holds the pointer longer than this, in seconds: past it the gate lets go by
    // itself and puts the pointer back.
    static constexpr double kMaxHoldSeconds = 5;

    // `events` (the process's) outlive the gate.
    explicit MouseGate(platform::Events& events) : systemEvents_(events) {}
    ~MouseGate();
    MouseGate(const MouseGate&) = delete;
    MouseGate& operator=(const MouseGate&) = delete;

    // The mouse event types held back, as the tap's mask.
    static platform::CGEventMask heldBackMask();
    // What the tap does with an event: the event to let it through, nothing to drop it.
    static std::optional<platform::CGEvent> filter(platform::CGEventType type, const platform::CGEvent& event);

    // Remembers the pointer and installs the tap; a tap the system refuses is logged and the
    // gate stays open. Does nothing while a tap is installed.
    void engage();
    // Removes the tap and puts the pointer back where it was when the gate engaged.
    void release();
    // The same at once, keeping that place for release() to put the pointer back there again
    // once a drag under way has finished moving it.
    void letGo();

    bool isEngaged() const { return tap_ != nullptr; }
    const std::optional<base::Point>& restoreTo() const { return restoreTo_; }
    // Whether the last engagement ran into its bound before release().
    bool reachedBound() const { return reachedBound_; }
    // A run of engagements begins: its longest hold is counted afresh, and a tap the system
    // refuses is asked for (and logged) once in it.
    void startRun();
    // The longest engagement since startRun(), the one under way counted so far; seconds.
    double longestHold() const;
    // Seconds until the engagement under way reaches its bound.
    double secondsLeft() const;
    // A bound other than kMaxHoldSeconds, for the engagements from now on.
    void setMaxHold(double seconds) { maxHold_ = seconds; }

private:
    platform::Events& systemEvents_;

    // The tap and its run-loop source are one object here: the platform runs the tap's
    // callback on the main run loop while it is enabled.
    std::shared_ptr<platform::EventTap> tap_;
    platform::Events* events_ = nullptr;  // the system the tap was made in
    std::optional<base::Point> restoreTo_;
    runtime::Timer bound_;
    runtime::TimePoint engagedAt_{};
    double longest_ = 0;
    double maxHold_ = kMaxHoldSeconds;
    bool reachedBound_ = false;
    bool refused_ = false;
};

}  // namespace kestrune
