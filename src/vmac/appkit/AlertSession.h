// A modal alert on screen and how it is answered: a click on a button (pressed on the way
// down, answered on the way up over the same button), Return for the default button, Escape
// for the alert's cancel button (or else a button titled "Cancel"), or a press of a button by
// its title.
// Main thread.
#pragma once
#include <optional>
#include <string>

#include "platform/AppKit.h"
#include "vmac/display/Layout.h"
#include "vmac/display/Scene.h"

namespace vmac::appkit {

class AlertSession {
public:
    AlertSession(const platform::Alert& alert, base::Image icon, base::Size display);

    void mouseDown(base::Point p);
    void mouseUp(base::Point p);
    void keyDown(std::uint16_t keyCode, const std::string& characters, std::uint64_t modifierFlags);
    bool press(const std::string& title);

    // NSAlertFirstButtonReturn for the first button, one more for each next; nothing until
    // a button is chosen.
    std::optional<int> response() const { return response_; }
    const SceneAlert& scene() const { return scene_; }
    base::Rect frame() const { return layout_.frame; }

private:
    void answer(std::size_t button);

    SceneAlert scene_;
    display::AlertLayout layout_;
    std::optional<int> response_;
    std::optional<std::size_t> cancelButton_;
};

}  // namespace vmac::appkit
