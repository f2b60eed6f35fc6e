// The capturer's pure image rules and its disk key.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <random>

#include "overflow/ItemCapturer.h"

using kestrune::ItemCapturer;
using kestrune::ItemOwner;
using kestrune::MenuBarItem;
using base::AlphaInfo;
using base::Bitmap;

namespace {

// A bitmap of one colour, premultiplied RGBA.
Bitmap filled(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    // The bytes are stored as given, with nothing multiplied by alpha, so the caller must pass
    // colours already premultiplied. It can also ask for colour under zero alpha, as the blank
    // tests do to see which byte is taken for alpha.
    Bitmap bm = Bitmap::rgba(w, h);
    for (std::size_t i = 0; i < bm.data.size(); i += 4) {
        bm.data[i] = r; bm.data[i + 1] = g; bm.data[i + 2] = b; bm.data[i + 3] = a;
    }
    return bm;
}

// Four bytes to a pixel, with x and y unchecked. The pointer leads into the bitmap's own bytes, so
// writing through it changes the picture.
std::uint8_t* pixel(Bitmap& b, int x, int y) { return b.row(y) + 4 * x; }

void setPixel(Bitmap& b, int x, int y, std::array<std::uint8_t, 4> value) {
    std::copy(value.begin(), value.end(), pixel(b, x, y));
}

// Widened to int, so that a pixel compares with a braced list of ints and a failure prints
// numbers, not characters.
std::vector<int> rgba(const Bitmap& b, int x, int y) {
    const std::uint8_t* p = b.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// The same pixels with the four bytes of each pixel in the order `order` gives (from RGBA).
Bitmap reordered(const Bitmap& rgbaBitmap, std::array<int, 4> order, AlphaInfo info, bool littleEndian) {
    // `order[k]` is the source byte that lands in byte k: {2, 1, 0, 3} turns R G B A into B G R A,
    // and {3, 0, 1, 2} into A R G B. The loop reads from the untouched input, because `out` loses
    // bytes it would still need as it is overwritten.
    Bitmap out = rgbaBitmap;
    out.alphaInfo = info;
    out.littleEndian32 = littleEndian;
    for (std::size_t i = 0; i < out.data.size(); i += 4)
        for (int k = 0; k < 4; ++k) out.data[i + k] = rgbaBitmap.data[i + order[k]];
    return out;
}

}  // namespace

TEST(Keyed, MakesTheMenuBarBehindTheGlyphTransparent) {
    // The pixels changed below all lie inside, so the border stays 60 and so does the background.
    // Distance is the largest of the three channel differences, not their sum: {75, 70, 60}
    // differs by 15, 10 and 0 and counts as 15, where the sum of 25 would already be past the
    // transparent limit of 20.
    Bitmap cut = filled(9, 5, 60, 60, 60);
    setPixel(cut, 2, 2, {110, 60, 60, 255});  // 50 away
    setPixel(cut, 3, 2, {75, 70, 60, 255});   // 15 away
    setPixel(cut, 4, 2, {255, 255, 255, 255});  // 195 away
    setPixel(cut, 5, 2, {60, 60, 140, 255});   // 80 away
    auto keyed = ItemCapturer::keyed(cut);
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->width, 9);
    EXPECT_EQ(keyed->height, 5);
    EXPECT_EQ(keyed->alphaInfo, AlphaInfo::premultipliedLast);
    struct Case { const char* what; int x, y; std::vector<int> pixel; };
    const Case cases[] = {
        {"the border is the background",      0, 0, {0, 0, 0, 0}},
        {"the background inside",             1, 2, {0, 0, 0, 0}},
        // a = 0.5, A = 127.5: 110 − 60 × 0.5 = 80, 60 − 30 = 30, alpha truncated to 127.
        {"50 away is half transparent",       2, 2, {80, 30, 30, 127}},
        {"within 20 is transparent",          3, 2, {0, 0, 0, 0}},
        {"far away stays opaque",             4, 2, {255, 255, 255, 255}},
        {"80 away is just opaque",            5, 2, {60, 60, 140, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(rgba(*keyed, c.x, c.y), c.pixel) << c.what;
}

// Every pixel keyed as the rule says, whatever its place in a row: rows of every width from 3
// to 40 pixels (the key works on groups of pixels, and a row's last pixels may not fill one),
// over a background of 60 with pixels at every distance from it.
TEST(Keyed, KeysEveryPixelOfRowsOfAnyWidthByTheRule) {
    // The fixed seed gives the same pixels on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> channel(0, 255), near(50, 70), pick(0, 3);
    // The background of 60 is written into this rule, which holds only while the loop below leaves
    // the border alone.
    auto expected = [](const std::uint8_t* p) {
        int d = std::max({std::abs(p[0] - 60), std::abs(p[1] - 60), std::abs(p[2] - 60)});
        if (d <= 20) return std::vector<int>{0, 0, 0, 0};
        if (d >= 80) return std::vector<int>{p[0], p[1], p[2], 255};
        double a = (d - 20) / 60.0, top = a * 255;
        // Both clamps matter. At red 81 the distance is 21, so a is 1/60 and `top` 4.25; 81 − 59 =
        // 22 would exceed the alpha, which premultiplied colour may not, and becomes 4. A channel
        // darker than the background can fall below zero and becomes 0.
        auto c = [&](int v) { return static_cast<int>(std::clamp(v - 60 * (1 - a), 0.0, top)); };
        return std::vector<int>{c(p[0]), c(p[1]), c(p[2]), static_cast<int>(top)};
    };
    for (int width = 3; width <= 40; ++width) {
        // Three is the narrowest width `keyed` accepts and leaves one inner column. Only inner
        // pixels are changed, so the border median stays 60 at every width.
        Bitmap cut = filled(width, 5, 60, 60, 60);
        for (int y = 1; y < 4; ++y)
            for (int x = 1; x < width - 1; ++x) {
                // Near the background, in the ramp, or anywhere.
                int kind = pick(random);
                // The kind is drawn once for a pixel and the value once for each channel. Kind 0
                // stays within 10 of the background and must vanish; kind 1 gives 80, 95, 110 or
                // 125, which are 20, 35, 50 and 65 away, the first being the last distance that is
                // still transparent; the other two kinds may give anything.
                auto value = [&] { return static_cast<std::uint8_t>(kind == 0 ? near(random) : kind == 1 ? 60 + 20 + pick(random) * 15 : channel(random)); };
                setPixel(cut, x, y, {value(), value(), value(), 255});
            }
        auto keyed = ItemCapturer::keyed(cut);
        ASSERT_TRUE(keyed) << width;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(rgba(*keyed, x, y), expected(cut.row(y) + 4 * x)) << "width " << width << " at " << x << "," << y;
    }
}

TEST(Keyed, TakesTheUpperMedianOfTheBorderAsBackground) {
    // Eight border pixels, four red 10 and four red 200: the background's red is 200.
    Bitmap cut = filled(3, 3, 200, 0, 0);
    // The other four border pixels keep 200, and the centre is not counted. Sorted, the eight reds
    // have 200 at index 8 / 2 = 4; the lower median would make 10 the background and swap the two
    // results below. The pixels of red 10 are 190 away, so they stay opaque.
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {2, 0}, {0, 1}}) pixel(cut, x, y)[0] = 10;
    auto keyed = ItemCapturer::keyed(cut);
    ASSERT_TRUE(keyed);
    EXPECT_EQ(rgba(*keyed, 2, 2), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(rgba(*keyed, 0, 0), (std::vector<int>{10, 0, 0, 255}));
}

TEST(Keyed, ReadsEveryLayoutAndRefusesTinyCutOuts) {
    Bitmap cut = filled(6, 4, 30, 30, 30);
    // Three different channel values make a mix-up of red and blue show: the grey background reads
    // the same in either order. This pixel is 210 away from it, so it keeps its colour in the
    // result.
    setPixel(cut, 2, 1, {240, 200, 90, 255});
    auto expected = ItemCapturer::keyed(cut);
    ASSERT_TRUE(expected);
    // Bytes B, G, R, A: 32-bit little-endian words with alpha first.
    auto bgra = ItemCapturer::keyed(reordered(cut, {2, 1, 0, 3}, AlphaInfo::premultipliedFirst, true));
    ASSERT_TRUE(bgra);
    // The bytes can be compared directly because the result is R G B A whatever layout came in.
    EXPECT_EQ(bgra->data, expected->data);
    // Bytes A, R, G, B with alpha first.
    auto argb = ItemCapturer::keyed(reordered(cut, {3, 0, 1, 2}, AlphaInfo::premultipliedFirst, false));
    ASSERT_TRUE(argb);
    EXPECT_EQ(argb->data, expected->data);

    // With a side of two, every pixel is on the border and none is left to be a glyph. The refusal
    // is an empty result, which callers have to check before they use it.
    EXPECT_FALSE(ItemCapturer::keyed(filled(2, 10, 1, 2, 3))) << "two pixels wide";
    EXPECT_FALSE(ItemCapturer::keyed(filled(10, 2, 1, 2, 3))) << "two pixels high";
}

TEST(IsBlank, NeedsFourVisiblePixels) {
    auto withVisible = [](int count, std::uint8_t alpha) {
        Bitmap b = filled(100, 3, 0, 0, 0, 0);
        // The pixels land at x 0, 30, 60 and 90 in rows 0, 1, 2 and 0, so they are distinct and
        // spread over the rows. Only alpha is set: the colour stays black, which shows that
        // visibility does not depend on it.
        for (int i = 0; i < count; ++i) pixel(b, 30 * i % 100, i % 3)[3] = alpha;
        return b;
    };
    // Three bytes to a pixel, with no alpha to judge by: 4 × 3 = 12 bytes a row and 48 in all.
    // Though every byte is zero, the answer is "not blank".
    Bitmap rgb24;
    rgb24.width = 4;
    rgb24.height = 4;
    rgb24.bitsPerPixel = 24;
    rgb24.bytesPerRow = 12;
    rgb24.alphaInfo = AlphaInfo::none;
    rgb24.data.assign(48, 0);
    Bitmap truncated = filled(10, 10, 0, 0, 0, 0);
    // Ten by ten pixels of four bytes need 400 bytes. With only 100 there the answer is again "not
    // blank", so false also stands for an image that cannot be judged.
    truncated.data.resize(100);

    struct Case { const char* what; Bitmap image; bool blank; };
    const Case cases[] = {
        {"fully transparent",               withVisible(0, 0),   true},
        {"three visible pixels",            withVisible(3, 255), true},
        {"four visible pixels",             withVisible(4, 255), false},
        {"four pixels of alpha 50",         withVisible(4, 50),  true},
        {"four pixels of alpha 51",         withVisible(4, 51),  false},
        {"a 24-bit image is never blank",   rgb24,               false},
        {"unreadable pixel data",           truncated,           false},
    };
    for (const auto& c : cases) EXPECT_EQ(ItemCapturer::isBlank(c.image), c.blank) << c.what;
}

TEST(IsBlank, ReadsAlphaWhereTheLayoutKeepsIt) {
    // The two pictures catch a wrong alpha byte from both sides. As A R G B the blue one is 0 0 0
    // 255, so reading byte 3 would call it visible; the black one is 255 0 0 0, and reading byte 3
    // would call it blank. Each has eight pixels, enough to pass the limit of four.
    Bitmap transparentBlue = filled(4, 2, 0, 0, 255, 0);  // straight RGBA bytes 0 0 255 0
    Bitmap opaqueBlack = filled(4, 2, 0, 0, 0, 255);      // bytes 0 0 0 255
    struct Case { const char* what; Bitmap image; bool blank; };
    const Case cases[] = {
        // Alpha first, big-endian: bytes A R G B, so byte 0 is alpha.
        {"alpha first reads byte 0: opaque black",
         reordered(opaqueBlack, {3, 0, 1, 2}, AlphaInfo::premultipliedFirst, false), false},
        {"alpha first reads byte 0: transparent with blue",
         reordered(transparentBlue, {3, 0, 1, 2}, AlphaInfo::first, false), true},
        {"alpha last reads byte 3", opaqueBlack, false},
        // The capture service's usual words: alpha first, little-endian, bytes B G R A.
        {"little-endian alpha first: opaque black glyphs are not blank",
         reordered(opaqueBlack, {2, 1, 0, 3}, AlphaInfo::premultipliedFirst, true), false},
        {"little-endian alpha first: blue in a transparent image is blank",
         reordered(transparentBlue, {2, 1, 0, 3}, AlphaInfo::premultipliedFirst, true), true},
    };
    for (const auto& c : cases) EXPECT_EQ(ItemCapturer::isBlank(c.image), c.blank) << c.what;
}

TEST(GlyphsAreLight, JudgesTheOpaquePixelsOfAtMostEightImages) {
    auto image = [](Bitmap b) { return base::Image::fromBitmap(std::move(b), {10, 10}); };
    // Every second pixel of every second row is sampled, so ten by ten gives 5 × 5 = 25 and eight
    // by eight gives 4 × 4 = 16, on either side of the 21 samples needed. The samples are counted
    // in the bitmap's pixels, not in the image's size in points.
    auto white = image(filled(10, 10, 255, 255, 255));      // 25 samples
    auto black = image(filled(10, 10, 0, 0, 0));
    auto small = image(filled(8, 8, 255, 255, 255));        // 16 samples
    auto faint = image(filled(10, 10, 200, 200, 200, 200));  // alpha below 201
    auto clear = image(filled(10, 10, 0, 0, 0, 0));
    // Straight red 255, green 128, blue 0: luminance 0.594 when red and blue are read right.
    auto orange = filled(10, 10, 255, 128, 0);
    // With red and blue swapped the luminance would be 0.114 + 0.295 = 0.409, under the limit of
    // 0.55, and the glyphs would count as dark. The big-endian bytes are 255 255 128 0: taken for
    // R G B A they would have alpha 0 and give no sample at all.
    auto orangeBGRA = image(reordered(orange, {2, 1, 0, 3}, AlphaInfo::premultipliedFirst, true));
    auto orangeARGB = image(reordered(orange, {3, 0, 1, 2}, AlphaInfo::premultipliedFirst, false));
    base::Image symbol;
    symbol.kind = base::ImageKind::symbol;

    using Images = std::vector<base::Image>;
    struct Case { const char* what; Images images; std::optional<bool> light; };
    // The verdict is the mean over all samples, not a vote by image: two white and one black give
    // 50 / 75 = 0.67, above 0.55. Images that yield no sample still use up one of the eight
    // places, so the white one after eight clear ones is never reached.
    const Case cases[] = {
        {"white glyphs",                   {white},                        true},
        {"black glyphs",                   {black},                        false},
        {"too few samples",                {small},                        std::nullopt},
        {"few samples add up over images", {small, small},                 true},
        {"not opaque enough",              {faint},                        std::nullopt},
        {"no images",                      {},                             std::nullopt},
        {"images without a bitmap count nothing", {symbol, symbol},        std::nullopt},
        {"mostly white",                   {white, white, black},          true},
        {"a ninth image is not looked at", {clear, clear, clear, clear, clear, clear, clear, clear, white}, std::nullopt},
        {"alpha-first little-endian words",  {orangeBGRA},                 true},
        {"alpha-first big-endian words",     {orangeARGB},                 true},
    };
    for (const auto& c : cases) EXPECT_EQ(ItemCapturer::glyphsAreLight(c.images), c.light) << c.what;
}

TEST(DiskKey, IsAStableFileNameForTheItemsIdentity) {
    auto item = [](std::optional<std::string> bundle, std::string name, std::string windowName, long ordinal) {
        MenuBarItem i;
        i.windowName = std::move(windowName);
        ItemOwner o;
        o.bundleID = std::move(bundle);
        o.name = std::move(name);
        o.ordinal = ordinal;
        i.owner = o;
        return i;
    };
    MenuBarItem ownerless;
    struct Case { const char* what; MenuBarItem item; std::optional<std::string> key; };
    // The window name replaces the ordinal, so ordinal 2 is absent from the third key. The owner's
    // name serves only when there is no bundle identifier; an empty one gives no key even if there
    // is a name. Icon files are stored under these keys, so a change to their form would leave the
    // files already on disk unfound.
    const Case cases[] = {
        {"bundle identifier and ordinal", item("com.apple.controlcenter", "Control Center", "", 3), "com.apple.controlcenter_ax3"},
        {"name when there is no bundle identifier", item(std::nullopt, "Foo Bar", "", 0), "Foo_Bar_ax0"},
        {"window name when there is one", item("com.example.cloudy", "Cloudy", "Item-0", 2), "com.example.cloudy_Item-0"},
        {"accented letters stay", item(std::nullopt, "Caf\u00E9 Cr\u00E8me", "", 1), "Caf\u00E9_Cr\u00E8me_ax1"},
        {"a decomposed accent stays with its letter", item(std::nullopt, "Cafe\u0301", "", 1), "Cafe\u0301_ax1"},
        {"other scripts are letters too", item(std::nullopt, "\u5929\u6C14", "", 0), "\u5929\u6C14_ax0"},
        {"no owner", ownerless, std::nullopt},
        {"an empty name", item(std::nullopt, "", "", 0), std::nullopt},
        {"an empty bundle identifier", item("", "Cloudy", "", 0), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ItemCapturer::diskKey(c.item), c.key) << c.what;
}

// Two owners, or two items, that are not the same never share a file, so that one never shows
// the other's image; the names the keys were made of may differ only in what the file name
// cannot hold.
TEST(DiskKey, DistinctItemsGetDistinctFiles) {
    auto item = [](std::optional<std::string> bundle, std::string name, std::string windowName) {
        MenuBarItem i;
        i.windowName = std::move(windowName);
        ItemOwner o;
        o.bundleID = std::move(bundle);
        o.name = std::move(name);
        i.owner = o;
        return i;
    };
    struct Case { const char* what; MenuBarItem a; MenuBarItem b; };
    // Joining the parts with underscores would not be enough: "Foo" with the window "Bar_ax0"
    // would give "Foo_Bar_ax0", just as "Foo Bar" without a window name does, and "com.x_y" with
    // "z" would meet "com.x" with "y_z".
    const Case cases[] = {
        {"a space and an underscore", item(std::nullopt, "Foo Bar", ""), item(std::nullopt, "Foo_Bar", "")},
        {"a space and a colon", item(std::nullopt, "Foo Bar", ""), item(std::nullopt, "Foo:Bar", "")},
        {"a slash and a colon", item(std::nullopt, "Foo/Bar", ""), item(std::nullopt, "Foo:Bar", "")},
        {"where the owner's name ends", item(std::nullopt, "Foo Bar", ""), item(std::nullopt, "Foo", "Bar_ax0")},
        {"an underscore on either side", item("com.x_y", "X", "z"), item("com.x", "X", "y_z")},
        {"a mark left alone", item(std::nullopt, "Foo \u0301", ""), item(std::nullopt, "Foo ", "")},
        {"a space in the window name", item("com.x", "X", "a b"), item("com.x", "X", "a_b")},
        {"a key that looks like another's", item(std::nullopt, "Foo_Bar", ""),
         item(std::nullopt, "Foo_Bar_ax0", "")},
    };
    for (const auto& c : cases) {
        auto a = ItemCapturer::diskKey(c.a), b = ItemCapturer::diskKey(c.b);
        // Both keys must exist before they are dereferenced below.
        ASSERT_TRUE(a && b) << c.what;
        EXPECT_NE(*a, *b) << c.what;
    }
}

TEST(DiskKey, NeverLeavesTheCacheFolder) {
    const std::filesystem::path folder = "/cache/Kestrune/icons";
    for (auto [bundle, windowName] : {std::pair<std::string, std::string>{"../../x/y", ""},
                                      {"com.evil", "../../../etc/passwd"},
                                      {"..", ".."},
                                      {"/abs", "a\\b\0c"},
                                      {"com.evil\n", "\xFF\xFE/.."}}) {
        MenuBarItem i;
        i.windowName = windowName;
        i.owner = ItemOwner{};
        i.owner->bundleID = bundle;
        auto key = ItemCapturer::diskKey(i);
        ASSERT_TRUE(key) << bundle;
        // The path check below would not notice every slash: "a/../b" folds to "b" and still ends
        // up in the folder.
        EXPECT_EQ(key->find('/'), std::string::npos) << *key;
        // The folding is done on the text alone, so the folder need not exist. An unchanged
        // "../../x/y" would fold to /cache/x/y.png, whose parent is another folder.
        auto file = (folder / (*key + ".png")).lexically_normal();
        EXPECT_EQ(file.parent_path(), folder) << *key;
    }
    MenuBarItem i;
    i.owner = ItemOwner{};
    i.owner->bundleID = "../../x/y";
    // A name that loses characters to the file name keeps them in the key's hash, the same in
    // every run.
    EXPECT_EQ(ItemCapturer::diskKey(i), "_.._.._x_y_ax0.185ee71c0d4c72ea");
}

namespace {

// The rules written out plainly, pixel by pixel, to check the fast versions against.
Bitmap plainKeyed(const Bitmap& in) {
    // Expects R G B A. The copy supplies size and row length, while all reading is from `in`. The
    // input's alpha plays no part: a translucent pixel far from the background comes out opaque.
    Bitmap out = in;
    const int w = in.width, h = in.height;
    std::vector<int> border[3];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (y == 0 || y == h - 1 || x == 0 || x == w - 1)
                for (int c = 0; c < 3; ++c) border[c].push_back(in.row(y)[4 * x + c]);
    int bg[3];
    for (int c = 0; c < 3; ++c) {
        // Each channel is sorted by itself, so the background may be a colour that no border pixel
        // has.
        std::sort(border[c].begin(), border[c].end());
        bg[c] = border[c][border[c].size() / 2];
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = in.row(y) + 4 * x;
            std::uint8_t* o = out.row(y) + 4 * x;
            int d = std::max({std::abs(p[0] - bg[0]), std::abs(p[1] - bg[1]), std::abs(p[2] - bg[2])});
            // Distances under 20 give a negative value, clamped to 0; then A is 0 too, and the
            // clamp below forces the colour to 0. The casts cut off fractions, and the fast
            // version is compared byte for byte, so rounding here would make the test fail.
            double a = std::clamp((d - 20) / 60.0, 0.0, 1.0);
            double A = a * 255;
            for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(std::clamp(p[c] - bg[c] * (1 - a), 0.0, A));
            o[3] = static_cast<std::uint8_t>(A);
        }
    return out;
}

bool plainIsBlank(const Bitmap& b, int alphaByte) {
    int visible = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.row(y)[4 * x + alphaByte] > 50 && ++visible >= 4) return false;
    return true;
}

std::optional<bool> plainGlyphsAreLight(const std::vector<Bitmap>& images) {
    int n = 0;
    double sum = 0;
    for (std::size_t i = 0; i < images.size() && i < 8; ++i)
        for (int y = 0; y < images[i].height; y += 2)
            for (int x = 0; x < images[i].width; x += 2) {
                const std::uint8_t* p = images[i].row(y) + 4 * x;
                // Skipping these also keeps zero alpha out of the division below. That division
                // undoes the premultiplication and scales to 0…1 in one step: grey 201 at alpha
                // 201 gives 1.
                if (p[3] < 201) continue;
                ++n;
                sum += (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / p[3];
            }
    if (n < 21) return std::nullopt;
    return sum / n > 0.55;
}

// A menu bar cut-out: a background with a little noise, glyph pixels near, around and far
// from it, and transparent or translucent patches; sizes that are not multiples of four.
Bitmap randomCutOut(std::mt19937& random) {
    // No side is under 3, because `keyed` refuses such cut-outs and the tests rely on a result.
    std::uniform_int_distribution<int> side(3, 41), byte(0, 255), noise(-25, 25), kind(0, 9);
    Bitmap b = Bitmap::rgba(side(random), side(random));
    int bg[3] = {byte(random), byte(random), byte(random)};
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            std::uint8_t* p = b.row(y) + 4 * x;
            int k = kind(random);
            int a = k == 0 ? byte(random) : 255;
            for (int c = 0; c < 3; ++c) {
                // Six kinds in ten stay within 5 of the background, two reach up to 75 away and so
                // cover the ramp between 20 and 80, and two are arbitrary. Kind 0 is background
                // with a random alpha.
                int v = k < 6 ? bg[c] + noise(random) / 5 : k < 8 ? bg[c] + 3 * noise(random) : byte(random);
                // Clamped first, then premultiplied, so no channel exceeds its alpha: 200 at alpha
                // 128 becomes 100.
                p[c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255) * a / 255);
            }
            p[3] = static_cast<std::uint8_t>(a);
        }
    return b;
}

// The same pixels with `extra` pixels of bright noise after each row, as a view into a wider
// image has them.
Bitmap withRowPadding(const Bitmap& b, int extra, std::mt19937& random) {
    Bitmap out = b;
    // The width stays as it was; only the distance between rows grows. `extra` must not be
    // negative, or the copy below would write past the shorter rows.
    out.bytesPerRow = b.bytesPerRow + 4 * extra;
    out.data.assign(static_cast<std::size_t>(out.bytesPerRow) * b.height, 0);
    std::uniform_int_distribution<int> byte(0, 255);
    // The noise goes everywhere first and the real rows are copied over it, so it survives only in
    // the padding. Code that took padding for pixels would get another background or other glyphs.
    for (auto& v : out.data) v = static_cast<std::uint8_t>(byte(random));
    for (int y = 0; y < b.height; ++y) std::memcpy(out.row(y), b.row(y), static_cast<std::size_t>(b.bytesPerRow));
    return out;
}

}  // namespace

TEST(CaptureRules, FastVersionsGiveExactlyWhatTheRulesSay) {
    // One generator feeds both loops, so each case depends on all the draws before it: adding or
    // removing a draw changes every later case.
    std::mt19937 random(74);
    for (int i = 0; i < 400; ++i) {
        Bitmap cut = randomCutOut(random);
        auto keyed = ItemCapturer::keyed(cut);
        ASSERT_TRUE(keyed);
        ASSERT_EQ(keyed->data, plainKeyed(cut).data) << "case " << i;
        auto padded = ItemCapturer::keyed(withRowPadding(cut, 1 + i % 5, random));
        ASSERT_TRUE(padded);
        // Equal bytes also mean that the result has dropped the padding.
        ASSERT_EQ(padded->data, keyed->data) << "case " << i << ", rows padded";
        EXPECT_EQ(ItemCapturer::isBlank(*keyed), plainIsBlank(*keyed, 3)) << "case " << i;
        EXPECT_EQ(ItemCapturer::isBlank(cut), plainIsBlank(cut, 3)) << "case " << i;
    }
    for (int i = 0; i < 100; ++i) {
        std::vector<Bitmap> cuts;
        std::vector<base::Image> images;
        // Up to ten images, so that some cases go past the eight that are looked at. Tiny cut-outs
        // can leave fewer than 21 samples, and then both versions must answer with no verdict.
        int count = std::uniform_int_distribution<int>(1, 10)(random);
        for (int k = 0; k < count; ++k) {
            cuts.push_back(*ItemCapturer::keyed(randomCutOut(random)));
            images.push_back(base::Image::fromBitmap(cuts.back(), {10, 10}));
        }
        EXPECT_EQ(ItemCapturer::glyphsAreLight(images), plainGlyphsAreLight(cuts)) << "case " << i;
    }
}
