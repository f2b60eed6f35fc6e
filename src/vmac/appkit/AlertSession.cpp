/*
 * Turns clicks, keys and button titles into one answer for an alert. The button's index ties the
 * parts together: the scene's list, the layout's hit test, the pressed button and the response are
 * all counted from it. The layout is worked out once, in the constructor, and mouseDown and
 * mouseUp test against it.
 */
#include "vmac/appkit/AlertSession.h"

#include "platform/Events.h"

namespace vmac::appkit {

namespace {
constexpr std::uint16_t kVK_KeypadEnter = 76;
}

AlertSession::AlertSession(const platform::Alert& alert, base::Image icon, base::Size display) {
    scene_.message = alert.messageText;
    scene_.informative = alert.informativeText;
    scene_.buttons = alert.buttons;
    if (scene_.buttons.empty()) scene_.buttons = {"OK"};  // an alert always has a way out
    cancelButton_ = alert.cancelButton;
    if (alert.withApplicationIcon) scene_.icon = std::move(icon);
    // Comes last because the layout needs the final buttons and icon.
    layout_ = display::layoutAlert(scene_, display);
}

void AlertSession::answer(std::size_t button) {
    scene_.pressedButton.reset();
    response_ = platform::NSAlertFirstButtonReturn + static_cast<int>(button);
}

void AlertSession::mouseDown(base::Point p) { scene_.pressedButton = display::alertButtonAt(layout_, p); }

void AlertSession::mouseUp(base::Point p) {
    auto pressed = scene_.pressedButton;
    scene_.pressedButton.reset();
    auto released = display::alertButtonAt(layout_, p);
    // A press on button 1 released on button 2, or beside the buttons, answers nothing.
    if (pressed && released == pressed) answer(*pressed);
}

void AlertSession::keyDown(std::uint16_t keyCode, const std::string&, std::uint64_t) {
    if (keyCode == platform::kVK_Return || keyCode == kVK_KeypadEnter) {
        answer(0);
    } else if (keyCode == platform::kVK_Escape) {
        // An index past the last button is ignored, and the search by title takes over; with no
        // "Cancel" either, Escape does nothing.
        if (cancelButton_ && *cancelButton_ < scene_.buttons.size()) return answer(*cancelButton_);
        for (std::size_t i = 0; i < scene_.buttons.size(); ++i)
            if (scene_.buttons[i] == "Cancel") return answer(i);
    }
}

bool AlertSession::press(const std::string& title) {
    for (std::size_t i = 0; i < scene_.buttons.size(); ++i)
        if (scene_.buttons[i] == title) {
            answer(i);
            return true;
        }
    return false;
}

}  // namespace vmac::appkit
