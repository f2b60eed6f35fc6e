#include "vmac/AppIcons.h"

namespace vmac {

// Carries its identity; the display draws the pixels (a rounded square and the initial).
base::Image appIconFor(const std::string& bundleId, const std::string& name) {
    base::Image img;
    img.kind = base::ImageKind::appIcon;
    img.bundleIdentifier = bundleId;
    img.accessibilityDescription = name;
    img.size = {32, 32};
    return img;
}

}  // namespace vmac
