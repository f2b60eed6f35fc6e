// The program's status item icon, drawn in code: a small menu bar strip with three dots and a
// chevron below it, as a template image so the menu bar tints it for its appearance.
#pragma once
#include "base/Image.h"

namespace kestrune::MenuBarIcon {

// 18 × 18 points; the drawing's coordinates have their origin at the top left, y downward.
base::Image main();

}  // namespace kestrune::MenuBarIcon
