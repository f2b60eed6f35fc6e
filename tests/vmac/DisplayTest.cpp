/*
 * Composes made-up menu bar and window scenes, or paints single shapes, and checks the resulting
 * pixels and layout positions. The compositor tests start from one laptop scene, change what they
 * need, have a Compositor turn it into a frame, and read that frame back as the screen, a region
 * of it or one window. Coordinates are in points, and the scene's scale of 2 turns them into
 * pixels. The paint tests work on bare Cairo bitmaps instead; the shadow, copy and shade tests
 * draw the same picture by two routes and require identical bytes. The helpers keep no state
 * between tests, so each test builds its own scene.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>
#include <string>

#include "support/PaintedContent.h"
#include "support/SampleImages.h"
#include "ui/Symbols.h"
#include "vmac/display/Compositor.h"
#include "vmac/display/Layout.h"
#include "vmac/display/Paint.h"

using namespace vmac;
using namespace vmac::display;
using platform::Appearance;

namespace {

// A content view that fills itself with one colour, with a row of lighter cells: enough to
// see that window contents arrive where the window is.
class FlatContent : public testing_support::PaintedContent {
public:
    explicit FlatContent(RGBA colour) : colour_(colour) {}

protected:
    // The background goes down first and the cells are blended over it. With a fully transparent
    // colour the first fill leaves nothing, and the cells alone show.
    void paint(cairo_t* cr, base::Size size) override {
        cairo_rectangle(cr, 0, 0, size.width, size.height);
        setColour(cr, colour_);
        cairo_fill(cr);
        // A cell is started only when its 84 points end short of the right edge. At width 400 the
        // starts are 12, 108, 204 and 300, the last ending at 384; the next, at 396, fails the
        // test 396 < 316.
        for (int i = 0; i * 96 + 12 < size.width - 84; ++i) {
            roundedRect(cr, {12.0 + i * 96, 12, 84, 64}, 8);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
            cairo_fill(cr);
        }
    }

private:
    RGBA colour_;
};

// The program's own status item icon: a small strip with three dots and a chevron below.
base::Image stripIcon() {
    auto d = std::make_shared<base::Drawing>();
    d->size = {18, 18};
    using K = base::DrawingOp::Kind;
    d->ops.push_back({K::strokeRoundedRect, {1.5, 2, 15, 7.5}, 2, 2, {}, 1.5});
    // The dots are 2.2 wide, so their centres lie at x 5.5, 9 and 12.5 and at y 5.75, which is the
    // middle of the strip above (9, 5.75).
    for (double x : {4.4, 7.9, 11.4}) d->ops.push_back({K::fillEllipse, {x, 4.65, 2.2, 2.2}, 0, 0, {}, 1});
    d->ops.push_back({K::strokePolyline, {}, 0, 0, {{6, 12.5}, {9, 15.5}, {12, 12.5}}, 1.6, true, true});
    base::Image img;
    img.kind = base::ImageKind::drawn;
    img.size = {18, 18};
    // As a template the drawing gives only its shape, and the colour comes from where it is shown.
    // That lets the same icon be checked on the dark and on the light bar.
    img.isTemplate = true;
    img.drawing = d;
    return img;
}

// A notched 1512 × 982 laptop at 2x with Finder in front and 20 status items laid out from
// the right; those that would sit under the notch or over Finder's menus are not drawn.
Scene laptopScene(Appearance appearance) {
    Scene s;
    s.display = {1512, 982};
    s.scale = 2;
    s.appearance = appearance;
    s.menuBarHeight = 37;
    s.notch = base::Size{200, 32};
    s.frontApp = "Finder";
    s.appMenus = {"File", "Edit", "View", "Go", "Window", "Help"};
    struct Entry { const char* symbol; const char* text; double width; };
    const Entry entries[] = {
        {"", "Fri 18 Dec  14:30", 118}, {"switch.2", "", 34}, {"wifi", "", 30}, {"battery.100percent", "", 34},
        {"magnifyingglass", "", 30}, {"", "ABC", 36}, {"cloud", "", 28}, {"music_note", "", 28}, {"", "21°", 36},
        {"bolt", "", 28}, {"", "", 28} /* the program's own */, {"timer", "", 28}, {"mail", "", 28},
        {"lock", "", 28}, {"vpn_key", "", 28}, {"sync", "", 28}, {"star", "", 28}, {"camera_alt", "", 28},
        {"headphones", "", 28}, {"favorite", "", 28}};
    // Items are placed from the right edge leftwards, starting 8 points in. The first spans 1386
    // to 1504, the program's own starts at 1074 and the last at 822.
    double x = s.display.width - 8;
    std::uint32_t number = 100;
    for (const auto& e : entries) {
        x -= e.width;
        SceneStatusItem item;
        // Numbers follow the order of the entries, so the item at index i has window number 100 +
        // i; the captures find an item by this number.
        item.windowNumber = number++;
        item.frame = {x, 0, e.width, s.menuBarHeight};
        item.glyph.symbol = e.symbol;
        item.glyph.text = e.text;
        // The one entry with neither symbol nor text gets the program's icon. It is at index 10,
        // which the representative scene relies on when it highlights an item.
        if (!*e.symbol && !*e.text) item.glyph.image = stripIcon();
        // The dereference relies on the notch having been set above.
        base::Rect notch = *s.notchFrame();
        // An item has to start at or beyond the notch's right edge. One that merely overlaps that
        // edge is marked as not drawn, just like those further left.
        item.drawn = item.frame.minX() >= notch.maxX();
        s.statusItems.push_back(item);
    }
    return s;
}

// Reads one display pixel (points) as straight R, G, B.
struct RGB { int r, g, b; };
// Takes a bitmap already converted to R, G, B, A and a point inside the display; nothing here
// checks the bounds. The point is scaled and cut to a whole pixel, so (300, 30) at scale 2 reads
// pixel (600, 60). Alpha is dropped.
RGB pixelAt(const base::Bitmap& rgba, const Frame& f, double x, double y) {
    int px = static_cast<int>(x * f.scale), py = static_cast<int>(y * f.scale);
    const std::uint8_t* p = rgba.row(py) + 4 * px;
    return {p[0], p[1], p[2]};
}
// The weights add up to 1, so black gives 0 and white gives 1.
double luminance(RGB c) { return (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) / 255; }

// Mean luminance of the opaque pixels of an RGBA image; -1 when it has none.
double opaqueLuminance(const base::Bitmap& rgba, int* opaque = nullptr) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < rgba.height; ++y)
        for (int x = 0; x < rgba.width; ++x) {
            const std::uint8_t* p = rgba.row(y) + 4 * x;
            // Pixels with an alpha of 200 or less, such as the soft edges of a glyph, are left out
            // of both the sum and the count.
            if (p[3] < 201) continue;
            // Dividing by alpha instead of 255 undoes the premultiplication: a white pixel stored
            // as 220, 220, 220, 220 still counts as 1.
            sum += (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / p[3];
            ++n;
        }
    if (opaque) *opaque = n;
    return n ? sum / n : -1;
}

SceneMenuItem row(const std::string& title, const std::string& key = "", bool enabled = true, bool checked = false) {
    SceneMenuItem m;
    m.title = title;
    m.keyEquivalent = key;
    m.enabled = enabled;
    m.checked = checked;
    return m;
}
SceneMenuItem separator() {
    SceneMenuItem m;
    m.isSeparator = true;
    return m;
}
// The highlighted index counts separators too, because it is a position in the item list. In the
// representative scene 2 means “Show Hidden Items”, after a heading and a separator.
SceneMenu menuAt(base::Point origin, std::vector<SceneMenuItem> items, std::optional<std::size_t> highlighted) {
    SceneMenu m;
    m.origin = origin;
    m.items = std::move(items);
    m.highlighted = highlighted;
    return m;
}
// The order of the buttons matters: the first is the default one, which the layout test expects
// furthest to the right.
SceneAlert alertOf(const std::string& message, const std::string& informative, std::vector<std::string> buttons) {
    SceneAlert a;
    a.message = message;
    a.informative = informative;
    a.buttons = std::move(buttons);
    return a;
}

std::string outputPath(const std::string& name) { return std::string(KESTRUNE_BINARY_DIR) + "/" + name; }

}  // namespace

TEST(Compositor, StatusItemGlyphsTakeTheMenuBarTextColour) {
    for (Appearance a : {Appearance::darkAqua, Appearance::aqua}) {
        Scene s = laptopScene(a);
        Compositor c;
        auto f = c.compose(s);
        bool dark = a == Appearance::darkAqua;
        for (const auto& item : s.statusItems) {
            // Items not drawn have no glyph to measure, so they are passed over.
            if (!item.drawn) continue;
            // The item's window alone: the glyph on a transparent background.
            auto alone = captureWindow(*f, item.windowNumber, int(item.frame.width() * 2), int(item.frame.height() * 2));
            ASSERT_TRUE(alone);
            int opaque = 0;
            double lum = opaqueLuminance(*alone, &opaque);
            // This count has to be checked along with the brightness. A glyph without opaque
            // pixels gives -1, which would satisfy the “below 0.1” test for the light bar.
            EXPECT_GT(opaque, 20) << item.windowNumber;
            if (dark) EXPECT_GT(lum, 0.9) << "light glyph on the dark bar, window " << item.windowNumber;
            else EXPECT_LT(lum, 0.1) << "dark glyph on the light bar, window " << item.windowNumber;
            const std::uint8_t* corner = alone->row(0);
            EXPECT_EQ(corner[3], 0) << "transparent around the glyph";
        }
    }
}

TEST(Compositor, MenuBarIsTranslucentOverTheDesktop) {
    Scene s = laptopScene(Appearance::darkAqua);
    // Status items, application name and menus are removed so that the sampled points hold bare
    // menu bar and no text.
    s.statusItems.clear();
    s.frontApp.clear();
    s.appMenus.clear();
    Compositor c;
    auto f = c.compose(s);
    base::Bitmap screen = toRGBA(screenImage(*f, false));
    // The wallpaper changes from left to right, and so does the bar over it; a bar painted
    // opaquely would be the same colour everywhere.
    RGB left = pixelAt(screen, *f, 300, 30), right = pixelAt(screen, *f, 1200, 30);
    // Adds up the differences of the three channels, so a change in hue counts even when the
    // brightness stays the same. The largest possible sum is 765.
    int spread = std::abs(left.r - right.r) + std::abs(left.g - right.g) + std::abs(left.b - right.b);
    EXPECT_GT(spread, 12);
    // And the bar darkens what lies under it, so it differs from the desktop just below.
    RGB below = pixelAt(screen, *f, 300, 44);
    // The bar is 37 points high, so y 30 lies in it and y 44 lies 7 points below. The 0.02 lets
    // the two be nearly equal without failing.
    EXPECT_LT(luminance(left), luminance(below) + 0.02);
}

TEST(Compositor, NothingIsDrawnInTheNotch) {
    Scene s = laptopScene(Appearance::aqua);
    for (auto& item : s.statusItems) item.drawn = true;  // even items placed there stay unseen
    // The pointer and a menu starting at y 0 are put where they would paint into the notch, so
    // these layers are tested as well as the bar.
    s.pointer = base::Point{756, 10};
    s.menu = menuAt({700, 0}, {row("Under the housing")}, 0);
    Compositor c;
    auto f = c.compose(s);
    base::Rect n = *s.notchFrame();
    for (bool withPointer : {false, true}) {
        base::Bitmap screen = toRGBA(screenImage(*f, withPointer));
        // Steps of one point from a half-point offset read every second pixel at scale 2. The
        // notch's lowest 10 points are not checked.
        for (double y = 0.5; y < n.maxY() - 10; y += 1)
            for (double x = n.minX() + 0.5; x < n.maxX(); x += 1) {
                RGB p = pixelAt(screen, *f, x, y);
                // The channels cannot be negative, so a sum of 0 means all three are 0. ASSERT
                // ends the test at the first lit pixel instead of reporting each one.
                ASSERT_EQ(p.r + p.g + p.b, 0) << "at " << x << "," << y << (withPointer ? " with pointer" : "");
            }
    }
}

TEST(Compositor, WindowsShowTheirContentAtTheirFrame) {
    Scene s = laptopScene(Appearance::darkAqua);
    auto red = std::make_shared<FlatContent>(RGBA::hex(0xD02020));
    SceneWindow w = testing_support::titledWindow(7, {300, 300, 400, 200}, "Kestrune Settings", red);
    w.isKey = true;
    s.windows.push_back(w);
    Compositor c;
    auto f = c.compose(s);
    // One call to compose is expected to render the content once.
    EXPECT_EQ(red->renders, 1);
    base::Bitmap screen = toRGBA(screenImage(*f, false));
    // This point is 200 points across and 100 down in the content. The lighter cells end at y 76,
    // so it shows the plain background, whose red is 208 and whose green is 32; the limits leave
    // some room around both.
    RGB inside = pixelAt(screen, *f, 500, 300 + kTitleBarHeight + 100);
    EXPECT_GT(inside.r, 180);
    EXPECT_LT(inside.g, 60);
    RGB titleBar = pixelAt(screen, *f, 200 + 300, 300 + 5);
    EXPECT_LT(titleBar.r, 100) << "the title bar is not content";

    // The window alone: its pixels at the asked size, transparent beyond the rounded corners.
    auto alone = captureWindow(*f, 7, 200, 100);
    // The window is 400 × 200 points and is asked for at 200 × 100 pixels, so this capture also
    // goes through scaling.
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->width, 200);
    EXPECT_EQ(alone->height, 100);
    EXPECT_EQ(alone->alphaInfo, base::AlphaInfo::premultipliedLast);
    EXPECT_EQ(alone->row(0)[3], 0);
    // Row 60, column 100 is halfway across and low enough to be below the title bar, in the red
    // content.
    const std::uint8_t* mid = alone->row(60) + 4 * 100;
    EXPECT_GT(mid[0], 180);
    EXPECT_EQ(mid[3], 255);
    // A number that belongs to no window in the frame gives an empty result.
    EXPECT_FALSE(captureWindow(*f, 9999, 10, 10));
}

TEST(Compositor, DisplayRegionCaptureScalesToTheOutputSize) {
    Scene s = laptopScene(Appearance::darkAqua);
    s.pointer = base::Point{1000, 400};
    Compositor c;
    auto f = c.compose(s);
    // The region is in points and the output size in pixels: 1512 × 37 at scale 2 is exactly 3024
    // × 74, so no resampling is needed and the bytes can be compared.
    auto strip = captureDisplay(*f, base::Rect{0, 0, 1512, 37}, 3024, 74, false);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->width, 3024);
    EXPECT_EQ(strip->height, 74);
    base::Bitmap screen = toRGBA(screenImage(*f, false));
    EXPECT_EQ(0, std::memcmp(strip->row(10), screen.row(10), 3024 * 4)) << "same pixels at the native scale";

    // With and without the pointer.
    auto bare = captureDisplay(*f, base::Rect{990, 390, 20, 20}, 40, 40, false);
    // The region runs from 990 to 1010 across and 390 to 410 down, which puts the pointer's
    // position in its middle.
    auto cursor = captureDisplay(*f, base::Rect{990, 390, 20, 20}, 40, 40, true);
    ASSERT_TRUE(bare && cursor);
    EXPECT_NE(bare->data, cursor->data);
    // Two requests that must give nothing: a region starting at x 2000 on a display 1512 points
    // wide, and an output with a width of 0.
    EXPECT_FALSE(captureDisplay(*f, base::Rect{2000, 0, 10, 10}, 10, 10, false));
    EXPECT_FALSE(captureDisplay(*f, std::nullopt, 0, 10, false));
}

// A window's capture at its own size is its picture reordered from the compositor's B, G, R, A
// to R, G, B, A, every pixel of every row, whatever the width.
TEST(Compositor, WindowCaptureAtItsOwnSizeReordersEveryPixel) {
    // The widths lie on, just below and just above multiples of 4 and 8, so code handling several
    // pixels at a time also meets rows with pixels left over.
    for (int width : {1, 3, 4, 5, 8, 9, 17}) {
        base::Bitmap picture;
        picture.width = width;
        picture.height = 3;
        // Rows are packed without padding, which is why the two data vectors can be compared in
        // size and walked with the same index.
        picture.bytesPerRow = 4 * width;
        picture.alphaInfo = base::AlphaInfo::premultipliedFirst;
        picture.littleEndian32 = true;
        // The values rise by 7 and wrap at 256. The largest picture has 204 bytes, so no value
        // repeats within a picture and a byte taken from a wrong place is noticed.
        for (int i = 0; i < 4 * width * 3; ++i) picture.data.push_back(static_cast<std::uint8_t>(7 * i + 1));
        Frame frame;
        // The layer's frame is half the picture's pixel size, as at scale 2: 17 × 3 pixels stand
        // for 8.5 × 1.5 points. The frame is filled by hand, without a Compositor.
        frame.windows[42] = std::make_shared<Layer>(Layer{{0, 0, width / 2.0, 1.5}, picture});
        auto shot = captureWindow(frame, 42, width, 3);
        ASSERT_TRUE(shot) << width;
        EXPECT_EQ(shot->alphaInfo, base::AlphaInfo::premultipliedLast);
        ASSERT_EQ(shot->data.size(), picture.data.size()) << width;
        for (std::size_t p = 0; p < picture.data.size(); p += 4) {
            const std::uint8_t* from = &picture.data[p];
            const std::uint8_t* to = &shot->data[p];
            // The first pixel, stored as 1, 8, 15, 22, must come out as 15, 8, 1, 22. The bytes
            // are widened to int so that a failure prints numbers and not characters.
            ASSERT_EQ((std::array<int, 4>{to[0], to[1], to[2], to[3]}), (std::array<int, 4>{from[2], from[1], from[0], from[3]}))
                << "width " << width << ", pixel " << p / 4;
        }
    }
}

TEST(Layout, MenuRowsAndAlertButtonsAreWhereTheyAreDrawn) {
    SceneMenu menu;
    // Only 112 points remain to the right of this origin, so a wider menu has to be moved left to
    // keep its 4-point margin.
    menu.origin = {1400, 37};
    menu.items = {row("Kestrune", "", false), separator(), row("Show Hidden Items"), row("Settings…", ","),
                  row("Quit Kestrune", "q")};
    MenuLayout layout = layoutMenu(menu, {1512, 982});
    EXPECT_LE(layout.frame.maxX(), 1512 - 4) << "kept on the display";
    // Separators get a row too, so a row's index is also its item's index. The two hit tests below
    // depend on that.
    EXPECT_EQ(layout.rows.size(), 5u);
    EXPECT_EQ(menuItemAt(menu, layout, layout.rows[4].center()), 4u);
    EXPECT_EQ(menuItemAt(menu, layout, layout.rows[1].center()), std::nullopt) << "separators are not items";
    // U+2318 is the Command sign. Letters are shown in upper case, while a comma stays as it is.
    EXPECT_EQ(keyEquivalentLabel("q"), "\u2318Q");
    EXPECT_EQ(keyEquivalentLabel(","), "\u2318,");

    SceneAlert alert = alertOf("Couldn’t change the login item", "The operation couldn’t be completed.", {"OK", "Cancel"});
    AlertLayout a = layoutAlert(alert, {1512, 982});
    // ASSERT rather than EXPECT, because the next lines index both buttons.
    ASSERT_EQ(a.buttons.size(), 2u);
    EXPECT_GT(a.buttons[0].x(), a.buttons[1].x()) << "the default button is rightmost";
    EXPECT_EQ(alertButtonAt(a, a.buttons[1].center()), 1u);
    // 756 is half of the display's 1512 points.
    EXPECT_NEAR(a.frame.midX(), 756, 1);
}

// The display's image contract over the toolkit's drawing: aspect-fit and centred in the box,
// templates and drawings in the tint, bitmaps in their own colours, a placeholder outline for
// symbols the font lacks, and the generated icon for an application icon without a bitmap.
TEST(Paint, DrawImageFitsTintsAndStandsInForWhatItCannotDraw) {
    constexpr int kW = 40, kH = 20;
    const RGBA tint = RGBA::hex(0xFF0000);
    // Draws one image into a transparent 40 × 20 bitmap and returns it as R, G, B, A. The context
    // and surface are released before the pixels are read.
    auto drawn = [&](const base::Image& image) {
        base::Bitmap out = cairoBitmap(kW, kH);
        cairo_surface_t* s = surfaceFor(out);
        cairo_t* cr = cairo_create(s);
        drawImage(cr, image, {0, 0, kW, kH}, tint);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        return toRGBA(out);
    };
    auto at = [](const base::Bitmap& rgba, int x, int y) {
        const std::uint8_t* p = rgba.row(y) + 4 * x;
        return std::tuple(int(p[0]), int(p[1]), int(p[2]), int(p[3]));
    };
    // A green square against a red tint, so the centre pixel tells whether the bitmap kept its own
    // colour or was tinted. Fitted to a height of 20, it covers x 10 to 30.
    base::Image plain = base::Image::fromBitmap(testing_support::opaqueRGBA(4, 4, 0, 255, 0), {4, 4});
    base::Image templated = plain;
    templated.isTemplate = true;
    base::Image drawing = testing_support::discDrawing(10);

    struct Case { const char* what; base::Image image; std::tuple<int, int, int, int> centre; };
    const Case cases[] = {
        {"bitmap", plain, {0, 255, 0, 255}},
        {"template bitmap", templated, {255, 0, 0, 255}},
        {"drawing", drawing, {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        base::Bitmap out = drawn(c.image);
        EXPECT_EQ(at(out, 20, 10), c.centre) << c.what;
        // Column 3 lies left of the fitted square. An image stretched to the full width of 40
        // would cover it.
        EXPECT_EQ(std::get<3>(at(out, 3, 10)), 0) << c.what << ": fitted to the box's height, not stretched";
    }

    base::Image unknown;
    unknown.kind = base::ImageKind::symbol;
    unknown.size = {40, 20};
    unknown.symbol = base::SymbolInfo{"no.such.symbol", 15, base::FontWeight::regular};
    base::Bitmap placeholder = drawn(unknown);
    EXPECT_EQ(std::get<3>(at(placeholder, 20, 10)), 0) << "an outline, empty inside";
    // 15% of the height of 20 is 3, so row 3 should hold the outline's upper edge.
    EXPECT_GT(std::get<3>(at(placeholder, 20, 3)), 128) << "its top edge, 15% in";

    // An application icon with an identifier and a name but no bitmap, which leads to the
    // generated icon.
    base::Image bare;
    bare.kind = base::ImageKind::appIcon;
    bare.bundleIdentifier = "com.example.cloudy";
    bare.accessibilityDescription = "Cloudy";
    base::Bitmap icon = drawn(bare);
    base::Bitmap expected = cairoBitmap(kW, kH);
    cairo_surface_t* s = surfaceFor(expected);
    cairo_t* cr = cairo_create(s);
    // The largest square in a 40 × 20 box has sides of 20 and, when centred, starts at x 10.
    ui::drawGeneratedAppIcon(cr, "com.example.cloudy", "Cloudy", {10, 0, 20, 20});
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    // Without this check two blank pictures would pass the comparison below.
    EXPECT_EQ(std::get<3>(at(icon, 20, 4)), 255);
    EXPECT_EQ(icon.data, toRGBA(expected).data) << "the generated icon, centred";
}

// A shadow drawn only around what will be painted over it gives the pixels of the whole shadow
// with the same thing painted over: at the edges, in the rounded corners, and where the shape
// does not start on a whole pixel.
TEST(Paint, AShadowLeftOutUnderAnOpaqueShapeChangesNoPixel) {
    struct Case { const char* what; base::Rect shape; double radius, blur, offsetY, scale; };
    const Case cases[] = {
        {"whole points at scale 2", {30, 24, 120, 80}, 10, 14, 4, 2},
        {"a shape a third of a pixel off", {30.3, 24.7, 119.5, 80.2}, 7, 22, 8, 2},
        {"square corners at scale 1", {20, 20, 90, 60}, 0, 6, 2, 1},
        {"scale 1.5", {25.25, 18.5, 101, 77}, 8, 10, 3, 1.5},
        {"a shape too small to have an inside", {60, 60, 3, 3}, 4, 6, 2, 2},
    };
    // Draws a background, a shadow and then the shape. The two variants differ only in whether the
    // shadow is told which part will be covered.
    auto drawn = [](const Case& c, bool aroundOnly) {
        base::Bitmap out = cairoBitmap(400, 320);
        cairo_surface_t* s = surfaceFor(out);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0.4, 0.6, 0.8);
        cairo_paint(cr);
        // The scale is set after the background is painted, and from here on the case's rectangles
        // are in points.
        cairo_scale(cr, c.scale, c.scale);
        std::optional<base::Rect> covered;
        // Left empty for the reference variant, so the shadow is drawn whole.
        if (aroundOnly) covered = opaqueInterior(c.shape, c.radius);
        dropShadow(cr, c.shape, c.radius, c.blur, c.offsetY, 0.45, covered);
        // The opaque shape has to come after the shadow: it covers the area the shadow left out,
        // which would otherwise show the background.
        roundedRect(cr, c.shape, c.radius);
        cairo_set_source_rgb(cr, 0.9, 0.2, 0.1);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        return out;
    };
    for (const auto& c : cases) EXPECT_EQ(drawn(c, true).data, drawn(c, false).data) << c.what;
}

TEST(Paint, CopyingIntoTheClipGivesWhatPaintingWithSourceGives) {
    // A source of 40 × 30 distinct translucent and opaque pixels, onto a 100 × 80 target.
    base::Bitmap source = cairoBitmap(40, 30);
    // The pattern repeats after 251 bytes, which is not a multiple of the 4-byte pixel, so
    // neighbouring pixels and rows differ.
    for (std::size_t i = 0; i < source.data.size(); ++i) source.data[i] = static_cast<std::uint8_t>(i * 7 % 251);
    // Cairo's premultiplied format needs each colour byte to be no larger than its alpha. Bytes
    // 248 to 251 start as 230, 237, 244 and 0, so the three colours are lowered to 0.
    for (std::size_t i = 3; i < source.data.size(); i += 4)
        for (int c = 1; c <= 3; ++c) source.data[i - c] = std::min(source.data[i - c], source.data[i]);
    struct Case {
        const char* what;
        std::vector<base::Rect> clip;  // device pixels; none: the whole target
        int dx, dy;
        bool copies;
    };
    const Case cases[] = {
        {"no clip, the source inside", {}, 10, 20, true},
        {"two rectangles across the source's edges", {{0, 0, 30, 30}, {50, 40, 50, 40}}, 20, 25, true},
        {"the source partly off the target", {{0, 0, 100, 80}}, -15, 60, true},
        {"the clip beside the source: transparent", {{70, 0, 30, 80}}, 0, 0, true},
        {"a clip off the target", {{90, 70, 40, 40}}, 70, 60, true},
        {"a clip at half pixels", {{10.5, 10, 20, 20}}, 0, 0, false},
    };
    // A patterned background with bytes from 104 to 200, built anew on each call, so pixels that
    // should have stayed untouched can be recognised.
    auto target = [] {
        base::Bitmap out = cairoBitmap(100, 80);
        for (std::size_t i = 0; i < out.data.size(); ++i) out.data[i] = static_cast<std::uint8_t>(200 - i % 97);
        return out;
    };
    auto paint = [&](const Case& c, bool copy) {
        base::Bitmap out = target();
        cairo_surface_t* s = surfaceFor(out);
        cairo_t* cr = cairo_create(s);
        for (const auto& r : c.clip) cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        // Clipping to an empty path would shut out all drawing, so a case without rectangles skips
        // the clip.
        if (!c.clip.empty()) cairo_clip(cr);
        bool copied = copy && copyIntoClip(cr, source.data.data(), source.width, source.height, source.bytesPerRow, c.dx, c.dy);
        if (!copy) {
            cairo_surface_t* from = surfaceFor(source);
            // SOURCE replaces what is there instead of blending. Inside the clip but outside the
            // source, the target therefore becomes transparent, and the direct copy has to do the
            // same.
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(cr, from, c.dx, c.dy);
            cairo_paint(cr);
            cairo_surface_destroy(from);
        }
        cairo_destroy(cr);
        // The flush finishes any pending drawing into the bitmap's memory before the bitmap is
        // returned.
        cairo_surface_flush(s);
        cairo_surface_destroy(s);
        return std::pair{copied, out};
    };
    for (const auto& c : cases) {
        auto [copied, out] = paint(c, true);
        EXPECT_EQ(copied, c.copies) << c.what;
        // When the copy is declined, the target must be exactly as it was, so that a caller can
        // still paint in the ordinary way.
        EXPECT_EQ(out.data, c.copies ? paint(c, false).second.data : target().data) << c.what;
    }
}

TEST(Paint, ShadingThroughAMaskGivesWhatCairoGives) {
    // A mask of every value, 64 × 4, over translucent and opaque pixels of every kind.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, 64, 4);
    // Cairo asks for a flush before its pixels are written directly and a mark_dirty afterwards.
    // Rows are found through the stride, which may be larger than the width.
    cairo_surface_flush(mask);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x)
            cairo_image_surface_get_data(mask)[y * cairo_image_surface_get_stride(mask) + x] =
                static_cast<std::uint8_t>(y * 64 + x);
    cairo_surface_mark_dirty(mask);
    struct Case {
        const char* what;
        RGBA colour;
        std::vector<base::Rect> clip;  // device pixels; none: the whole target
        int dx, dy;
        bool shades;
    };
    const Case cases[] = {
        {"a window's shadow", RGBA{0, 0, 0, 0.3}, {}, 3, 5, true},
        {"a key window's, clipped around an inside", RGBA{0, 0, 0, 0.45}, {{0, 0, 100, 6}, {0, 6, 20, 10}}, 10, 4, true},
        {"a menu's, partly off the target", RGBA{0, 0, 0, 0.35}, {}, 70, 14, true},
        {"a coloured translucent shade", RGBA{0.2, 0.6, 0.9, 0.5}, {{5, 0, 60, 16}}, 0, 1, true},
        {"an opaque shade", RGBA{0.1, 0.1, 0.1, 1}, {}, 20, 10, true},
        {"a clip at half pixels", RGBA{0, 0, 0, 0.3}, {{2.5, 0, 30, 10}}, 0, 0, false},
    };
    auto target = [] {
        base::Bitmap out = cairoBitmap(100, 16);
        for (std::size_t i = 0; i < out.data.size(); i += 4) {
            // Every third pixel is opaque and the others take varied alphas; pixel 1, at i = 4,
            // gets 52.
            std::uint8_t a = i / 4 % 3 == 0 ? 255 : static_cast<std::uint8_t>(i * 13 % 256);
            // The remainder by alpha + 1 keeps each colour at or below its alpha: pixel 1 gets 10,
            // 28 and 46 under an alpha of 52. An alpha of 0 divides by 1 and gives 0.
            for (int c = 0; c < 3; ++c) out.data[i + c] = static_cast<std::uint8_t>((i * 29 + 71 * c) % (a + 1u));
            out.data[i + 3] = a;
        }
        return out;
    };
    auto shade = [&](const Case& c, bool ours) {
        base::Bitmap out = target();
        cairo_surface_t* s = surfaceFor(out);
        cairo_t* cr = cairo_create(s);
        for (const auto& r : c.clip) cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        if (!c.clip.empty()) cairo_clip(cr);
        // The direct route is tried only for “ours”; the reference leaves the flag false and draws
        // below.
        bool shaded = ours && shadeIntoClip(cr, mask, c.dx, c.dy, c.colour);
        if (!ours) {
            setColour(cr, c.colour);
            // Cairo blends the colour over the target, weighted by the mask's alpha at each pixel.
            // This is the result the direct route must match to the byte.
            cairo_mask_surface(cr, mask, c.dx, c.dy);
        }
        cairo_destroy(cr);
        cairo_surface_flush(s);
        cairo_surface_destroy(s);
        return std::pair{shaded, out};
    };
    for (const auto& c : cases) {
        auto [shaded, out] = shade(c, true);
        EXPECT_EQ(shaded, c.shades) << c.what;
        // A declined shade must leave the target unchanged, as with the copy above.
        EXPECT_TRUE(out.data == (c.shades ? shade(c, false).second.data : target().data)) << c.what;
    }
    // Released only here, since both routes use the same mask in all cases.
    cairo_surface_destroy(mask);
}

// Renders the representative scene to PNG for a person to look at
// (build/debug/display-dark.png and display-light.png).
TEST(Compositor, RendersARepresentativeScene) {
    for (Appearance a : {Appearance::darkAqua, Appearance::aqua}) {
        Scene s = laptopScene(a);
        SceneWindow panel;
        panel.windowNumber = 50;
        panel.frame = {1040, 43, 460, 240};
        panel.level = 101;
        panel.appearance = a;
        panel.effect = platform::VisualEffect{6, true, true, 12, true, 0.5, 0.6};
        panel.backgroundClear = true;
        // The fill is fully transparent, so the panel's own background and effect show between the
        // lighter cells.
        panel.content = std::make_shared<FlatContent>(RGBA{0, 0, 0, 0});
        // This window is put together by hand, so its content is given the size of the frame here.
        panel.content->setFrameSize(panel.frame.size);
        SceneWindow settings = testing_support::titledWindow(
            51, {260, 160, 520, 588}, "Kestrune Settings",
            std::make_shared<FlatContent>(a == Appearance::darkAqua ? RGBA::hex(0x262628) : RGBA::hex(0xF2F2F2)));
        settings.appearance = a;
        s.windows = {settings, panel};
        s.menu = menuAt({1180, 37},
                        {row("Kestrune", "", false), separator(), row("Show Hidden Items"), separator(),
                         row("Only Hidden Items in Picker", "", true, true), row("Arrange Menu Bar Items…"),
                         row("Settings…", ","), separator(), row("Launch at Login", "", false), separator(),
                         row("About Kestrune"), row("Quit Kestrune", "q")},
                        2);
        s.alert = alertOf("Kestrune needs Accessibility access",
                          "Grant access in System Settings › Privacy & Security › Accessibility, then reopen "
                          "the picker.",
                          {"Open System Settings", "Later"});
        s.alert->icon = ui::generatedAppIcon("com.example.kestrune", "Kestrune");
        s.tooltip = SceneTooltip{{1250, 18}, "Kestrune — click to reach hidden menu bar items (⌃⌥⌘T)"};
        s.pointer = base::Point{1252, 18};
        // Index 10 is the program's own item, the one with the strip icon.
        s.statusItems[10].highlighted = true;
        Compositor c;
        auto f = c.compose(s);
        std::string path = outputPath(a == Appearance::darkAqua ? "display-dark.png" : "display-light.png");
        EXPECT_TRUE(base::savePNG(path, screenImage(*f, true)));
        auto back = base::readPNG(path, {4096, 64u << 20});  // room for one 3024 × 1964 screenshot
        ASSERT_TRUE(back);
        // Twice the display's 1512 × 982 points. Reading the file back shows that it is a whole
        // PNG; how the picture looks is left to the person viewing it.
        EXPECT_EQ(back->width, 3024);
        EXPECT_EQ(back->height, 1964);
    }
}

