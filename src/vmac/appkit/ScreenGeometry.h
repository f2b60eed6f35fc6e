// The screen of the virtual Mac as the application kit describes it (NSScreen), from the
// display's size, scale, camera housing and menu bar height.
#pragma once
#include <optional>

#include "base/Geometry.h"
#include "platform/Screens.h"

namespace vmac::appkit {

inline constexpr std::uint32_t kMainDisplayID = 1;

// Kit screen coordinates: origin at the bottom left, y upward. The visible frame leaves out
// the menu bar; the safe area's top inset and the areas beside the housing exist only with a
// notch.
platform::Screen screenOf(base::Size display, double scale, std::optional<base::Size> notch, double menuBarHeight);

}  // namespace vmac::appkit
