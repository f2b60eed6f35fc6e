/*
 * Builds Cairo paths for shapes and Pango layouts for text, and paints both in a given colour. The
 * path functions only append to the context's current path, so a caller can fill, stroke or clip
 * the result, while fill and drawText do the painting themselves. Both text drawing and layout
 * creation go through setUpLayout, which fixes the font and rendering options before the text is
 * set. Nothing here saves or restores the Cairo state, so the source colour stays changed after a
 * draw.
 */
#include "ui/Paint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/TextMeasure.h"
#include "ui/View.h"

namespace ui::paint {

void setColour(cairo_t* cr, RGBA c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

namespace {

// The share of a corner's radius, measured from the corner, where the one cubic of a quarter
// circle puts its control points.
constexpr double kCircularHandle = 0.4477;

// A rounded rectangle whose corners each start `reachX` and `reachY` from the corner along the
// sides and are one cubic with control points `handleX` and `handleY` from the corner.
void cornerPath(cairo_t* cr, base::Rect r, double reachX, double reachY, double handleX, double handleY) {
    // Goes clockwise from the top side. Callers keep each reach within half the side, otherwise
    // the straight parts would run backwards.
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    cairo_new_sub_path(cr);
    cairo_move_to(cr, x0 + reachX, y0);
    cairo_line_to(cr, x1 - reachX, y0);
    // Both control points lie on the sides themselves, so the curve leaves one side and meets the
    // next without a kink.
    cairo_curve_to(cr, x1 - handleX, y0, x1, y0 + handleY, x1, y0 + reachY);
    cairo_line_to(cr, x1, y1 - reachY);
    cairo_curve_to(cr, x1, y1 - handleY, x1 - handleX, y1, x1 - reachX, y1);
    cairo_line_to(cr, x0 + reachX, y1);
    cairo_curve_to(cr, x0 + handleX, y1, x0, y1 - handleY, x0, y1 - reachY);
    cairo_line_to(cr, x0, y0 + reachY);
    cairo_curve_to(cr, x0, y0 + handleY, x0 + handleX, y0, x0 + reachX, y0);
    cairo_close_path(cr);
}

void rectanglePath(cairo_t* cr, base::Rect r) {
    cairo_new_sub_path(cr);
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
}

}  // namespace

// Continuous corners: the curve starts further from the corner and bends more gently than a
// circular arc, approximated by one cubic per corner.
void roundedRect(cairo_t* cr, base::Rect r, double radius, bool continuous) {
    // For a 100 by 40 rectangle maxR is 20, so a radius of 30 becomes 20. A negative radius
    // becomes 0 and gives plain corners.
    double maxR = std::min(r.width(), r.height()) / 2;
    radius = std::max(0.0, std::min(radius, maxR));
    if (radius <= 0) return rectanglePath(cr, r);
    // A continuous radius of 10 starts its curve 12.8 from the corner with handles at 4.608. The
    // second limit stops the longer reach of neighbouring corners from overlapping.
    double reach = continuous ? std::min(radius * 1.28, maxR) : radius;      // where the curve starts
    double handle = continuous ? reach * 0.36 : radius * kCircularHandle;  // control point from the corner
    cornerPath(cr, r, reach, reach, handle, handle);
}

void roundedRect(cairo_t* cr, base::Rect r, double radiusX, double radiusY) {
    // Each axis is limited separately, so corners may be elliptical. A zero or negative radius on
    // either axis gives a plain rectangle.
    radiusX = std::min(radiusX, r.width() / 2);
    radiusY = std::min(radiusY, r.height() / 2);
    if (radiusX <= 0 || radiusY <= 0) return rectanglePath(cr, r);
    cornerPath(cr, r, radiusX, radiusY, radiusX * kCircularHandle, radiusY * kCircularHandle);
}

void shapePath(cairo_t* cr, const Shape& shape, base::Rect r) {
    switch (shape.kind) {
        case Shape::Kind::rectangle:
            cairo_new_sub_path(cr);
            cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
            break;
        case Shape::Kind::roundedRectangle:
            roundedRect(cr, r, shape.cornerRadius, shape.continuousCorners);
            break;
        case Shape::Kind::capsule:
            roundedRect(cr, r, std::min(r.width(), r.height()) / 2, false);
            break;
        case Shape::Kind::circle: {
            double d = std::min(r.width(), r.height());
            // Without a new sub-path, cairo_arc would draw a line from the current point to the
            // start of the circle.
            cairo_new_sub_path(cr);
            cairo_arc(cr, r.midX(), r.midY(), d / 2, 0, 2 * M_PI);
            break;
        }
    }
}

void fill(cairo_t* cr, const Shape& shape, base::Rect r, RGBA c) {
    // Returns before touching the context, so its path and source stay as they were.
    if (c.a <= 0 || r.isEmpty()) return;
    // Drops any path left on the context, which would otherwise be filled too.
    cairo_new_path(cr);
    shapePath(cr, shape, r);
    setColour(cr, c);
    cairo_fill(cr);
}

PangoWeight pangoWeight(base::FontWeight w) {
    switch (w) {
        case base::FontWeight::ultraLight: return PANGO_WEIGHT_ULTRALIGHT;
        case base::FontWeight::thin: return PANGO_WEIGHT_THIN;
        case base::FontWeight::light: return PANGO_WEIGHT_LIGHT;
        case base::FontWeight::regular: return PANGO_WEIGHT_NORMAL;
        case base::FontWeight::medium: return PANGO_WEIGHT_MEDIUM;
        case base::FontWeight::semibold: return PANGO_WEIGHT_SEMIBOLD;
        case base::FontWeight::bold: return PANGO_WEIGHT_BOLD;
        // Pango's names differ here: its HEAVY is the weight above ULTRABOLD, so heavy and black
        // keep their order.
        case base::FontWeight::heavy: return PANGO_WEIGHT_ULTRABOLD;
        case base::FontWeight::black: return PANGO_WEIGHT_HEAVY;
    }
    return PANGO_WEIGHT_NORMAL;
}

namespace {

// Unhinted metrics, so that text measures the same at every backing scale.
void configure(PangoContext* context) {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    // Pango copies the options, so they can be destroyed straight after.
    pango_cairo_context_set_font_options(context, o);
    cairo_font_options_destroy(o);
}

}  // namespace

std::string fontName(const Font& font) {
    // Only the system style carries its size: 12.5 gives "system 12.5", and 13 gives "system 13"
    // because %g drops trailing zeros.
    if (font.style != "system") return font.style;
    char buf[32];
    std::snprintf(buf, sizeof buf, "system %g", font.size);
    return buf;
}

PangoFontDescription* fontDescription(const Font& font) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kSystemFontFamily);
    pango_font_description_set_weight(desc, pangoWeight(font.weight));
    // An absolute size is in device units rather than points, so the font resolution doesn't scale
    // it. Size 13 is passed as 13 times PANGO_SCALE. The caller frees the description.
    pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
    return desc;
}

void setUpLayout(PangoLayout* layout, const Font& font) {
    configure(pango_layout_get_context(layout));
    // A layout doesn't notice changes made to its context, so it must be told to discard what it
    // computed from the old options.
    pango_layout_context_changed(layout);
    PangoFontDescription* desc = fontDescription(font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
}

PangoLayout* textLayout(cairo_t* cr, const std::string& text, const Font& font,
                        std::optional<double> width, std::optional<int> lines) {
    // The caller owns the returned layout and must release it with g_object_unref.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    setUpLayout(layout, font);
    pango_layout_set_text(layout, text.c_str(), -1);
    if (width) {
        // Pango reads a width of -1 as unlimited, so negative widths are raised to 0.
        pango_layout_set_width(layout, static_cast<int>(std::max(0.0, *width) * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    if (lines && *lines > 0) {
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        // A negative height counts lines per paragraph, where a positive one would be a distance:
        // 2 lines is passed as -2.
        pango_layout_set_height(layout, -*lines);
        // With no width nothing wraps, but a newline would still start another line; single
        // paragraph mode prevents that when one line is wanted.
        if (!width) pango_layout_set_single_paragraph_mode(layout, *lines == 1);
    }
    return layout;
}

base::Size measureText(const std::string& text, const Font& font, std::optional<double> width,
                       std::optional<int> lines) {
    return measuredTextSize(text, font, width, lines);
}

void drawText(cairo_t* cr, const std::string& text, const Font& font, base::Rect r, RGBA colour,
              std::optional<int> lines, bool centred) {
    if (text.empty() || colour.a <= 0) return;
    // A little room over the measured width, so rounding never wraps a line the layout kept.
    PangoLayout* layout = textLayout(cr, text, font, r.width() + 0.5, lines);
    // Centring is relative to the layout's width, which textLayout has set from the rectangle.
    if (centred) pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    setColour(cr, colour);
    // Pango puts the layout's top left corner, not its baseline, at the current point. The
    // rectangle's height isn't used, so longer text runs past its bottom edge.
    cairo_move_to(cr, r.x(), r.y());
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

}  // namespace ui::paint
