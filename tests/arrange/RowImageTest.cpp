// The rows' images lose the transparent margins around a captured glyph, so that the 22-point
// box scales the glyph like the system's symbols.
#include <gtest/gtest.h>

#include "arrange/RowImage.h"

using kestrune::trimmedTransparentMargins;

namespace {

// A bitmap of `width` × `height` pixels shown at half its size in points, with the pixels of
// `drawn` (x, y, w, h) opaque.
base::Image captured(int width, int height, base::Rect drawn) {
    auto bitmap = base::Bitmap::rgba(width, height);
    for (int y = static_cast<int>(drawn.minY()); y < static_cast<int>(drawn.maxY()); ++y)
        for (int x = static_cast<int>(drawn.minX()); x < static_cast<int>(drawn.maxX()); ++x)
            for (int c = 0; c < 4; ++c) bitmap.row(y)[x * 4 + c] = 255;
    return base::Image::fromBitmap(std::move(bitmap), {width / 2.0, height / 2.0});
}

}  // namespace

TEST(RowImage, TrimsFullyTransparentMargins) {
    struct Case {
        const char* what;
        int width, height;
        base::Rect drawn;
        int pixelsWide, pixelsHigh;
        base::Size points;
    };
    const Case cases[] = {
        {"a glyph in the middle of a wide capture", 56, 44, {18, 8, 20, 28}, 20, 28, {10, 14}},
        {"a glyph touching the left and top edges", 40, 40, {0, 0, 10, 30}, 10, 30, {5, 15}},
        {"a capture without margins stays", 20, 20, {0, 0, 20, 20}, 20, 20, {10, 10}},
        {"a capture with nothing drawn stays", 30, 20, {0, 0, 0, 0}, 30, 20, {15, 10}},
    };
    for (const auto& c : cases) {
        auto out = trimmedTransparentMargins(captured(c.width, c.height, c.drawn));
        ASSERT_TRUE(out.bitmap) << c.what;
        EXPECT_EQ(out.bitmap->width, c.pixelsWide) << c.what;
        EXPECT_EQ(out.bitmap->height, c.pixelsHigh) << c.what;
        EXPECT_EQ(out.size, c.points) << c.what;
    }
}

TEST(RowImage, ImagesWithoutABitmapOrWithShortDataStayAsTheyAre) {
    base::Image symbol;
    symbol.kind = base::ImageKind::symbol;
    symbol.size = {16, 16};
    EXPECT_EQ(trimmedTransparentMargins(symbol).size, symbol.size);

    auto image = captured(10, 10, {2, 2, 4, 4});
    auto shortData = *image.bitmap;
    shortData.data.resize(shortData.data.size() / 2);  // claims more rows than it holds
    image.bitmap = std::make_shared<const base::Bitmap>(shortData);
    auto out = trimmedTransparentMargins(image);
    EXPECT_EQ(out.bitmap->width, 10);
    EXPECT_EQ(out.size, image.size);
}
