// Events: the synthesised and hardware mouse events of the window server (CGEvent), event
// taps, and the application kit's event monitors and key events.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Geometry.h"

namespace platform {

// Event types, numbered as the window server numbers them.
enum class CGEventType : std::uint32_t {
    null = 0,
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
    tapDisabledByTimeout = 0xFFFFFFFE,
    tapDisabledByUserInput = 0xFFFFFFFF,
};

using CGEventMask = std::uint64_t;
inline constexpr CGEventMask eventMaskBit(CGEventType t) {
    return CGEventMask{1} << static_cast<std::uint32_t>(t);
}

// Modifier flags of an event.
inline constexpr std::uint64_t kCGEventFlagMaskShift = 0x20000;
inline constexpr std::uint64_t kCGEventFlagMaskControl = 0x40000;
inline constexpr std::uint64_t kCGEventFlagMaskAlternate = 0x80000;
inline constexpr std::uint64_t kCGEventFlagMaskCommand = 0x100000;

enum class CGMouseButton { left = 0, right = 1, center = 2 };

// One event as the window server carries it. Locations in window-server coordinates
// (origin at the top left of the primary screen, y downward, points).
struct CGEvent {
    CGEventType type = CGEventType::null;
    base::Point location;
    std::uint64_t flags = 0;
    std::int64_t sourceUserData = 0;  // kCGEventSourceUserData
    CGMouseButton button = CGMouseButton::left;
    double scrollDeltaY = 0;
    std::uint16_t keyCode = 0;
    std::string characters;  // for key events
};

// Virtual key codes used by the program.
inline constexpr std::uint16_t kVK_ANSI_T = 17;
inline constexpr std::uint16_t kVK_Return = 36;
inline constexpr std::uint16_t kVK_Escape = 53;

// An active event tap's callback: returns the event to let it pass (possibly changed) or
// nothing to drop it. Called on the main run loop.
using EventTapCallback = std::function<std::optional<CGEvent>(CGEventType, const CGEvent&)>;

class EventTap {
public:
    virtual ~EventTap() = default;
};

// The application kit's view of an event (NSEvent): locations in the kit's screen
// coordinates (origin at the bottom left of the primary screen, y upward).
enum class NSEventType { leftMouseDown, leftMouseUp, rightMouseDown, rightMouseUp, otherMouseDown,
                         otherMouseUp, mouseMoved, leftMouseDragged, rightMouseDragged, scrollWheel,
                         keyDown, keyUp };

// NSEventMask bits, raw values as the kit has them.
inline constexpr std::uint64_t NSEventMaskLeftMouseDown = 1ull << 1;
inline constexpr std::uint64_t NSEventMaskLeftMouseUp = 1ull << 2;
inline constexpr std::uint64_t NSEventMaskRightMouseDown = 1ull << 3;
inline constexpr std::uint64_t NSEventMaskRightMouseUp = 1ull << 4;
inline constexpr std::uint64_t NSEventMaskKeyDown = 1ull << 10;
inline constexpr std::uint64_t NSEventMaskOtherMouseDown = 1ull << 25;

// Modifier flags of the kit.
inline constexpr std::uint64_t NSEventModifierFlagShift = 1ull << 17;
inline constexpr std::uint64_t NSEventModifierFlagControl = 1ull << 18;
inline constexpr std::uint64_t NSEventModifierFlagOption = 1ull << 19;
inline constexpr std::uint64_t NSEventModifierFlagCommand = 1ull << 20;

struct NSEvent {
    NSEventType type = NSEventType::mouseMoved;
    base::Point locationInScreen;  // kit screen coordinates
    std::uint64_t modifierFlags = 0;
    std::uint16_t keyCode = 0;
    std::string characters;
    int clickCount = 1;
    double scrollDeltaY = 0;
};

// Returns the event to pass it on or nothing to swallow it.
using LocalMonitorHandler = std::function<std::optional<NSEvent>(const NSEvent&)>;
using GlobalMonitorHandler = std::function<void(const NSEvent&)>;

class EventMonitor {
public:
    virtual ~EventMonitor() = default;
};

class Events {
public:
    virtual ~Events() = default;

    // CGEventPost at the HID tap: the event enters where hardware events do, passes the active
    // taps, and then reaches the window server.
    virtual void postAtHIDTap(const CGEvent& event) = 0;
    // CGEventCreate(nullptr) + CGEventGetLocation: the pointer's position, or nothing.
    virtual std::optional<base::Point> currentPointerLocation() = 0;
    // CGWarpMouseCursorPosition: moves the pointer without generating events.
    virtual void warpCursor(base::Point to) = 0;
    // CGEventTapCreate at the session tap, head insert, active: nothing when refused.
    // The tap starts disabled; enable it with setTapEnabled.
    virtual std::shared_ptr<EventTap> createTap(CGEventMask mask, EventTapCallback callback) = 0;
    virtual void setTapEnabled(const std::shared_ptr<EventTap>& tap, bool enabled) = 0;
    virtual void removeTap(const std::shared_ptr<EventTap>& tap) = 0;

    // NSEvent monitors. Global monitors see events sent to other applications; local ones,
    // events sent to this application, before it handles them.
    virtual std::shared_ptr<EventMonitor> addGlobalMonitor(std::uint64_t mask, GlobalMonitorHandler h) = 0;
    virtual std::shared_ptr<EventMonitor> addLocalMonitor(std::uint64_t mask, LocalMonitorHandler h) = 0;
    virtual void removeMonitor(const std::shared_ptr<EventMonitor>& monitor) = 0;
    // NSEvent.mouseLocation, kit screen coordinates.
    virtual base::Point mouseLocation() = 0;
};

}  // namespace platform
