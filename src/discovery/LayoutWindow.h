// One window of the menu bar as currently laid out: what the arranging reads, drags and checks.
#pragma once
#include <cstdint>

#include "base/Geometry.h"

namespace kestrune {

struct LayoutWindow {
    std::uint32_t id = 0;  // the item's window number
    // Window-server coordinates: origin at the top left of the primary screen, y downward.
    base::Rect frame;
    bool onScreen = false;
    bool operator==(const LayoutWindow&) const = default;
};

}  // namespace kestrune
