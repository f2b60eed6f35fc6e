// The program's status item icon, drawn in code: a small menu bar strip with three dots and a
// chevron below it, as a template image so the menu bar tints it for its appearance.
#pragma once
#include "base/Image.h"

namespace kestrune::MenuBarIcon {

// 18 × 18 points; the drawing's coordinates have their origin at the top left, y downward.
base::Image main();
// The separators' images, template images 8 points wide and 18 high: a thin chevron pointing
// left at the hidden section, and a double one at the always-hidden section.
base::Image separator();
base::Image alwaysHiddenSeparator();

}  // namespace kestrune::MenuBarIcon
