#include "vmac/AppIcons.h"

#include "ui/Symbols.h"

namespace vmac {

// 32 points, with pixels enough for drawing it at 64 points on a 2x display.
base::Image appIconFor(const std::string& bundleId, const std::string& name) {
    constexpr double kIconPoints = 32, kIconPixelsPerPoint = 4;
    base::Image img = ui::generatedAppIcon(bundleId, name, kIconPoints, kIconPixelsPerPoint);
    img.accessibilityDescription = name;
    return img;
}

}  // namespace vmac
