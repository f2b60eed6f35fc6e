// Turns the viewer window's SDL input into the events a person's mouse and keyboard give the
// window server: moves, drags while a button is held, clicks of either button, scrolls and key
// presses, at display points, with the modifiers held at the time.
//
// A key press carries the text the keyboard layout makes of it, as SDL's text input gives it
// (dead keys and compose included): a press that types waits for the text that follows it, a
// dead key's press carries none, and text that comes without a press of its own (composed, or
// a character no key has) arrives as a press that carries only that text.
#pragma once
#include <SDL.h>

#include <optional>
#include <vector>

#include "base/Geometry.h"
#include "platform/Events.h"
#include "viewer/Viewport.h"

namespace viewer {

class InputTranslator {
public:
    explicit InputTranslator(Viewport viewport = {}) : viewport_(viewport) {}
    void setViewport(Viewport viewport) { viewport_ = viewport; }

    // The events for one SDL event; `modifiers` is SDL's modifier state when it came.
    // Window events and input the Mac has no equivalent for give none.
    std::vector<platform::CGEvent> translate(const SDL_Event& event, std::uint16_t modifiers);
    // A press still waiting for its text, once no more input is queued: it typed nothing.
    std::vector<platform::CGEvent> flush();

    base::Point pointer() const { return pointer_; }

private:
    platform::CGEvent mouse(platform::CGEventType type, base::Point at, std::uint64_t flags);

    std::vector<platform::CGEvent> keyEvent(const SDL_Event& event, std::uint16_t modifiers);
    std::vector<platform::CGEvent> textEvent(const SDL_Event& event, std::uint64_t flags);
    // Moves, buttons, the wheel and the window losing the keyboard.
    std::vector<platform::CGEvent> pointerEvent(const SDL_Event& event, std::uint64_t flags);

    Viewport viewport_;
    base::Point pointer_;
    std::optional<platform::CGEvent> typing_;  // a key down waiting for the text it types
    bool textIsTheKeys_ = false;                // the last event was a key down sent without its text
    bool left_ = false, right_ = false, other_ = false;
};

}  // namespace viewer
