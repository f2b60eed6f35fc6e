/*
 * Checks that an icon name is resolved to the right file and drawn at the requested size. Themes
 * writes a small tree of icon themes into a temporary folder, and each test points an IconLookup
 * at it and looks at pixels of the returned bitmap. Because the icons have distinct colours, a
 * pixel shows which file won, and so which step of the search found it. Lookups return either a
 * bitmap or an error text, so the tests check for success before they read the bitmap.
 */
#include "sni/IconLookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/SessionBus.h"

namespace {

namespace fs = std::filesystem;

// A base folder of themes: "Test" inherits "Parent", which inherits hicolor. Each icon is one
// colour, so that the pixels say which file was drawn.
struct Themes {
    testsupport::TemporaryFolder folder;
    // Initialised from folder, which therefore has to be declared before it.
    std::string base = folder.path() + "/icons";

    // Writes the theme's index file. All three size sections are always written, but Directories
    // names the ones the theme really uses: Parent lists only 48x48/apps. An empty inherits leaves
    // the Inherits line out.
    void theme(const std::string& name, const std::string& inherits, const std::string& directories) {
        fs::create_directories(base + "/" + name);
        std::ofstream(base + "/" + name + "/index.theme")
            << "[Icon Theme]\nName=" << name << "\n"
            << (inherits.empty() ? "" : "Inherits=" + inherits + "\n") << "Directories=" << directories << "\n"
            << "\n[16x16/apps]\nSize=16\nType=Fixed\n"
            << "\n[48x48/apps]\nSize=48\nType=Fixed\n"
            << "\n[scalable/apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n";
    }
    // Saves a square of one opaque colour, creating the folders on the way. It returns void
    // because ASSERT_TRUE leaves the function with a plain return; a failure ends this helper, not
    // the test that called it.
    static void png(const std::string& path, int side, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        fs::create_directories(fs::path(path).parent_path());
        auto bitmap = base::Bitmap::rgba(side, side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                std::uint8_t* p = bitmap.row(y) + x * 4;
                p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
            }
        ASSERT_TRUE(base::savePNG(path, bitmap).ok()) << path;
    }

    Themes() {
        theme("Test", "Parent", "16x16/apps,scalable/apps");
        theme("Parent", "hicolor", "48x48/apps");
        theme("hicolor", "", "16x16/apps,48x48/apps,scalable/apps");
        png(base + "/Test/16x16/apps/red.png", 16, 255, 0, 0);
        // The same name in blue, so a search that reached hicolor before the theme itself would
        // give the wrong colour.
        png(base + "/hicolor/16x16/apps/red.png", 16, 0, 0, 255);  // hidden by Test's own
        png(base + "/Parent/48x48/apps/green.png", 48, 0, 255, 0);
        png(base + "/hicolor/48x48/apps/yellow.png", 48, 255, 255, 0);
        // A thin vertical stripe at x 7.75 to 8.25 of 16: two columns, 31 and 32, at 64 pixels.
        fs::create_directories(base + "/Test/scalable/apps");
        std::ofstream(base + "/Test/scalable/apps/stripe.svg")
            << "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
               "<rect x='7.75' y='0' width='0.5' height='16' fill='#0000ff'/></svg>";
        // This file and the next lie outside the themes' base folder, so a search by name through
        // the themes cannot find them.
        png(folder.path() + "/app-icons/own.png", 22, 255, 0, 255);
        png(folder.path() + "/absolute.png", 32, 0, 255, 255);
    }
};

// Straight R, G, B, A of the pixel at (x, y).
std::vector<int> pixel(const base::Bitmap& b, int x, int y) {
    std::uint8_t c[4];
    // For an opaque pixel the premultiplied and the straight values are the same, and the tests
    // compare clear pixels by alpha alone.
    base::premultipliedRGBA(b, b.row(y) + x * 4, c);
    return {c[0], c[1], c[2], c[3]};
}

TEST(IconLookup, FindsNamesThroughTheThemeWhatItInheritsAndHicolor) {
    Themes t;
    sni::IconLookup icons({"Test", {t.base}});
    EXPECT_EQ(icons.themeName(), "Test");
    struct Case {
        const char* what;
        const char* name;
        int pixels, scale;
        std::vector<int> colour;
    };
    // Green exists only at 48 pixels, so asking for 22 has to shrink it. Size and scale multiply:
    // 16 at scale 2 must give a bitmap 32 pixels wide and high.
    const Case cases[] = {
        {"the theme's own, before hicolor's", "red", 16, 1, {255, 0, 0, 255}},
        {"from the theme it inherits", "green", 48, 1, {0, 255, 0, 255}},
        {"from hicolor at the end", "yellow", 48, 1, {255, 255, 0, 255}},
        {"scaled to the size asked for", "green", 22, 1, {0, 255, 0, 255}},
        {"at twice the pixels on a scaled screen", "red", 16, 2, {255, 0, 0, 255}},
        {"named with its extension", "red.png", 16, 1, {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        auto b = icons.lookup(c.name, c.pixels, c.scale);
        ASSERT_TRUE(b) << c.what << ": " << b.error();
        EXPECT_EQ(b->width, c.pixels * c.scale) << c.what;
        EXPECT_EQ(b->height, c.pixels * c.scale) << c.what;
        // The centre is sampled because scaling could blend the colour at the edges.
        EXPECT_EQ(pixel(*b, b->width / 2, b->height / 2), c.colour) << c.what;
    }
    auto missing = icons.lookup("no-such-icon", 16);
    ASSERT_FALSE(missing);
    // The error has to name the icon that was not found.
    EXPECT_NE(missing.error().find("no-such-icon"), std::string::npos);
}

TEST(IconLookup, DrawsSvgAtTheSizeAskedFor) {
    Themes t;
    sni::IconLookup icons({"Test", {t.base}});
    EXPECT_NE(icons.path("stripe", 64).find("stripe.svg"), std::string::npos);
    auto b = icons.lookup("stripe", 64);
    ASSERT_TRUE(b) << b.error();
    // Stops the test if the width is wrong, since the columns checked below are only meaningful at
    // 64 pixels: 7.75 × 4 = 31 is where the stripe starts, and 0.5 × 4 = 2 is its width.
    ASSERT_EQ(b->width, 64);
    // Drawn at 64, the stripe is two sharp columns; a 16-pixel image scaled up would smear it.
    EXPECT_EQ(pixel(*b, 30, 10)[3], 0);
    EXPECT_EQ(pixel(*b, 31, 10), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(*b, 32, 10), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(*b, 33, 10)[3], 0);
}

TEST(IconLookup, SearchesTheItemsOwnFolderAndTakesAbsolutePaths) {
    Themes t;
    sni::IconLookup icons({"Test", {t.base}});
    std::string own = t.folder.path() + "/app-icons";
    // First without the extra folder, to prove that the second lookup succeeds because of it and
    // not through the themes.
    EXPECT_FALSE(icons.lookup("own", 22));
    auto found = icons.lookup("own", 22, 1, own);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(pixel(*found, 11, 11), (std::vector<int>{255, 0, 255, 255}));

    // An absolute path skips the search by name, but the image is still scaled, here from 32
    // pixels to 16.
    auto absolute = icons.lookup(t.folder.path() + "/absolute.png", 16);
    ASSERT_TRUE(absolute) << absolute.error();
    EXPECT_EQ(absolute->width, 16);
    EXPECT_EQ(pixel(*absolute, 8, 8), (std::vector<int>{0, 255, 255, 255}));
    // A missing file, a folder and a device must all give an error. The device matters most:
    // /dev/zero has no end, so reading it through like a normal file would never finish.
    for (std::string bad : {t.folder.path() + "/none.png", t.folder.path(), std::string("/dev/zero")})
        EXPECT_FALSE(icons.lookup(bad, 16)) << bad;
}

}  // namespace
