// Turns the viewer window's SDL input into the events a person's mouse and keyboard give the
// window server: moves, drags while a button is held, clicks of either button, scrolls and key
// presses, at display points, with the modifiers held at the time.
#pragma once
#include <SDL.h>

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

    base::Point pointer() const { return pointer_; }

private:
    platform::CGEvent mouse(platform::CGEventType type, base::Point at, std::uint64_t flags);

    Viewport viewport_;
    base::Point pointer_;
    bool left_ = false, right_ = false, other_ = false;
};

}  // namespace viewer
