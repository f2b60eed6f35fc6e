// Application icons of the virtual Mac: a rounded square in a colour of the application's own
// (from its bundle identifier), with the initial of its name in white.
#pragma once
#include <string>

#include "base/Image.h"

namespace vmac::display {

// An image of kind appIcon, `points` wide and high, with a bitmap at `scale` pixels per point.
base::Image appIcon(const std::string& bundleIdentifier, const std::string& name, double points = 64,
                    double scale = 2);

}  // namespace vmac::display
