// Text sizes measured once and remembered: the same answers as a fresh pango layout gives,
// and one measurement per distinct text, font, width and line limit.
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include "ui/Nodes.h"
#include "ui/TextMeasure.h"

namespace {

// What a layout made from scratch says, as every measurement cost before sizes were kept.
base::Size freshLayoutSize(const std::string& text, const ui::Font& font, std::optional<double> width,
                           std::optional<int> lines) {
    // A layout needs a cairo context, but nothing is drawn on it, so a surface of one pixel is
    // enough.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = ui::paint::textLayout(cr, text, font, width, lines);
    PangoRectangle ink, logical;
    // Extents come in pango units, PANGO_SCALE to a point. Dividing as doubles keeps the
    // fractions, which whole-pixel extents would round away. Only the logical rectangle is used,
    // since it covers line height and spacing and not just the ink.
    pango_layout_get_extents(layout, &ink, &logical);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
}

}  // namespace

TEST(TextMeasure, AgreesWithAFreshLayout) {
    const std::string longText =
        "Showing app icons. Allow Screen Recording to see the real menu bar icons (the app relaunches once granted).";
    struct Case {
        const char* what;
        std::string text;
        ui::Font font;
        std::optional<double> width;
        std::optional<int> lines;
    };
    // An empty width means no wrapping limit and an empty line count means no line limit. The
    // cases mix the two, because either one changes the layout of the same text.
    const Case cases[] = {
        {"one word", "Cloudy", ui::Font::caption2(), std::nullopt, std::nullopt},
        {"bold", "Kestrune", ui::Font::headline(), std::nullopt, std::nullopt},
        {"wrapped", longText, ui::Font::caption(), 300.0, std::nullopt},
        {"wrapped narrower", longText, ui::Font::caption(), 120.0, std::nullopt},
        {"one line, truncated", longText, ui::Font::caption2(), 80.0, 1},
        {"one line, no width", longText, ui::Font::body(), std::nullopt, 1},
        {"two lines", longText, ui::Font::callout(), 150.0, 2},
        {"accents", "Océan Météo", ui::Font::system(12, base::FontWeight::semibold), std::nullopt, std::nullopt},
        {"empty", "", ui::Font::body(), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The reference is measured apart from the remembered sizes, and the comparison below is
        // exact, with no tolerance.
        base::Size fresh = freshLayoutSize(c.text, c.font, c.width, c.lines);
        // Twice: the second answer comes from what the first remembered.
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(ui::measuredTextSize(c.text, c.font, c.width, c.lines), fresh) << c.what << ", round " << round;
    }
}

TEST(TextMeasure, MeasuresEachDistinctTextOnce) {
    const ui::Font font = ui::Font::caption2();
    // Puts the first entry in place before counting. The count is then taken as a starting value,
    // so sizes remembered by earlier tests in the same process don't matter.
    ui::measuredTextSize("Battery Buddy", font, std::nullopt, 1);
    const std::size_t known = ui::textMeasureCacheSize();
    struct Case {
        const char* what;
        std::string text;
        ui::Font font;
        std::optional<double> width;
        std::size_t added;
    };
    // The cases build on each other and must stay in this order: the last one adds nothing only
    // because "another width" has already stored 60.0, and a width 1e-9 larger counts as the same.
    const Case cases[] = {
        {"the same again", "Battery Buddy", font, std::nullopt, 0},
        {"another width", "Battery Buddy", font, 60.0, 1},
        {"another font", "Battery Buddy", ui::Font::body(), std::nullopt, 1},
        {"another text", "Screen Notes", font, std::nullopt, 1},
        {"a width equal to the point", "Battery Buddy", font, 60.0 + 1e-9, 0},
    };
    std::size_t expected = known;
    for (const auto& c : cases) {
        ui::measuredTextSize(c.text, c.font, c.width, 1);
        // The expected total is carried along, so each case is checked for what it alone adds.
        // With three additions, the final count is known + 3.
        expected += c.added;
        EXPECT_EQ(ui::textMeasureCacheSize(), expected) << c.what;
    }
}
