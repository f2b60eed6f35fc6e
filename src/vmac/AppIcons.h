// Application icons of the virtual Mac: generated per application (a rounded square in a
// colour taken from the bundle identifier, with the name's initial).
#pragma once
#include <string>

#include "base/Image.h"

namespace vmac {

base::Image appIconFor(const std::string& bundleId, const std::string& name);

}  // namespace vmac
