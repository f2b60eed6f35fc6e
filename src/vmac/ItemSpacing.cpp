/*
 * Turns an item's scenario width into its window's width under one application's spacing and
 * padding.
 */
#include "vmac/ItemSpacing.h"

#include <algorithm>

namespace vmac {

double itemWindowWidth(double scenarioWidth, const ItemSpacing& read) {
    // Spacing 12 and padding 6 add 4 + 2 * 2 = 8 points.
    double more = read.spacing.value_or(kDefaultItemSpacing) - kDefaultItemSpacing +
                  2 * (read.padding.value_or(kDefaultItemPadding) - kDefaultItemPadding);
    double content = scenarioWidth - kDefaultItemSpacing - 2 * kDefaultItemPadding;
    return std::max({scenarioWidth + more, content, 1.0});
}

}  // namespace vmac
