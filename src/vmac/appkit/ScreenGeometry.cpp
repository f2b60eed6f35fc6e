/*
 * Derives the screen description by plain arithmetic, taking the menu bar strip off the top of a
 * y-upward frame.
 */
#include "vmac/appkit/ScreenGeometry.h"

namespace vmac::appkit {

platform::Screen screenOf(base::Size display, double scale, std::optional<base::Size> notch, double menuBarHeight) {
    platform::Screen s;
    s.displayID = kMainDisplayID;
    s.frame = {0, 0, display.width, display.height};
    s.visibleFrame = {0, 0, display.width, display.height - menuBarHeight};
    s.backingScaleFactor = scale;
    if (notch) {
        s.safeAreaInsets.top = menuBarHeight;
        // The notch is centred: on a display 1500 wide with a notch of 200, left is 650 and right
        // 850, so both side areas are 650 wide.
        double left = (display.width - notch->width) / 2, right = left + notch->width;
        double y = display.height - menuBarHeight;
        s.auxiliaryTopLeftArea = base::Rect{0, y, left, menuBarHeight};
        s.auxiliaryTopRightArea = base::Rect{right, y, display.width - right, menuBarHeight};
    }
    return s;
}

}  // namespace vmac::appkit
