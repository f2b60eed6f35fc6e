#include <gtest/gtest.h>

#include "vmac/ItemSpacing.h"

using vmac::ItemSpacing;
using vmac::itemWindowWidth;

// An item's window follows the spacing and padding its application read at launch; a
// scenario's width is the width at the system's own values (spacing 8, padding 4).
TEST(ItemSpacing, AnItemsWindowWidthFollowsWhatItsApplicationRead) {
    struct Case { const char* what; double width; ItemSpacing read; double window; };
    const Case cases[] = {
        {"the system's values",                28, {},          28},
        {"a narrow item at the system's",      10, {},          10},
        {"the system's values given",          28, {8, 4},      28},
        {"spacing 10: two points more",        28, {10, {}},    30},
        {"padding 6: two on each side",        28, {{}, 6},     32},
        {"no spacing nor padding: content",    28, {0, 0},      12},
        {"a narrow item keeps a point",        10, {0, 0},      1},
        {"a text item, wide spacing",          44, {24, 16},    84},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(itemWindowWidth(c.width, c.read), c.window) << c.what;
}
