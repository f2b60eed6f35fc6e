/*
 * Turns symbol names, vector drawings, bitmaps and app icons into cairo output. A symbol name is
 * first resolved to an icon-font glyph that the font can really draw; the glyph's ink box,
 * measured once at 100 font pixels and cached per thread, then gives both the layout size and the
 * position of the glyph at other sizes. Symbol images carry just a name, size and weight, and are
 * drawn when renderImage meets them, which picks the drawing routine by image kind. App icons
 * without a bitmap get a coloured square with an initial, its hue hashed from the identifier so
 * that it stays the same between runs.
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

#include "base/Unicode.h"
#include "ui/Bitmaps.h"
#include "ui/Paint.h"

namespace ui {

namespace {

// Also compared with the family pango really used, so it must match the font's own family name
// exactly.
constexpr const char* kIconFamily = "Material Icons";
// The font's glyphs sit in a 24-unit square with 2 units of margin; at this many font pixels
// per symbol point the live area comes out about as tall as a system symbol of that size.
constexpr double kFontSizePerPoint = 1.15;

// Symbol names the program uses, each with Material Icons glyphs that resemble it, best first
// (later ones are for fonts that lack the newer glyphs).
const std::vector<std::pair<const char*, std::vector<const char*>>>& symbolTable() {
    // Built on the first call, which the language makes thread-safe, and read-only afterwards.
    // materialGlyphName stops at the first entry whose key matches, so a second entry with the
    // same key would never be reached.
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
        {"rectangle.3.group", {"view_week", "view_column"}},
        {"photo", {"image", "photo"}},
        {"app", {"crop_square"}},
        {"square.grid.2x2", {"apps", "grid_view"}},
        {"bolt", {"bolt", "flash_on"}},
        {"mic", {"mic"}},
        {"speaker.slash", {"volume_off"}},
    };
    return table;
}

// Lets "wifi_off" through but not "sun.max", whose dot rules it out. A single character is refused
// because it shapes to one glyph without any ligature, so the one-glyph test in measure could not
// tell it from an icon.
bool looksLikeGlyphName(const std::string& name) {
    if (name.size() < 2) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::islower(c) || std::isdigit(c) || c == '_';
    });
}

// With hinting off, outlines and metrics grow in proportion to the font size, which is what allows
// facts taken at 100 pixels to be scaled to other sizes. The caller destroys the result.
cairo_font_options_t* fontOptions() {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    return o;
}

// Measuring and drawing both lay out glyphs here, so that the measured ink box fits what is drawn.
// The caller unrefs the layout.
PangoLayout* glyphLayout(cairo_t* cr, const std::string& glyph, double fontPixels) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* o = fontOptions();
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), o);
    cairo_font_options_destroy(o);
    // The layout does not notice changes made directly to its context; it has to be told, or it
    // could keep using the earlier font options.
    pango_layout_context_changed(layout);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kIconFamily);
    // An absolute size is in device units rather than points, so the font map's resolution has no
    // influence on the glyph's size.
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

// The icon font turns a whole glyph name into one glyph by ligature. Shaping the name and looking
// at the outcome therefore shows whether the installed font has the icon. The 1 by 1 surface just
// provides a cairo context; nothing is drawn on it.
GlyphFacts measure(const std::string& glyph) {
    constexpr double kReference = 100;
    GlyphFacts facts;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    PangoLayout* layout = glyphLayout(cr, glyph, kReference);
    int glyphs = 0;
    bool ours = true;
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    for (GSList* r = line ? line->runs : nullptr; r; r = r->next) {
        auto* run = static_cast<PangoGlyphItem*>(r->data);
        glyphs += run->glyphs->num_glyphs;
        PangoFontDescription* used = pango_font_describe(run->item->analysis.font);
        const char* family = pango_font_description_get_family(used);
        // Pango silently substitutes another font when the family is missing or lacks a character,
        // so the family has to be read back from each run.
        if (!family || std::string(family) != kIconFamily) ours = false;
        pango_font_description_free(used);
        for (int i = 0; i < run->glyphs->num_glyphs; ++i)
            if (run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) ours = false;
    }
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    // Without a ligature for the name, "wifi" would come out as four letters and fail the count of
    // one. The ink test turns away a glyph that is blank.
    facts.exists = ours && glyphs == 1 && ink.width > 0 && ink.height > 0;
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
    // Failures are cached too, so a thread that has once missed a glyph will not find it later,
    // even if the font changes. The returned reference stays valid while the cache grows, because
    // unordered_map does not move its elements on a rehash.
    if (it == cache.end()) it = cache.emplace(glyph, measure(glyph)).first;
    return it->second;
}

// How much the strokes are thickened, as a fraction of the point size.
double emboldening(base::FontWeight weight) {
    // Bold at 20 points gives a stroke of 0.07 * 20 = 1.4, half of it falling outside the outline.
    // Weights not listed give 0, and drawSymbol then fills without stroking.
    switch (weight) {
        case base::FontWeight::medium: return 0.03;
        case base::FontWeight::semibold: return 0.05;
        case base::FontWeight::bold: return 0.07;
        case base::FontWeight::heavy: return 0.09;
        case base::FontWeight::black: return 0.11;
        default: return 0;
    }
}

}  // namespace

// Gives the glyph to draw for a symbol name, or nothing. For "clock" it tries "schedule" first and
// then "access_time", and returns the first one the font has.
std::optional<std::string> materialGlyphName(const std::string& symbolName) {
    for (const auto& [name, glyphs] : symbolTable()) {
        if (symbolName != name) continue;
        for (const char* g : glyphs)
            if (facts(g).exists) return std::string(g);
        // A name in the table is settled by the table alone; it is not tried as a glyph name
        // afterwards.
        return std::nullopt;
    }
    // Names outside the table may be glyph names themselves, such as "settings".
    if (looksLikeGlyphName(symbolName) && facts(symbolName).exists) return symbolName;
    return std::nullopt;
}

bool symbolExists(const std::string& name) { return materialGlyphName(name).has_value(); }

base::Size symbolSize(const std::string& name, double pointSize) {
    auto glyph = materialGlyphName(name);
    if (!glyph || pointSize <= 0) return {};
    const GlyphFacts& f = facts(*glyph);
    double k = pointSize * kFontSizePerPoint / 100;
    return {std::ceil(f.inkW * k), std::ceil(f.inkH * k)};
}

// The box sets just the position: the glyph's size comes from `pointSize`, and nothing is scaled
// or clipped to the box. Callers that want a fit work out the point size first, as renderImage
// does.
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
    // The ink offsets count from the layout's top left corner, which is also where cairo's current
    // point puts the layout. With inkX 12, inkW 75, k 0.1495 and a box centre at 8, the layout
    // starts at 8 - 49.5 * 0.1495, about 0.6.
    double y = box.midY() - (f.inkY + f.inkH / 2) * k;
    cairo_move_to(cr, x, y);
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
    // Taken as a path rather than shown as text, so that the same outline can be filled and then
    // stroked.
    pango_cairo_layout_path(cr, layout);
    double stroke = emboldening(weight) * pointSize;
    if (stroke > 0) {
        // A plain fill would consume the path and leave nothing for the stroke.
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

// An unknown name or a size or scale that is not positive gives a 0 by 0 bitmap. Pixel sizes round
// up, so 11 points at scale 1.5 take 17 pixels, not 16.
base::Bitmap renderSymbol(const std::string& name, double pointSize, base::FontWeight weight,
                          double scale, RGBA colour) {
    base::Size size = symbolSize(name, pointSize);
    if (size.width <= 0 || size.height <= 0 || scale <= 0) return cairoBitmap(0, 0);
    base::Bitmap out = cairoBitmap(static_cast<int>(std::ceil(size.width * scale)),
                                   static_cast<int>(std::ceil(size.height * scale)));
    cairo_surface_t* s = surfaceOnBitmap(out);
    if (!s) return out;
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    drawSymbol(cr, name, {0, 0, size.width, size.height}, pointSize, weight, colour);
    cairo_destroy(cr);
    // Pending drawing has to reach the pixels before the bitmap is read without going through
    // cairo.
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    return out;
}

// Holds no pixels, just what renderImage needs to draw the symbol at its final size. An unknown
// name gives the default image, which SymbolImages tests for with isEmpty().
base::Image symbolImage(const std::string& name, double pointSize, base::FontWeight weight) {
    base::Image image;
    if (!symbolExists(name)) return image;
    image.kind = base::ImageKind::symbol;
    image.size = symbolSize(name, pointSize);
    image.isTemplate = true;
    image.symbol = base::SymbolInfo{name, pointSize, weight};
    return image;
}

void drawDrawing(cairo_t* cr, const base::Drawing& drawing, base::Rect rect, RGBA colour) {
    if (drawing.size.width <= 0 || drawing.size.height <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, rect.x(), rect.y());
    // The axes scale separately, so a rectangle of other proportions stretches the drawing. Line
    // widths scale as well: a width of 1 in a 20 by 20 drawing becomes 2 in a 40 by 40 rectangle.
    cairo_scale(cr, rect.width() / drawing.size.width, rect.height() / drawing.size.height);
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
    for (const auto& op : drawing.ops) {
        // The path is not part of what cairo_save keeps, so leftovers would otherwise join this
        // shape.
        cairo_new_path(cr);
        cairo_set_line_width(cr, op.lineWidth);
        cairo_set_line_cap(cr, op.roundCaps ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, op.roundJoins ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
        switch (op.kind) {
            case base::DrawingOp::Kind::strokeRoundedRect:
                paint::roundedRect(cr, op.rect, op.radiusX, op.radiusY);
                cairo_stroke(cr);
                break;
            case base::DrawingOp::Kind::fillEllipse:
                // A unit circle is stretched to the ellipse, by 5 and 3 for a 10 by 6 rectangle.
                // Restoring before the fill brings back the drawing's scale while the path stays,
                // since cairo stores its points already transformed.
                cairo_save(cr);
                cairo_translate(cr, op.rect.midX(), op.rect.midY());
                cairo_scale(cr, op.rect.width() / 2, op.rect.height() / 2);
                cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
                cairo_restore(cr);
                cairo_fill(cr);
                break;
            case base::DrawingOp::Kind::strokePolyline:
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

// Stretches the bitmap to fill the rectangle exactly; keeping the proportions is up to the caller.
void drawBitmap(cairo_t* cr, const base::Bitmap& bitmap, base::Rect rect, std::optional<RGBA> tint) {
    cairo_surface_t* s = surfaceFromBitmap(bitmap);
    if (!s) return;
    cairo_save(cr);
    // Set before the translation and scaling because the rectangle is in the caller's units. The
    // clip also cuts off what smoothing would spread past the edges.
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(cr);
    cairo_translate(cr, rect.x(), rect.y());
    cairo_scale(cr, rect.width() / bitmap.width, rect.height() / bitmap.height);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
    cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
    // A tint uses the bitmap's alpha as a stencil and ignores its colours.
    if (tint) {
        cairo_set_source_rgba(cr, tint->r, tint->g, tint->b, tint->a);
        cairo_mask(cr, p);
    } else {
        cairo_set_source(cr, p);
        cairo_paint(cr);
    }
    cairo_pattern_destroy(p);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

namespace {

// The 32-bit FNV-1a hash, relying on unsigned wrap-around. Unlike std::hash it is the same with
// every standard library; changing it would recolour the generated icons.
std::uint32_t fnv1a(const std::string& s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// Takes a hue in degrees, zero or more, wrapped at 360, with `s` and `v` from 0 to 1. For 90,
// 0.55, 0.95: c = 0.5225, hp = 1.5, x = 0.26125, m = 0.4275, giving about (0.69, 0.95, 0.43).
RGBA fromHSV(double h, double s, double v) {
    double c = v * s, hp = std::fmod(h, 360.0) / 60.0, x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (hp < 1) { r = c; g = x; }
    else if (hp < 2) { r = x; g = c; }
    else if (hp < 3) { g = c; b = x; }
    else if (hp < 4) { g = x; b = c; }
    else if (hp < 5) { r = x; b = c; }
    else { r = c; b = x; }
    double m = v - c;
    return {r + m, g + m, b + m, 1};
}

// The first character of the name, upper-cased where ASCII.
std::string initialOf(const std::string& name) {
    // Works on code points rather than bytes, so a non-ASCII first letter is not cut in the
    // middle.
    auto cps = base::codePoints(name);
    if (cps.empty()) return "?";
    char32_t c = cps.front();
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    return base::fromCodePoints({c});
}

// The last component of a bundle identifier ("Cloudy" of "com.example.Cloudy").
std::string lastComponent(const std::string& bundleIdentifier) {
    // Without a dot the whole identifier is returned; with a dot at the end the result is empty,
    // and the icon then shows "?".
    std::size_t dot = bundleIdentifier.rfind('.');
    return dot == std::string::npos ? bundleIdentifier : bundleIdentifier.substr(dot + 1);
}

}  // namespace

void drawGeneratedAppIcon(cairo_t* cr, const std::string& bundleIdentifier, const std::string& name, base::Rect box) {
    double points = std::min(box.width(), box.height());
    // Written as a negation so that NaN is turned away along with zero and negative sizes.
    if (!(points > 0)) return;
    // The identifier decides the colour, so renaming an app changes the letter and not the hue.
    // The hue is 0 to 359; the 12 added for the lower colour may pass 360, which fromHSV wraps
    // (371 becomes 11).
    double hue = fnv1a(bundleIdentifier.empty() ? name : bundleIdentifier) % 360;
    RGBA top = fromHSV(hue, 0.55, 0.95), bottom = fromHSV(hue + 12, 0.8, 0.7);
    // The icon grid's margin and corner: the square fills about 80% of the icon, as the
    // system's icons do.
    double inset = points * 0.1, side = points - 2 * inset;
    // Centred, so it stays square in an oblong box: a 200 by 100 box gives points 100, side 80,
    // and a square from 60 to 140 across and 10 to 90 down. The corner radius is then 18 and the
    // letter's font size 44.
    base::Rect square{box.midX() - side / 2, box.midY() - side / 2, side, side};
    cairo_save(cr);
    paint::roundedRect(cr, square, side * 0.225, /*continuous=*/false);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, square.minY(), 0, square.maxY());
    cairo_pattern_add_color_stop_rgb(gradient, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(gradient, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);

    std::string initial = initialOf(name);
    Font font = Font::system(side * 0.55, base::FontWeight::bold);
    // Measured with the same font and no limits on width or lines, as it is drawn below, so the
    // rectangle centred on the square fits the letter.
    base::Size text = paint::measureText(initial, font, std::nullopt, std::nullopt);
    base::Rect at{square.midX() - text.width / 2, square.midY() - text.height / 2, text.width, text.height};
    paint::drawText(cr, initial, font, at, RGBA{1, 1, 1, 1}, std::nullopt);
    cairo_restore(cr);
}

base::Image generatedAppIcon(const std::string& bundleIdentifier, const std::string& name, double points,
                             double scale) {
    // Rounds to the nearest pixel and keeps at least one, so a tiny icon still has a bitmap.
    int px = std::max(1, static_cast<int>(std::lround(points * scale)));
    base::Bitmap bitmap = cairoBitmap(px, px);
    if (cairo_surface_t* surface = surfaceOnBitmap(bitmap)) {
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
        drawGeneratedAppIcon(cr, bundleIdentifier, name, {0, 0, points, points});
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
    // The bitmap is moved away only after the surface drawn on it has been destroyed.
    base::Image image = base::Image::fromBitmap(std::move(bitmap), {points, points});
    image.kind = base::ImageKind::appIcon;
    image.bundleIdentifier = bundleIdentifier;
    return image;
}

void renderImage(cairo_t* cr, const base::Image& image, base::Rect rect, std::optional<RGBA> tint) {
    if (rect.isEmpty()) return;
    // Symbols and drawings have no colour of their own and come out black without a tint.
    RGBA ink = tint.value_or(RGBA{0, 0, 0, 1});
    switch (image.kind) {
        case base::ImageKind::empty:
            return;
        case base::ImageKind::symbol: {
            if (!image.symbol) return;
            const auto& info = *image.symbol;
            base::Size natural = symbolSize(info.name, info.pointSize > 0 ? info.pointSize : 13);
            double pointSize = info.pointSize > 0 ? info.pointSize : 13;
            // The smaller ratio makes the symbol fit both ways: a natural 12 by 10 at 13 points in
            // a 24 by 30 rectangle gives min(2, 3) = 2, so 26 points. An unknown symbol has no
            // natural size, and drawSymbol then draws nothing.
            if (natural.width > 0 && natural.height > 0)
                pointSize *= std::min(rect.width() / natural.width, rect.height() / natural.height);
            drawSymbol(cr, info.name, rect, pointSize, info.weight, ink);
            return;
        }
        case base::ImageKind::drawn:
            if (image.drawing) drawDrawing(cr, *image.drawing, rect, ink);
            return;
        case base::ImageKind::bitmap:
            // A template bitmap is always used as a stencil, in black if there is no tint. Any
            // other bitmap keeps its own colours unless a tint is given.
            if (image.bitmap) drawBitmap(cr, *image.bitmap, rect, image.isTemplate || tint ? std::optional<RGBA>(ink) : std::nullopt);
            return;
        case base::ImageKind::appIcon:
            // Without usable pixels the icon is generated on the spot, lettered from the
            // description or else from the identifier's last part. The tint applies to the bitmap
            // alone.
            if (image.bitmap && image.bitmap->width > 0) drawBitmap(cr, *image.bitmap, rect, tint);
            else drawGeneratedAppIcon(cr, image.bundleIdentifier,
                                      image.accessibilityDescription.empty() ? lastComponent(image.bundleIdentifier)
                                                                             : image.accessibilityDescription,
                                      rect);
            return;
    }
}

}  // namespace ui
