// Screens (NSScreen), in the kit's screen coordinates.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/Geometry.h"

namespace platform {

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
};

struct Screen {
    std::uint32_t displayID = 0;
    base::Rect frame;
    base::Rect visibleFrame;
    EdgeInsets safeAreaInsets;
    // Present only on screens with a camera housing: the strips of the menu bar beside it.
    std::optional<base::Rect> auxiliaryTopLeftArea;
    std::optional<base::Rect> auxiliaryTopRightArea;
    double backingScaleFactor = 2;
};

class Screens {
public:
    virtual ~Screens() = default;
    virtual std::vector<Screen> screens() = 0;  // the first holds the menu bar
    virtual std::optional<Screen> mainScreen() = 0;
    // NSApplicationDidChangeScreenParametersNotification: `handler` runs on the main thread,
    // in this process, after the screens changed (another main display, a notch come or gone).
    // The observation lasts as long as the token; nothing where screens never change.
    virtual std::shared_ptr<void> observeChanges(std::function<void()> handler) {
        (void)handler;
        return nullptr;
    }
};

// The kit's rectangle in window-server coordinates: x, width and height stay, y becomes the
// top of the first screen's frame minus the rectangle's top. Unchanged with no screen.
base::Rect cgCoordinates(const base::Rect& kitRect, Screens& screens);

}  // namespace platform
