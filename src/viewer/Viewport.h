// Where the virtual display sits in the viewer's window: its size on the screen (the backing
// scale's pixels, scaled down to fit, aspect kept) and the conversion of window positions to
// display points.
#pragma once
#include "base/Geometry.h"

namespace viewer {

// The window size that shows a display of `points` at `scale` pixels per point: its full
// backing size when that fits in `room`, otherwise the largest size of the same shape that does.
base::Size windowSizeFor(base::Size points, double scale, base::Size room);

// The smallest the window may be made: half the display's point size, or `room` if that is
// smaller. Below that the menu bar's text can no longer be read.
base::Size minimumWindowSize(base::Size points, base::Size room);

// The display drawn into an area of the window, letterboxed when the area's shape differs.
class Viewport {
public:
    Viewport() = default;
    Viewport(base::Size displayPoints, base::Size area);

    // Where the display's pixels go, in the area's units.
    base::Rect destination() const { return destination_; }
    // A window position (the area's units) as a display point, window-server coordinates,
    // kept on the display.
    base::Point toPoint(base::Point inWindow) const;

private:
    base::Size display_;
    base::Rect destination_;
};

}  // namespace viewer
