#include <gtest/gtest.h>

#include <cstring>

#include "viewer/Downscale.h"
#include "vmac/display/Paint.h"

using viewer::Downscaler;
using vmac::display::PixelRect;

namespace {

// An opaque black bitmap in cairo's layout with white one-pixel vertical lines every `step`
// pixels: text strokes at the backing scale are about that thin.
base::Bitmap lines(int width, int height, int step) {
    base::Bitmap b = vmac::display::cairoBitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t v = x % step == 0 ? 255 : 0;
            std::uint8_t* p = b.row(y) + 4 * x;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return b;
}

}  // namespace

TEST(Downscale, ThinStrokesFadeInsteadOfDroppingOut) {
    struct Case {
        const char* name;
        int width, height;  // output
    };
    const Case cases[] = {{"half", 300, 200}, {"a third", 200, 133}, {"odd factor", 217, 151}};
    base::Bitmap source = lines(600, 400, 6);
    for (const auto& c : cases) {
        Downscaler d(600, 400, c.width, c.height);
        d.update(source, {0, 0, 600, 400});
        // Every line leaves its mark: some output column in each run of them is lit, none fully.
        int lit = 0;
        for (int x = 0; x < c.width; ++x) {
            std::uint8_t v = d.pixels().row(c.height / 2)[4 * x];
            if (v > 20) ++lit;
            EXPECT_LT(v, 200) << c.name << " column " << x << ": a thin line is averaged with its dark surroundings";
            EXPECT_EQ(d.pixels().row(c.height / 2)[4 * x + 3], 255) << c.name;
        }
        EXPECT_GE(lit, 100) << c.name << ": each of the 100 lines shows";
    }
}

TEST(Downscale, UpdatingADamagedPartEqualsScalingTheWhole) {
    base::Bitmap before = lines(600, 400, 6), after = before;
    PixelRect changed{101, 37, 163, 90};
    for (int y = changed.y0; y < changed.y1; ++y) std::memset(after.row(y) + 4 * changed.x0, 0x80, 4 * (changed.x1 - changed.x0));
    Downscaler partly(600, 400, 217, 151), whole(600, 400, 217, 151);
    partly.update(before, {0, 0, 600, 400});
    PixelRect updated = partly.update(after, changed);
    whole.update(after, {0, 0, 600, 400});
    EXPECT_FALSE(updated.isEmpty());
    EXPECT_EQ(partly.pixels().data, whole.pixels().data);
    EXPECT_EQ(partly.reach({0, 0, 0, 0}), PixelRect{});
    EXPECT_EQ(partly.reach({-50, -50, 1000, 1000}), (PixelRect{0, 0, 217, 151}));
}
