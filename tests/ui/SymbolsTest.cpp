/*
 * Checks how symbol names become glyphs and how images reach a cairo surface. Names go through the
 * existence and size look-ups, and then through a render whose bytes are read back. The image
 * tests follow one path: a target bitmap, a cairo surface over it, a context, the draws, then
 * context and surface destroyed before a pixel is read. Expected colours are bytes in cairo's
 * layout, blue first and alpha last, with the colour already multiplied by alpha.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>

#include "support/SampleImages.h"
#include "ui/Bitmaps.h"
#include "ui/Symbols.h"

using namespace ui;

namespace {
// Number of pixels whose alpha is at least half.
int inkedPixels(const base::Bitmap& b) {
    // Alpha is taken from byte 3 of a pixel, so the count holds for cairo's B, G, R, A order and
    // for R, G, B, A, but not for a big-endian bitmap with alpha first. The comparison adds 1 or
    // 0.
    int n = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) n += b.row(y)[4 * x + 3] >= 128;
    return n;
}
}  // namespace

TEST(Symbols, EveryNameTheProgramUsesHasAGlyph) {
    const char* names[] = {
        "menubar.rectangle", "wifi", "battery.100percent", "clock", "switch.2", "magnifyingglass",
        "keyboard", "clock.arrow.circlepath", "speaker.wave.2", "moon", "airplayvideo", "sun.max",
        "play.circle", "dot.radiowaves.left.and.right", "square.and.arrow.up", "person.crop.circle",
        "record.circle", "accessibility", "light.max", "squares.leading.rectangle",
        "network.badge.shield.half.filled", "rectangle.on.rectangle", "display", "mic.circle",
        "photo.badge.exclamationmark", "checkmark.circle", "hourglass", "gearshape",
        "line.3.horizontal", "arrow.left.arrow.right", "checkmark.circle.fill",
        "exclamationmark.triangle.fill",
        // Material Icons glyphs by their own names, as scenarios give them.
        "cloud", "music_note",
    };
    for (const char* name : names) {
        EXPECT_TRUE(symbolExists(name)) << name;
        // At 18 points a glyph may take up to 24 points either way. A zero size fails the lower
        // bounds, and a size given in pixels at scale 2, about 36, would fail the upper ones.
        base::Size s = symbolSize(name, 18);
        EXPECT_GT(s.width, 8) << name;
        EXPECT_LE(s.width, 24) << name;
        EXPECT_GT(s.height, 4) << name;
        EXPECT_LE(s.height, 24) << name;
    }
}

TEST(Symbols, UnknownNamesAreNotDrawn) {
    // "Cloud" and "cloud cover" sit next to "cloud", which the test above finds: a look-up that
    // ignored case or stopped at a matching prefix would wrongly accept them.
    for (const char* name : {"no.such.symbol", "definitely_not_a_glyph", "x", "", "Cloud", "cloud cover"}) {
        EXPECT_FALSE(symbolExists(name)) << name;
        EXPECT_EQ(symbolSize(name, 18), (base::Size{0, 0})) << name;
        // An unknown name still gives a bitmap to look at, with width 0, so a caller can test the
        // width instead of catching a failure.
        base::Bitmap b = renderSymbol(name, 18, base::FontWeight::regular, 2, {0, 0, 0, 1});
        EXPECT_EQ(b.width, 0) << name;
    }
    EXPECT_TRUE(symbolImage("nope").isEmpty());
}

TEST(Symbols, RenderedSymbolIsInkedInCairoLayoutAndHeavierWeightsInkMore) {
    base::Bitmap regular = renderSymbol("gearshape", 18, base::FontWeight::regular, 2, {1, 0, 0, 1});
    base::Bitmap bold = renderSymbol("gearshape", 18, base::FontWeight::bold, 2, {1, 0, 0, 1});
    base::Size size = symbolSize("gearshape", 18);
    // The size is in points and the bitmap in pixels, so at scale 2 a glyph 18 points wide would
    // need 36 columns.
    EXPECT_EQ(regular.width, static_cast<int>(size.width * 2));
    EXPECT_EQ(regular.height, static_cast<int>(size.height * 2));
    EXPECT_EQ(regular.alphaInfo, base::AlphaInfo::premultipliedFirst);
    EXPECT_TRUE(regular.littleEndian32);
    int ink = inkedPixels(regular);
    EXPECT_GT(ink, regular.width * regular.height / 4);
    // The counts are compared as they are, not as shares of the bitmap, so a bold glyph passes by
    // covering more pixels even if its bitmap has another size.
    EXPECT_GT(inkedPixels(bold), ink);
    // Red in cairo's B, G, R, A byte order: a fully inked pixel has R = A and B = G = 0.
    bool sawRed = false;
    for (int y = 0; y < regular.height && !sawRed; ++y)
        for (int x = 0; x < regular.width; ++x) {
            // Only a pixel at full alpha shows the pure colour: on a smoothed edge at alpha 128,
            // premultiplied red is 128 too. The outer loop's condition ends the search once the
            // inner loop has found one.
            const std::uint8_t* p = regular.row(y) + 4 * x;
            if (p[3] == 255) { EXPECT_EQ(p[2], 255); EXPECT_EQ(p[0], 0); sawRed = true; break; }
        }
    EXPECT_TRUE(sawRed);
}

TEST(Symbols, RenderImageDrawsEveryKindAndTintsTemplates) {
    // Five bands of ten rows: the two bitmaps in rows 0 to 9, the symbol in 10 to 19, the drawing
    // in 20 to 29, and the icon, 20 points tall, in 30 to 49. The bands keep one draw from
    // covering another.
    base::Bitmap target = cairoBitmap(40, 10 * 5);
    cairo_surface_t* s = surfaceOnBitmap(target);
    ASSERT_NE(s, nullptr);
    cairo_t* cr = cairo_create(s);

    // A straight-alpha RGBA bitmap, opaque green.
    base::Bitmap green = testing_support::opaqueRGBA(4, 4, 0, 255, 0);
    renderImage(cr, base::Image::fromBitmap(green, {4, 4}), {0, 0, 10, 10});
    base::Image tinted = base::Image::fromBitmap(green, {4, 4});
    // A template lends its alpha alone, so the green of the bitmap must vanish and the blue tint
    // take its place.
    tinted.isTemplate = true;
    renderImage(cr, tinted, {10, 0, 10, 10}, RGBA{0, 0, 1, 1});
    renderImage(cr, symbolImage("cloud", 10), {0, 10, 40, 10}, RGBA{0, 0, 0, 1});
    base::Image drawn = testing_support::discDrawing(10);
    renderImage(cr, drawn, {0, 20, 10, 10}, RGBA{1, 0, 0, 1});
    // The icon has an identifier but no bitmap, so the renderer has to generate the picture
    // itself.
    base::Image icon;
    icon.kind = base::ImageKind::appIcon;
    icon.bundleIdentifier = "com.example.cloudy";
    renderImage(cr, icon, {0, 30, 20, 20});
    cairo_destroy(cr);
    cairo_surface_destroy(s);

    // Reorders cairo's B, G, R, A bytes to R, G, B, A, so that the expected values read in the
    // usual order.
    auto pixel = [&](int x, int y) { const std::uint8_t* p = target.row(y) + 4 * x; return std::array<int, 4>{p[2], p[1], p[0], p[3]}; };
    EXPECT_EQ(pixel(5, 5), (std::array<int, 4>{0, 255, 0, 255}));    // bitmap as it is
    EXPECT_EQ(pixel(15, 5), (std::array<int, 4>{0, 0, 255, 255}));   // template: tint through alpha
    EXPECT_EQ(pixel(5, 25), (std::array<int, 4>{255, 0, 0, 255}));   // drawing's ellipse centre
    EXPECT_EQ(pixel(10, 40)[3], 255);                                // generated icon body
    int symbolInk = 0;
    for (int y = 10; y < 20; ++y)
        for (int x = 0; x < 40; ++x) symbolInk += pixel(x, y)[3] > 128;
    EXPECT_GT(symbolInk, 10);
    EXPECT_EQ(pixel(1, 11)[3] + pixel(38, 11)[3], 0);  // the glyph is centred, not stretched
}

// One pixel of half-transparent orange (R 200, G 100, B 0 at alpha 128) stored in each
// layout a bitmap may have draws as the same premultiplied pixel; without alpha, whatever its
// spare byte holds, it draws opaque.
TEST(Symbols, BitmapsDrawTheSamePixelInEveryLayout) {
    // A pixel's bytes in memory order, the two fields that say how to read them, and what must
    // come out.
    struct Case {
        const char* what;
        base::AlphaInfo alpha;
        bool littleEndian;
        std::array<std::uint8_t, 4> bytes;
        std::array<int, 4> drawn;  // R, G, B, A
    };
    // Premultiplying at alpha 128 gives 200 × 128 / 255 ≈ 100 and 100 × 128 / 255 ≈ 50. Without
    // alpha the colour stays 200, 100, 0 and counts as opaque.
    const std::array<int, 4> orange{100, 50, 0, 128}, opaque{200, 100, 0, 255};
    const Case cases[] = {
        {"cairo's layout, premultiplied", base::AlphaInfo::premultipliedFirst, true, {0, 50, 100, 128}, orange},
        {"cairo's layout without alpha, spare byte 0", base::AlphaInfo::noneSkipFirst, true, {0, 100, 200, 0}, opaque},
        {"straight RGBA", base::AlphaInfo::last, false, {200, 100, 0, 128}, orange},
        {"premultiplied RGBA", base::AlphaInfo::premultipliedLast, false, {100, 50, 0, 128}, orange},
        {"straight ARGB, big-endian", base::AlphaInfo::first, false, {128, 200, 100, 0}, orange},
    };
    for (const auto& c : cases) {
        // The bitmap is made as RGBA and then relabelled: the layout fields alone decide how the
        // four copied bytes are understood.
        base::Bitmap one = base::Bitmap::rgba(1, 1);
        one.alphaInfo = c.alpha;
        one.littleEndian32 = c.littleEndian;
        std::copy(c.bytes.begin(), c.bytes.end(), one.data.begin());
        base::Bitmap target = cairoBitmap(1, 1);
        cairo_surface_t* s = surfaceOnBitmap(target);
        cairo_t* cr = cairo_create(s);
        // One source pixel lands on one target pixel, so no scaling or neighbour can blend into
        // the result.
        renderImage(cr, base::Image::fromBitmap(one, {1, 1}), {0, 0, 1, 1});
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        const std::uint8_t* p = target.row(0);
        EXPECT_EQ((std::array<int, 4>{p[2], p[1], p[0], p[3]}), c.drawn) << c.what;
    }
}

TEST(Symbols, GeneratedAppIconIsARoundedSquareInTheApplicationsOwnColour) {
    base::Image a = generatedAppIcon("com.example.cloudy", "Cloudy"), b = generatedAppIcon("com.example.rainy", "Rainy");
    EXPECT_EQ(a.kind, base::ImageKind::appIcon);
    EXPECT_EQ(a.bundleIdentifier, "com.example.cloudy");
    EXPECT_EQ(a.size, (base::Size{64, 64}));
    ASSERT_TRUE(a.bitmap);
    // 64 points make 128 pixels, so the icon is drawn at scale 2 and pixel column 64 below is its
    // middle.
    ASSERT_EQ(a.bitmap->width, 128);
    EXPECT_EQ(a.bitmap->row(0)[3], 0) << "transparent corner";
    const std::uint8_t* pa = a.bitmap->row(20) + 4 * 64;  // above the initial, inside the square
    const std::uint8_t* pb = b.bitmap->row(20) + 4 * 64;
    EXPECT_EQ(pa[3], 255);
    // Both icons are read at the same place and in the same byte order, so the comparison holds
    // whichever byte is red.
    EXPECT_NE(std::tuple(pa[0], pa[1], pa[2]), std::tuple(pb[0], pb[1], pb[2]));
    base::Image again = generatedAppIcon("com.example.cloudy", "Cloudy");
    EXPECT_EQ(again.bitmap->data, a.bitmap->data) << "the same every time";

    // An application icon that carries no bitmap is drawn as the generated one.
    base::Image bare;
    bare.kind = base::ImageKind::appIcon;
    bare.bundleIdentifier = "com.example.cloudy";
    bare.accessibilityDescription = "Cloudy";
    // 128 pixels with a scale of 2 repeat the generated icon's own resolution, so the two can be
    // compared byte for byte. The description carries the name that the first icon was made with.
    base::Bitmap drawn = cairoBitmap(128, 128);
    cairo_surface_t* s = surfaceOnBitmap(drawn);
    ASSERT_NE(s, nullptr);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, 2, 2);
    renderImage(cr, bare, {0, 0, 64, 64});
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    EXPECT_EQ(drawn.data, a.bitmap->data);
}
