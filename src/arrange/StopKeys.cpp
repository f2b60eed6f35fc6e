/*
 * Listens for the stop keys through an event tap, or through a local monitor when the tap is
 * refused. Both callbacks use the same key test, call the same handler and swallow the key when it
 * matches. They reach the handler through a weak pointer, so its lifetime follows the object that
 * owns it.
 */
#include "arrange/StopKeys.h"

#include "platform/System.h"

namespace kestrune {

using platform::CGEventType;

bool StopKeys::isStopKey(std::uint16_t keyCode, const std::string& characters, bool command, bool otherModifier) {
    // Escape is matched by key code, the period by the character typed, wherever the keyboard
    // layout puts it. Callers count only Control and Option as other modifiers, so Shift with
    // Escape still stops.
    if (keyCode == platform::kVK_Escape && !command && !otherModifier) return true;
    return command && !otherModifier && characters == ".";
}

StopKeys::StopKeys(platform::Events& events, std::function<void()> onStop)
    : onStop_(std::make_shared<std::function<void()>>(std::move(onStop))) {
    events_ = &events;
    std::weak_ptr<std::function<void()>> stop = onStop_;
    auto tap = events.createTap(platform::eventMaskBit(CGEventType::keyDown),
                                [stop](CGEventType type, const platform::CGEvent& e) -> std::optional<platform::CGEvent> {
                                    // Notices about the tap itself can arrive here with a type of
                                    // their own and are passed on.
                                    if (type != CGEventType::keyDown) return e;
                                    bool command = e.flags & platform::kCGEventFlagMaskCommand;
                                    bool other = e.flags & (platform::kCGEventFlagMaskControl |
                                                            platform::kCGEventFlagMaskAlternate);
                                    if (!isStopKey(e.keyCode, e.characters, command, other)) return e;
                                    // Locking keeps the handler alive while it runs. Every
                                    // matching key-down calls it, so a held key can call it
                                    // repeatedly.
                                    if (auto f = stop.lock()) (*f)();
                                    return std::nullopt;
                                });
    if (tap) {
        tap_ = std::move(tap);
        events.setTapEnabled(tap_, true);
        return;
    }
    // Reached only without a tap, so one key press is not heard by both.
    monitor_ = events.addLocalMonitor(platform::NSEventMaskKeyDown,
                                      [stop](const platform::NSEvent& e) -> std::optional<platform::NSEvent> {
                                          bool command = e.modifierFlags & platform::NSEventModifierFlagCommand;
                                          bool other = e.modifierFlags & (platform::NSEventModifierFlagControl |
                                                                          platform::NSEventModifierFlagOption);
                                          if (!isStopKey(e.keyCode, e.characters, command, other)) return e;
                                          if (auto f = stop.lock()) (*f)();
                                          return std::nullopt;
                                      });
}

StopKeys::~StopKeys() {
    if (tap_) {
        events_->setTapEnabled(tap_, false);
        events_->removeTap(tap_);
    }
    if (monitor_) events_->removeMonitor(monitor_);
}

}  // namespace kestrune
