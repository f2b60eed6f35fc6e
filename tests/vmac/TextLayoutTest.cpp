// Long text on the display: laid out in pieces past a length, it still measures as one text
// would, wrapped or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "vmac/display/Text.h"

using vmac::display::measureText;

namespace {

std::string sentences(std::size_t bytes, bool paragraphs) {
    std::string text;
    for (int n = 1; text.size() < bytes; ++n)
        text += paragraphs && n % 5 == 0 ? "The menu bar changed while the picker was open.\n"
                                         : "The menu bar changed while the picker was open. ";
    text.resize(bytes);
    return text;
}

}  // namespace

TEST(TextLayout, LongTextMeasuresInProportionToItsLength) {
    const ui::Font font = ui::Font::system(11);
    const double lineHeight = measureText("Menu", font).height;
    struct Case { const char* what; bool paragraphs; double wrapWidth; };
    const Case cases[] = {
        {"wrapped paragraphs", true, 260},
        {"one wrapped paragraph", false, 260},
    };
    for (const auto& c : cases) {
        // 4 kB is laid out whole, 64 kB in pieces: sixteen times the text, about sixteen times
        // the lines (the pieces may break a line early where they end).
        auto small = measureText(sentences(4 << 10, c.paragraphs), font, c.wrapWidth);
        auto large = measureText(sentences(64 << 10, c.paragraphs), font, c.wrapWidth);
        EXPECT_LE(small.width, c.wrapWidth) << c.what;
        EXPECT_LE(large.width, c.wrapWidth) << c.what;
        EXPECT_GT(large.height, 15.5 * small.height) << c.what;
        EXPECT_LT(large.height, 16.5 * small.height + 32 * lineHeight) << c.what;
    }
    // Unwrapped, each paragraph is one line however long.
    struct Unwrapped { const char* what; bool paragraphs; };
    for (const Unwrapped u : {Unwrapped{"paragraphs", true}, Unwrapped{"one paragraph of 64 kB", false}}) {
        std::string text = sentences(64 << 10, u.paragraphs);
        auto paragraphs = 1 + std::count(text.begin(), text.end(), '\n');
        EXPECT_NEAR(measureText(text, font).height, lineHeight * paragraphs, 1) << u.what;
    }
}
