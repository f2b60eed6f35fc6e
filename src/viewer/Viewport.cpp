/*
 * Sizes the viewer's window and places the display's picture in it by plain scaling. A Viewport
 * works out its destination rectangle once, in the constructor, and toPoint reverses that same
 * scaling, so a changed area needs a new Viewport.
 */
#include "viewer/Viewport.h"

#include <algorithm>
#include <cmath>

namespace viewer {

base::Size windowSizeFor(base::Size points, double scale, base::Size room) {
    double w = points.width * scale, h = points.height * scale;
    if (w <= 0 || h <= 0) return {0, 0};
    // The 1.0 prevents enlargement: 1000 by 500 points at scale 2 in a room of 1500 by 1200 gives
    // min(1, 0.75, 1.2), so 1500 by 750.
    double factor = std::min({1.0, room.width / w, room.height / h});
    return {std::floor(w * factor), std::floor(h * factor)};
}

base::Size minimumWindowSize(base::Size points, base::Size room) {
    constexpr double kLeastShare = 0.5;  // of the display's point size
    double factor = std::min({kLeastShare, room.width / std::max(1.0, points.width), room.height / std::max(1.0, points.height)});
    factor = std::max(0.0, factor);
    return {std::floor(points.width * factor), std::floor(points.height * factor)};
}

Viewport::Viewport(base::Size displayPoints, base::Size area) : display_(displayPoints) {
    if (display_.width <= 0 || display_.height <= 0 || area.width <= 0 || area.height <= 0) return;
    double factor = std::min(area.width / display_.width, area.height / display_.height);
    double w = display_.width * factor, h = display_.height * factor;
    destination_ = base::Rect((area.width - w) / 2, (area.height - h) / 2, w, h);
}

base::Point Viewport::toPoint(base::Point p) const {
    if (destination_.width() <= 0 || destination_.height() <= 0) return {0, 0};
    double x = (p.x - destination_.x()) * display_.width / destination_.width();
    double y = (p.y - destination_.y()) * display_.height / destination_.height();
    // A position in the letterbox lands on the nearest edge; the last column is width - 1.
    return {std::clamp(x, 0.0, display_.width - 1), std::clamp(y, 0.0, display_.height - 1)};
}

}  // namespace viewer
