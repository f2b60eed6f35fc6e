/*
 * Turns symbol names into glyphs of an icon font and paints images of each kind with cairo. A
 * symbol name goes through materialGlyphName(), which picks the first candidate glyph that the
 * font really has; facts() supplies that answer and the glyph's ink box from a per-thread cache.
 * Sizes and positions are then scaled from that one measurement at 100 pixels, so symbolSize() and
 * drawSymbol() agree with each other. renderImage() is the common entry for painting: it chooses
 * between symbols, vector drawings, bitmaps and generated application icons.
 */
#include "ui/Symbols.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/Bitmaps.h"

namespace ui {

namespace {

// measure() compares this string exactly with the family Pango reports, so it must match the
// font's own family name.
constexpr const char* kIconFamily = "Material Icons";
// The font's glyphs sit in a 24-unit square with 2 units of margin; at this many font pixels
// per symbol point the live area comes out about as tall as a system symbol of that size.
constexpr double kFontSizePerPoint = 1.15;

// Symbol names the program uses, each with Material Icons glyphs that resemble it, best first
// (later ones are for fonts that lack the newer glyphs).
const std::vector<std::pair<const char*, std::vector<const char*>>>& symbolTable() {
    // Built on the first call and then shared by all threads, which only read it.
    static const std::vector<std::pair<const char*, std::vector<const char*>>> table = {
        // Item icons and their fallbacks.
        {"menubar.rectangle", {"web_asset", "tab"}},
        {"wifi", {"wifi"}},
        {"battery.100percent", {"battery_full"}},
        {"clock", {"schedule", "access_time"}},
        {"switch.2", {"toggle_on", "tune"}},
        {"magnifyingglass", {"search"}},
        {"keyboard", {"keyboard"}},
        {"clock.arrow.circlepath", {"history", "restore"}},
        {"speaker.wave.2", {"volume_up"}},
        {"moon", {"dark_mode", "nightlight_round", "brightness_2"}},
        {"airplayvideo", {"airplay"}},
        {"sun.max", {"light_mode", "wb_sunny"}},
        {"play.circle", {"play_circle_outline", "play_circle_filled"}},
        {"dot.radiowaves.left.and.right", {"wifi_tethering", "bluetooth"}},
        {"square.and.arrow.up", {"ios_share", "share"}},
        {"person.crop.circle", {"account_circle"}},
        {"record.circle", {"radio_button_checked", "fiber_manual_record"}},
        {"accessibility", {"accessibility"}},
        {"light.max", {"brightness_high", "brightness_7"}},
        {"squares.leading.rectangle", {"view_sidebar", "view_quilt"}},
        {"network.badge.shield.half.filled", {"vpn_lock", "vpn_key"}},
        {"rectangle.on.rectangle", {"filter_none", "content_copy"}},
        {"display", {"desktop_windows", "monitor"}},
        {"mic.circle", {"mic_none", "mic"}},
        {"bluetooth", {"bluetooth"}},
        // Picker, order editor and settings.
        {"photo.badge.exclamationmark", {"broken_image", "image_not_supported"}},
        {"checkmark.circle", {"check_circle_outline"}},
        {"checkmark.circle.fill", {"check_circle"}},
        {"exclamationmark.triangle.fill", {"warning"}},
        {"exclamationmark.triangle", {"warning_amber", "warning"}},
        {"hourglass", {"hourglass_empty", "hourglass_bottom"}},
        {"gearshape", {"settings"}},
        {"gearshape.fill", {"settings"}},
        {"gear", {"settings"}},
        {"line.3.horizontal", {"menu", "drag_handle"}},
        {"arrow.left.arrow.right", {"swap_horiz"}},
        // Common ones that views reach for.
        {"checkmark", {"check"}},
        {"xmark", {"close"}},
        {"xmark.circle.fill", {"cancel"}},
        {"plus", {"add"}},
        {"minus", {"remove"}},
        {"ellipsis", {"more_horiz"}},
        {"chevron.right", {"chevron_right"}},
        {"chevron.down", {"expand_more"}},
        {"arrow.clockwise", {"refresh"}},
        {"info.circle", {"info_outline", "info"}},
        {"questionmark.circle", {"help_outline"}},
        {"power", {"power_settings_new"}},
        {"lock", {"lock"}},
        {"bell", {"notifications_none", "notifications"}},
        {"eye", {"visibility"}},
        {"eye.slash", {"visibility_off"}},
        {"photo", {"image", "photo"}},
        {"app", {"crop_square"}},
        {"square.grid.2x2", {"apps", "grid_view"}},
        {"bolt", {"bolt", "flash_on"}},
        {"mic", {"mic"}},
        {"speaker.slash", {"volume_off"}},
    };
    return table;
}

// Keeps names that could not be a glyph name from being shaped and cached at all: "alarm_on"
// passes, while "wifi.slash" fails on its dot. Empty and one-character names fail too, since a
// single letter would otherwise shape to one glyph and look like a match.
bool looksLikeGlyphName(const std::string& name) {
    if (name.size() < 2) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::islower(c) || std::isdigit(c) || c == '_';
    });
}

// The caller must destroy the returned options. Hinting is off so that outlines scale evenly,
// which lets a measurement at 100 pixels hold for other sizes.
cairo_font_options_t* fontOptions() {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    return o;
}

// The glyph's name is set as ordinary text, and the font's ligatures replace the whole word with
// one icon. The caller must unref the returned layout.
PangoLayout* glyphLayout(cairo_t* cr, const std::string& glyph, double fontPixels) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* o = fontOptions();
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), o);
    cairo_font_options_destroy(o);
    // Needed because the context's font options changed after the layout was created.
    pango_layout_context_changed(layout);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kIconFamily);
    pango_font_description_set_absolute_size(desc, fontPixels * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, glyph.c_str(), -1);
    return layout;
}

// What shaping a glyph name gives at a reference size of 100 font pixels.
struct GlyphFacts {
    bool exists = false;
    double inkX = 0, inkY = 0, inkW = 0, inkH = 0;  // relative to the layout origin, at 100 px
};

GlyphFacts measure(const std::string& glyph) {
    constexpr double kReference = 100;
    GlyphFacts facts;
    // The single pixel is never painted; a cairo context is needed to create the layout, and a
    // context needs a surface.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    PangoLayout* layout = glyphLayout(cr, glyph, kReference);
    int glyphs = 0;
    bool ours = true;
    // The line belongs to the layout, so it is not released here and must not be used after the
    // layout is gone.
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    // A name the font knows gives one run with one glyph. A name it lacks stays a row of separate
    // letters, so the glyphs are counted over all runs.
    for (GSList* r = line ? line->runs : nullptr; r; r = r->next) {
        auto* run = static_cast<PangoGlyphItem*>(r->data);
        glyphs += run->glyphs->num_glyphs;
        PangoFontDescription* used = pango_font_describe(run->item->analysis.font);
        const char* family = pango_font_description_get_family(used);
        // Pango silently substitutes another font when the wanted family is missing. The family of
        // the font really used shows this, and the glyph then counts as absent.
        if (!family || std::string(family) != kIconFamily) ours = false;
        // The family string is owned by this description, so it can only be freed after the
        // comparison.
        pango_font_description_free(used);
        // Pango sets this flag on a glyph that stands for a character no font could supply,
        // usually drawn as a box.
        for (int i = 0; i < run->glyphs->num_glyphs; ++i)
            if (run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) ours = false;
    }
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    // A glyph without ink is rejected as well, because it would give a symbol of zero size.
    facts.exists = ours && glyphs == 1 && ink.width > 0 && ink.height > 0;
    // Extents come in Pango units, and dividing by PANGO_SCALE turns them into pixels at the
    // reference size.
    facts.inkX = double(ink.x) / PANGO_SCALE;
    facts.inkY = double(ink.y) / PANGO_SCALE;
    facts.inkW = double(ink.width) / PANGO_SCALE;
    facts.inkH = double(ink.height) / PANGO_SCALE;
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return facts;
}

// Font facts only (the same for every process on the machine), cached per thread because
// pango's font maps are per thread.
const GlyphFacts& facts(const std::string& glyph) {
    thread_local std::unordered_map<std::string, GlyphFacts> cache;
    auto it = cache.find(glyph);
    // Failed lookups are cached too, so a thread that has asked for a glyph does not notice a font
    // installed later. The returned reference stays valid as the cache grows, since an
    // unordered_map does not move its elements when it rehashes.
    if (it == cache.end()) it = cache.emplace(glyph, measure(glyph)).first;
    return it->second;
}

// How much the strokes are thickened, as a fraction of the point size.
double emboldening(base::FontWeight weight) {
    // The stroke is centred on the outline, so half of it falls outside. Bold at 16 points gives a
    // stroke of 1.12, which grows the shape by 0.56 on each side.
    switch (weight) {
        case base::FontWeight::medium: return 0.03;
        case base::FontWeight::semibold: return 0.05;
        case base::FontWeight::bold: return 0.07;
        case base::FontWeight::heavy: return 0.09;
        case base::FontWeight::black: return 0.11;
        // Regular and the lighter weights look the same, as a stroke can add thickness but not
        // take it away.
        default: return 0;
    }
}

}  // namespace

// The table is searched first, and a name it does not list may still be used directly as a glyph
// name. An empty result means that nothing can be drawn for this symbol.
std::optional<std::string> materialGlyphName(const std::string& symbolName) {
    for (const auto& [name, glyphs] : symbolTable()) {
        if (symbolName != name) continue;
        for (const char* g : glyphs)
            if (facts(g).exists) return std::string(g);
        // A listed symbol whose candidates are all absent ends here, without being tried as a
        // glyph name itself.
        return std::nullopt;
    }
    if (looksLikeGlyphName(symbolName) && facts(symbolName).exists) return symbolName;
    return std::nullopt;
}

bool symbolExists(const std::string& name) { return materialGlyphName(name).has_value(); }

// The size of the ink, not of the font's square, rounded up to whole points. Ink of 80 by 60 at
// the reference size gives a factor of 0.23 at 20 points, so 18.4 by 13.8 becomes 19 by 14.
// Unknown symbols and sizes of zero or less give an empty size. The stroke added for heavier
// weights is not included.
base::Size symbolSize(const std::string& name, double pointSize) {
    auto glyph = materialGlyphName(name);
    if (!glyph || pointSize <= 0) return {};
    const GlyphFacts& f = facts(*glyph);
    double k = pointSize * kFontSizePerPoint / 100;
    return {std::ceil(f.inkW * k), std::ceil(f.inkH * k)};
}

// The box only says where the centre goes: the glyph is neither scaled nor clipped to it, and its
// size comes from pointSize alone. Callers that want it to fit must choose pointSize accordingly,
// as renderImage() does.
void drawSymbol(cairo_t* cr, const std::string& name, base::Rect box, double pointSize,
                base::FontWeight weight, RGBA colour) {
    auto glyph = materialGlyphName(name);
    if (!glyph || pointSize <= 0) return;
    const GlyphFacts& f = facts(*glyph);
    double fontPixels = pointSize * kFontSizePerPoint;
    double k = fontPixels / 100;
    cairo_save(cr);
    PangoLayout* layout = glyphLayout(cr, *glyph, fontPixels);
    // Centre the glyph's ink (not its em box) in the box.
    double x = box.midX() - (f.inkX + f.inkW / 2) * k;
    // The ink offsets are measured from the layout's top left corner, which is where the layout is
    // put. With the box's middle at 10, ink starting at 20 and 60 tall, and a factor of 0.23, the
    // layout starts at 10 - 50 * 0.23 = -1.5.
    double y = box.midY() - (f.inkY + f.inkH / 2) * k;
    cairo_move_to(cr, x, y);
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
    // Taking the outline as a path, rather than showing the text, allows the same shape to be both
    // filled and stroked.
    pango_cairo_layout_path(cr, layout);
    double stroke = emboldening(weight) * pointSize;
    if (stroke > 0) {
        // A plain cairo_fill would clear the path and leave nothing for the stroke below.
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, stroke);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
    g_object_unref(layout);
    cairo_restore(cr);
}

// The result is in pixels, scale times the symbol's size in points. A symbol of 19 by 14 at scale
// 1.5 needs 28.5 by 21 and gets a bitmap of 29 by 21, rounded up so that no part of a pixel is
// lost. An unknown symbol or a scale of zero or less gives a bitmap of 0 by 0.
base::Bitmap renderSymbol(const std::string& name, double pointSize, base::FontWeight weight,
                          double scale, RGBA colour) {
    base::Size size = symbolSize(name, pointSize);
    if (size.width <= 0 || size.height <= 0 || scale <= 0) return cairoBitmap(0, 0);
    base::Bitmap out = cairoBitmap(static_cast<int>(std::ceil(size.width * scale)),
                                   static_cast<int>(std::ceil(size.height * scale)));
    cairo_surface_t* s = surfaceOnBitmap(out);
    if (!s) return out;
    cairo_t* cr = cairo_create(s);
    // From here on drawing is in points, so the box passed to drawSymbol() is the unscaled size.
    cairo_scale(cr, scale, scale);
    drawSymbol(cr, name, {0, 0, size.width, size.height}, pointSize, weight, colour);
    cairo_destroy(cr);
    // Makes cairo finish any pending drawing before the bitmap's pixels are used without it.
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    return out;
}

// No pixels are made here: the image carries the name, point size and weight, and renderImage()
// draws the glyph from them at whatever size it is given. For an unknown symbol the image stays as
// constructed by default.
base::Image symbolImage(const std::string& name, double pointSize, base::FontWeight weight) {
    base::Image image;
    if (!symbolExists(name)) return image;
    image.kind = base::ImageKind::symbol;
    image.size = symbolSize(name, pointSize);
    image.isTemplate = true;
    image.symbol = base::SymbolInfo{name, pointSize, weight};
    return image;
}

namespace {

void roundedRectPath(cairo_t* cr, base::Rect r, double rx, double ry) {
    // Each radius is limited on its own, so a wide, low rectangle can end up with elliptical
    // corners. If either is zero or less, the corners are square.
    rx = std::min(rx, r.width() / 2);
    ry = std::min(ry, r.height() / 2);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    cairo_new_sub_path(cr);
    // With y pointing down, the corners run clockwise from the bottom right: bottom left, top
    // left, top right. cairo_arc joins each arc to the end of the previous one, which draws the
    // straight sides.
    for (int corner = 0; corner < 4; ++corner) {
        double cx = (corner == 0 || corner == 3) ? r.maxX() - rx : r.minX() + rx;
        double cy = (corner < 2) ? r.maxY() - ry : r.minY() + ry;
        // A unit circle under this scale becomes an ellipse with radii rx and ry. The path keeps
        // its points after the restore, while a later stroke uses the old scale and so keeps an
        // even width.
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        // Each corner covers a quarter turn; corner 1, at the bottom left, goes from 90 to 180
        // degrees.
        cairo_arc(cr, 0, 0, 1, corner * M_PI / 2, (corner + 1) * M_PI / 2);
        cairo_restore(cr);
    }
    cairo_close_path(cr);
}

void drawDrawing(cairo_t* cr, const base::Drawing& drawing, base::Rect rect, RGBA colour) {
    // Both sides are divisors in the scale below.
    if (drawing.size.width <= 0 || drawing.size.height <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, rect.x(), rect.y());
    // Line widths are scaled too: a drawing 18 wide and high shown at 36 by 36 turns a line of 1.5
    // into 3. If the proportions differ, the drawing is stretched to fill the rectangle.
    cairo_scale(cr, rect.width() / drawing.size.width, rect.height() / drawing.size.height);
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
    for (const auto& op : drawing.ops) {
        // Each operation starts clean, so neither the caller's path nor an earlier operation's is
        // painted again.
        cairo_new_path(cr);
        cairo_set_line_width(cr, op.lineWidth);
        cairo_set_line_cap(cr, op.roundCaps ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, op.roundJoins ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
        switch (op.kind) {
            case base::DrawingOp::Kind::strokeRoundedRect:
                roundedRectPath(cr, op.rect, op.radiusX, op.radiusY);
                cairo_stroke(cr);
                break;
            case base::DrawingOp::Kind::fillEllipse:
                // The scale is undone before the fill, so only the ellipse's path is affected and
                // later operations see the drawing's own coordinates.
                cairo_save(cr);
                cairo_translate(cr, op.rect.midX(), op.rect.midY());
                cairo_scale(cr, op.rect.width() / 2, op.rect.height() / 2);
                cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
                cairo_restore(cr);
                cairo_fill(cr);
                break;
            case base::DrawingOp::Kind::strokePolyline:
                // The line is left open, so its ends show the chosen caps. With no points, or just
                // one, nothing is painted.
                for (std::size_t i = 0; i < op.points.size(); ++i) {
                    if (i == 0) cairo_move_to(cr, op.points[i].x, op.points[i].y);
                    else cairo_line_to(cr, op.points[i].x, op.points[i].y);
                }
                cairo_stroke(cr);
                break;
        }
    }
    cairo_restore(cr);
}

void drawBitmap(cairo_t* cr, const base::Bitmap& bitmap, base::Rect rect, std::optional<RGBA> tint) {
    cairo_surface_t* s = surfaceFromBitmap(bitmap);
    if (!s) return;
    cairo_save(cr);
    // Keeps the smoothed edges of a scaled bitmap from spilling outside the rectangle. The clip is
    // set before the transform, while coordinates are still the caller's.
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(cr);
    cairo_translate(cr, rect.x(), rect.y());
    // Maps bitmap pixels to the rectangle: a bitmap 64 pixels wide in a rectangle of 32 is scaled
    // by 0.5. Width and height are scaled separately, so the bitmap fills the rectangle even if
    // its proportions differ.
    cairo_scale(cr, rect.width() / bitmap.width, rect.height() / bitmap.height);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
    cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
    if (tint) {
        cairo_set_source_rgba(cr, tint->r, tint->g, tint->b, tint->a);
        // Only the bitmap's alpha is used here; its own colours are replaced by the tint.
        cairo_mask(cr, p);
    } else {
        cairo_set_source(cr, p);
        cairo_paint(cr);
    }
    cairo_pattern_destroy(p);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

// An icon for an application that brought none: a rounded square in a colour taken from the
// bundle identifier, with the initial of its last component.
void drawGeneratedAppIcon(cairo_t* cr, const std::string& bundleID, base::Rect rect) {
    // A simple hash that wraps at 32 bits. It depends on nothing but the bytes, so an application
    // keeps its colour between runs, which std::hash would not promise.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : bundleID) hash = (hash ^ c) * 16777619u;
    // The remainder lies between 0 and 359, which keeps the hue below 1. A hash of 12800 gives 100
    // after the shift and a hue of about 0.278.
    double hue = ((hash >> 7) % 360) / 360.0;
    auto hsv = [](double h, double s, double v) {
        // The whole part of h * 6 picks one of six colour sectors and f is the position within it.
        // A hue of 0.278 falls in sector 1 with f about 0.667; with s 0.45 and v 0.98 that gives
        // about (0.69, 0.98, 0.54), a light green.
        double i = std::floor(h * 6), f = h * 6 - i, p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
        switch (static_cast<int>(i) % 6) {
            case 0: return RGBA{v, t, p, 1};
            case 1: return RGBA{q, v, p, 1};
            case 2: return RGBA{p, v, t, 1};
            case 3: return RGBA{p, q, v, 1};
            case 4: return RGBA{t, p, v, 1};
            default: return RGBA{v, p, q, 1};
        }
    };
    // The icon is the largest square that fits, centred. In a rectangle of 40 by 20 it is 20 wide
    // and starts 10 from the left; the margin of 6 percent then leaves a body of 17.6.
    double side = std::min(rect.width(), rect.height());
    base::Rect box{rect.midX() - side / 2, rect.midY() - side / 2, side, side};
    base::Rect body = box.insetBy(side * 0.06, side * 0.06);
    // Both ends share the hue, with the top paler and brighter than the bottom.
    RGBA top = hsv(hue, 0.45, 0.98), bottom = hsv(hue, 0.75, 0.82);
    cairo_save(cr);
    roundedRectPath(cr, body, body.width() * 0.225, body.height() * 0.225);
    // The gradient runs over the body's height, so the full range of colour shows at any icon
    // size.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, body.minY(), 0, body.maxY());
    cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(g, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // "org.example.notes" gives "notes" and the letter N. An identifier without a dot is used
    // whole, and one that is empty or ends in a dot gives a question mark.
    std::string last = bundleID.substr(bundleID.rfind('.') == std::string::npos ? 0 : bundleID.rfind('.') + 1);
    std::string initial = last.empty() ? "?" : std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(last[0]))));
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string("Inter Semi-Bold");
    pango_font_description_set_absolute_size(desc, body.height() * 0.55 * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, initial.c_str(), -1);
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    // Centres the letter's visible ink, since the logical box includes room for ascenders and
    // descenders and would set it off centre. The extents are in Pango units, hence the division.
    cairo_move_to(cr, body.midX() - (ink.x + ink.width / 2.0) / PANGO_SCALE,
                  body.midY() - (ink.y + ink.height / 2.0) / PANGO_SCALE);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

}  // namespace

// Paints the image into the rectangle according to its kind. Content that is absent paints
// nothing, except for an application icon, which gets a generated one.
void renderImage(cairo_t* cr, const base::Image& image, base::Rect rect, std::optional<RGBA> tint) {
    if (rect.isEmpty()) return;
    // Symbols, drawings and template bitmaps have no colour of their own here and come out black
    // without a tint.
    RGBA ink = tint.value_or(RGBA{0, 0, 0, 1});
    switch (image.kind) {
        case base::ImageKind::empty:
            return;
        case base::ImageKind::symbol: {
            if (!image.symbol) return;
            const auto& info = *image.symbol;
            base::Size natural = symbolSize(info.name, info.pointSize > 0 ? info.pointSize : 13);
            double pointSize = info.pointSize > 0 ? info.pointSize : 13;
            // Fits the symbol inside the rectangle with its proportions kept: a natural size of 19
            // by 14 in 38 by 38 allows factors of 2 and about 2.7, so 20 points become 40. An
            // unknown symbol has a natural size of zero; the check avoids dividing by it, and
            // drawSymbol() then draws nothing.
            if (natural.width > 0 && natural.height > 0)
                pointSize *= std::min(rect.width() / natural.width, rect.height() / natural.height);
            drawSymbol(cr, info.name, rect, pointSize, info.weight, ink);
            return;
        }
        case base::ImageKind::drawn:
            if (image.drawing) drawDrawing(cr, *image.drawing, rect, ink);
            return;
        case base::ImageKind::bitmap:
            // A template is always painted in one colour, while another bitmap keeps its own
            // colours unless a tint is given.
            if (image.bitmap) drawBitmap(cr, *image.bitmap, rect, image.isTemplate || tint ? std::optional<RGBA>(ink) : std::nullopt);
            return;
        case base::ImageKind::appIcon:
            // Here the template flag is not consulted, so only an explicit tint recolours the
            // icon. The generated icon takes no tint at all.
            if (image.bitmap && image.bitmap->width > 0) drawBitmap(cr, *image.bitmap, rect, tint);
            else drawGeneratedAppIcon(cr, image.bundleIdentifier, rect);
            return;
    }
}

}  // namespace ui
