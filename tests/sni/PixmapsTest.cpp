/*
 * Checks the choice among several sizes of an icon and the conversion of its bytes to a bitmap.
 * nearestPixmap answers with a pointer, null for an empty list, and bitmapFromPixmap converts one
 * image or yields nothing. bestPixmap goes from a list and a cell size straight to a bitmap.
 */
#include "sni/Pixmaps.h"

#include <gtest/gtest.h>

namespace {

using sni::Pixmap;

Pixmap square(int side) { return Pixmap{side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 4, 0xff)}; }

TEST(Pixmaps, PicksTheSizeNearestTheCell) {
    const std::vector<Pixmap> sizes = {square(16), square(22), square(32), square(48)};
    struct Case {
        const char* what;
        int cell;
        int side;
    };
    // 24 is 2 away from 22 and 8 from both 16 and 32. 27 is 5 away from both 22 and 32, and the
    // tie goes to the larger.
    const Case cases[] = {
        {"nearer 22 than 16 or 32", 24, 22},
        {"as near 22 as 32: the larger", 27, 32},
        {"exactly one of them", 48, 48},
        {"above them all", 100, 48},
        {"below them all", 8, 16},
    };
    for (const auto& c : cases) {
        const Pixmap* p = sni::nearestPixmap(sizes, c.cell);
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_EQ(p->width, c.side) << c.what;
    }
    EXPECT_EQ(sni::nearestPixmap({}, 22), nullptr);
    // A wide image counts by its larger side.
    const std::vector<Pixmap> wide = {Pixmap{40, 10, std::vector<std::uint8_t>(1600)}, square(24)};
    // The side of 40 is 4 away from 36 and beats 24, which is 12 away; by its height of 10 the
    // wide image would lose.
    EXPECT_EQ(sni::nearestPixmap(wide, 36)->width, 40);
}

TEST(Pixmaps, NetworkOrderBecomesThePremultipliedPixelsTheProgramReads) {
    // Two pixels A, R, G, B: half-transparent orange-ish, and opaque blue.
    Pixmap p{2, 1, {0x80, 0xff, 0x00, 0x40, 0xff, 0x00, 0x00, 0xff}};
    auto b = sni::bitmapFromPixmap(p);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->width, 2);
    ASSERT_EQ(b->height, 1);
    std::uint8_t rgba[4];
    base::premultipliedRGBA(*b, b->row(0), rgba);
    // 0xff × 0x80 / 255 = 128; 0x40 × 0x80 / 255 = 32.1, rounded.
    EXPECT_EQ((std::vector<int>{rgba[0], rgba[1], rgba[2], rgba[3]}), (std::vector<int>{128, 0, 32, 128}));
    // A pixel takes four bytes, so this is the second one; being opaque, its colours pass
    // unchanged.
    base::premultipliedRGBA(*b, b->row(0) + 4, rgba);
    EXPECT_EQ((std::vector<int>{rgba[0], rgba[1], rgba[2], rgba[3]}), (std::vector<int>{0, 0, 255, 255}));

    EXPECT_FALSE(sni::bitmapFromPixmap(Pixmap{2, 2, std::vector<std::uint8_t>(15)}));
    EXPECT_FALSE(sni::bitmapFromPixmap(Pixmap{0, 0, {}}));
    auto best = sni::bestPixmap({square(16), p}, 2);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->width, 2);
}

}  // namespace
