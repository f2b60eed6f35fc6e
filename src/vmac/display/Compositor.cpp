#include "vmac/display/Compositor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include "vmac/display/Glyphs.h"
#include "vmac/display/Layout.h"
#include "vmac/display/Text.h"

namespace vmac::display {

namespace {

using platform::Appearance;

// The colours of one appearance.
struct Palette {
    RGBA barTint, barText;
    RGBA windowBackground, titleBar, titleText, windowEdge;
    RGBA materialTint, separator;
    RGBA menuText, menuDisabled, menuSecondary, accent;
    RGBA alertBackground, buttonFace, buttonText;
    RGBA tooltipBackground, tooltipText;
};

Palette paletteFor(Appearance a) {
    if (a == Appearance::darkAqua)
        return {
            .barTint = RGBA::hex(0x101014, 0.42),
            .barText = RGBA::hex(0xFFFFFF),
            .windowBackground = RGBA::hex(0x2A2A2C),
            .titleBar = RGBA::hex(0x343437),
            .titleText = RGBA::hex(0xE6E6E6),
            .windowEdge = RGBA::hex(0xFFFFFF, 0.14),
            .materialTint = RGBA::hex(0x2C2C30, 0.74),
            .separator = RGBA::hex(0xFFFFFF, 0.16),
            .menuText = RGBA::hex(0xF2F2F2),
            .menuDisabled = RGBA::hex(0xFFFFFF, 0.28),
            .menuSecondary = RGBA::hex(0xFFFFFF, 0.5),
            .accent = RGBA::hex(0x0A84FF),
            .alertBackground = RGBA::hex(0x323235),
            .buttonFace = RGBA::hex(0x5A5A5E),
            .buttonText = RGBA::hex(0xF2F2F2),
            .tooltipBackground = RGBA::hex(0x3A3A3C),
            .tooltipText = RGBA::hex(0xEEEEEE),
        };
    return {
        .barTint = RGBA::hex(0xF6F6F6, 0.5),
        .barText = RGBA::hex(0x000000, 0.85),
        .windowBackground = RGBA::hex(0xECECEC),
        .titleBar = RGBA::hex(0xE4E4E4),
        .titleText = RGBA::hex(0x262626),
        .windowEdge = RGBA::hex(0x000000, 0.16),
        .materialTint = RGBA::hex(0xF4F4F6, 0.74),
        .separator = RGBA::hex(0x000000, 0.12),
        .menuText = RGBA::hex(0x1A1A1A),
        .menuDisabled = RGBA::hex(0x000000, 0.26),
        .menuSecondary = RGBA::hex(0x000000, 0.45),
        .accent = RGBA::hex(0x007AFF),
        .alertBackground = RGBA::hex(0xECECEC),
        .buttonFace = RGBA::hex(0xFFFFFF),
        .buttonText = RGBA::hex(0x1A1A1A),
        .tooltipBackground = RGBA::hex(0xF5F5F5),
        .tooltipText = RGBA::hex(0x1A1A1A),
    };
}

const Font kOverflowButtonFont = Font::system(16, base::FontWeight::medium);
constexpr double kMenuCornerRadius = 8, kAlertCornerRadius = 10;

// At least one pixel, so a tiny or empty size still makes a usable surface: 0.2 points at scale 2
// rounds to 0 and becomes 1.
int pixels(double points, double scale) { return std::max(1, static_cast<int>(std::lround(points * scale))); }

// A cairo context over a fresh transparent layer of `frame`'s size, in points from its top left.
struct LayerCanvas {
    // Declaration order is construction order: the surface wraps the bitmap's pixels and the
    // context draws on the surface, so these three must stay in this sequence.
    base::Bitmap bitmap;
    cairo_surface_t* surface;
    cairo_t* cr;
    LayerCanvas(const base::Rect& frame, double scale)
        : bitmap(cairoBitmap(pixels(frame.width(), scale), pixels(frame.height(), scale))),
          surface(surfaceFor(bitmap)),
          cr(cairo_create(surface)) {
        cairo_scale(cr, scale, scale);
    }
    ~LayerCanvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // Ends the drawing: pending output is flushed into the pixels before they move out. The
    // context and surface live on until the destructor, but nothing may be drawn on them after
    // this.
    base::Bitmap take() {
        cairo_surface_flush(surface);
        return std::move(bitmap);
    }
};

// `opaque` (points): where the layer's pixels are all opaque; they are copied there, and
// blended only around it.
void paintLayer(cairo_t* cr, const Layer& layer, double scale, double alpha,
                std::optional<base::Rect> opaque = std::nullopt) {
    // Only read as a source: the layer's pixels stay as they are.
    auto& pixels = const_cast<base::Bitmap&>(layer.pixels);
    cairo_surface_t* s = surfaceFor(pixels);
    auto paint = [&](cairo_operator_t op, auto clip) {
        cairo_save(cr);
        clip();
        cairo_translate(cr, layer.frame.x(), layer.frame.y());
        cairo_scale(cr, 1 / scale, 1 / scale);
        // Where the layer lands on whole device pixels unscaled, copying its rows is painting it.
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (op == CAIRO_OPERATOR_SOURCE && alpha >= 1 && m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 &&
            m.x0 == std::floor(m.x0) && m.y0 == std::floor(m.y0) && std::fabs(m.x0) < 1 << 30 &&
            std::fabs(m.y0) < 1 << 30 && pixels.width > 0 && pixels.height > 0 &&
            copyIntoClip(cr, pixels.data.data(), pixels.width, pixels.height, pixels.bytesPerRow,
                         static_cast<int>(m.x0), static_cast<int>(m.y0))) {
            cairo_restore(cr);
            return;
        }
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_set_operator(cr, op);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
    };
    if (opaque && alpha >= 1 && !opaque->isEmpty()) {
        paint(CAIRO_OPERATOR_OVER, [&] { clipAround(cr, *opaque); });
        paint(CAIRO_OPERATOR_SOURCE, [&] { clipInside(cr, *opaque); });
    } else {
        paint(CAIRO_OPERATOR_OVER, [] {});
    }
    cairo_surface_destroy(s);
}

// Where a frosted material's blur comes from: made from what the display shows under it, or
// kept from an earlier frame while that has not changed.
class FrostSource {
public:
    // `kept`: where a blur made is kept, and found again; none: made for this drawing only.
    explicit FrostSource(cairo_surface_t* display, cairo_surface_t** kept = nullptr) : display_(display), kept_(kept) {}
    ~FrostSource() {
        if (own_) cairo_surface_destroy(own_);
    }
    FrostSource(const FrostSource&) = delete;
    FrostSource& operator=(const FrostSource&) = delete;

    // Whether a blur is kept: made earlier, it no longer reads the display.
    bool isKept() const { return kept_ && *kept_; }
    // The blur kept, if one is; borrowed.
    cairo_surface_t* kept() const { return isKept() ? *kept_ : nullptr; }
    // The blur of the display under `rect` (points); borrowed.
    cairo_surface_t* frosted(const base::Rect& rect, double scale) {
        if (kept_ && *kept_) return *kept_;
        int x = static_cast<int>(std::floor(rect.x() * scale)), y = static_cast<int>(std::floor(rect.y() * scale));
        int w = pixels(rect.width(), scale), h = pixels(rect.height(), scale);
        cairo_surface_flush(display_);
        cairo_surface_t* frost = frostedCopy(display_, x, y, w, h);
        if (kept_) return *kept_ = frost;
        if (own_) cairo_surface_destroy(own_);
        return own_ = frost;
    }

private:
    cairo_surface_t* display_;
    cairo_surface_t** kept_;
    cairo_surface_t* own_ = nullptr;
};

// Paints a frosted version of what the display shows under `rect` (points), clipped to the
// current path's shape by the caller.
void paintFrost(cairo_t* cr, FrostSource& source, const base::Rect& rect, const base::Rect& at, double scale) {
    // `rect` says where on the display the blur is taken from, `at` where it is painted in the
    // context's own coordinates. They are equal when drawing on the display itself, while a window
    // at (300, 200) is painted at (0, 0) of its layer.
    cairo_surface_t* frost = source.frosted(rect, scale);
    int fw = cairo_image_surface_get_width(frost), fh = cairo_image_surface_get_height(frost);
    cairo_save(cr);
    cairo_translate(cr, at.x(), at.y());
    // Uses the blur's real pixel size, so a surface whose size was rounded still fills the target
    // exactly.
    cairo_scale(cr, at.width() / fw, at.height() / fh);
    cairo_set_source_surface(cr, frost, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    // Padding repeats the edge pixels; without it bilinear sampling would blend the rim with
    // transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
}

void drawWallpaperInto(cairo_t* cr, base::Size size, Appearance appearance) {
    double w = size.width, h = size.height;
    struct Blob { double x, y, r; std::uint32_t colour; double alpha; };
    std::uint32_t from, to;
    std::vector<Blob> blobs;
    if (appearance == Appearance::darkAqua) {
        from = 0x141A3F;
        to = 0x06262F;
        blobs = {{0.22, 0.85, 0.65, 0x6A2C9C, 0.55},
                 {0.82, 0.30, 0.55, 0x1B7F91, 0.45},
                 {0.55, 0.55, 0.35, 0x2D3C8F, 0.35},
                 {0.95, 0.95, 0.45, 0x8A2E6B, 0.30}};
    } else {
        from = 0x9EC3F2;
        to = 0xF2C6D4;
        blobs = {{0.18, 0.80, 0.60, 0xFFD2A6, 0.65},
                 {0.85, 0.18, 0.50, 0x86CCFF, 0.55},
                 {0.55, 0.55, 0.35, 0xE7D4FF, 0.45},
                 {0.95, 0.90, 0.45, 0xF59FB8, 0.40}};
    }
    cairo_pattern_t* base = cairo_pattern_create_linear(0, 0, w, h);
    RGBA a = RGBA::hex(from), b = RGBA::hex(to);
    cairo_pattern_add_color_stop_rgb(base, 0, a.r, a.g, a.b);
    cairo_pattern_add_color_stop_rgb(base, 1, b.r, b.g, b.b);
    cairo_set_source(cr, base);
    cairo_paint(cr);
    cairo_pattern_destroy(base);
    for (const auto& blob : blobs) {
        double cx = blob.x * w, cy = blob.y * h, r = blob.r * std::max(w, h);
        cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
        RGBA c = RGBA::hex(blob.colour);
        cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, blob.alpha);
        cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    }
    // A soft diagonal sweep of light across the middle.
    cairo_pattern_t* sweep = cairo_pattern_create_linear(0, h, w, 0);
    double lift = appearance == Appearance::darkAqua ? 0.07 : 0.18;
    cairo_pattern_add_color_stop_rgba(sweep, 0.35, 1, 1, 1, 0);
    cairo_pattern_add_color_stop_rgba(sweep, 0.5, 1, 1, 1, lift);
    cairo_pattern_add_color_stop_rgba(sweep, 0.65, 1, 1, 1, 0);
    cairo_set_source(cr, sweep);
    cairo_paint(cr);
    cairo_pattern_destroy(sweep);
}

// The system menu's mark: a round fruit with a leaf and a bite out of its right side.
void drawLogo(cairo_t* cr, const base::Rect& box, RGBA colour) {
    double cx = box.midX(), cy = box.midY() + 1, r = 6.5;
    cairo_save(cr);
    // The group is as large as the clip: without one it would be the whole display.
    cairo_rectangle(cr, cx - 2 * r, cy - 2 * r, 4 * r, 4 * r);
    cairo_clip(cr);
    cairo_push_group(cr);
    setColour(cr, colour);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, 1.0, 1.08);
    cairo_arc(cr, -2.2, 0, r * 0.78, 0, 2 * M_PI);
    cairo_arc(cr, 2.2, 0, r * 0.78, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_arc(cr, cx + r + 1.5, cy - 0.5, 3.2, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, cx, cy - r * 1.08 - 0.6, 1.6, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_save(cr);
    cairo_translate(cr, cx + 1.2, cy - r - 2.6);
    cairo_rotate(cr, -0.7);
    cairo_scale(cr, 2.6, 1.3);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_restore(cr);
}

void drawGlyph(cairo_t* cr, const SceneGlyph& glyph, const base::Rect& itemFrame, RGBA colour) {
    base::Rect box = glyphBox(glyph, itemFrame);
    if (!glyph.image.isEmpty()) drawImage(cr, glyph.image, box, colour);
    else if (!glyph.text.empty()) drawText(cr, glyph.text, box.origin, kGlyphTextFont, colour);
    else if (!glyph.symbol.empty()) drawSymbolGlyph(cr, glyph.symbol, box, colour);
}

// The outline starts and ends 6 points beyond the sides and curves inward, so the drawing is wider
// than the notch's frame, which the element's bounds must allow for. The lower corners take a
// third of the height, at most 10: a height of 24 gives a radius of 8, one of 36 gives 10.
void notchPath(cairo_t* cr, const base::Rect& n) {
    double r = std::min(n.height() / 3, 10.0), ear = 6;
    cairo_new_path(cr);
    cairo_move_to(cr, n.minX() - ear, n.minY());
    cairo_curve_to(cr, n.minX() - ear / 3, n.minY(), n.minX(), n.minY() + ear / 3, n.minX(), n.minY() + ear);
    cairo_line_to(cr, n.minX(), n.maxY() - r);
    cairo_arc_negative(cr, n.minX() + r, n.maxY() - r, r, M_PI, M_PI / 2);
    cairo_line_to(cr, n.maxX() - r, n.maxY());
    cairo_arc_negative(cr, n.maxX() - r, n.maxY() - r, r, M_PI / 2, 0);
    cairo_line_to(cr, n.maxX(), n.minY() + ear);
    cairo_curve_to(cr, n.maxX(), n.minY() + ear / 3, n.maxX() + ear / 3, n.minY(), n.maxX() + ear, n.minY());
    cairo_close_path(cr);
}

void drawNotch(cairo_t* cr, const base::Rect& notch) {
    notchPath(cr, notch);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
}

void drawPointer(cairo_t* cr, base::Point tip) {
    // Offsets in points from the tip, which is (0, 0) and marks the pointer's position.
    static constexpr double shape[][2] = {{0, 0}, {0, 16.5}, {4, 12.8}, {6.8, 19.2}, {9.6, 18}, {6.9, 11.8}, {12, 11.8}};
    cairo_save(cr);
    cairo_translate(cr, tip.x, tip.y);
    cairo_new_path(cr);
    for (const auto& p : shape) cairo_line_to(cr, p[0], p[1]);
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The 2-point white stroke straddles the outline and the black fill then covers its inner
    // half, leaving a white rim 1 point wide.
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Close, minimise and zoom in their colours on the key window; grey on other windows, and grey
// where the window cannot do what the button does.
void drawTrafficLights(cairo_t* cr, const SceneWindow& w) {
    static constexpr std::uint32_t colours[] = {0xFF5F57, 0xFEBC2E, 0x28C840};
    const bool works[] = {true, w.miniaturizable, w.zoomable};
    for (int i = 0; i < 3; ++i) {
        RGBA grey = w.appearance == Appearance::darkAqua ? RGBA::hex(0x5C5C60) : RGBA::hex(0xCFCFCF);
        RGBA c = w.isKey && works[i] ? RGBA::hex(colours[i]) : grey;
        cairo_new_path(cr);
        base::Point centre = titleButtonCentre(i);
        cairo_arc(cr, centre.x, centre.y, kTitleButtonRadius, 0, 2 * M_PI);
        setColour(cr, c);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 0.5);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
        cairo_stroke(cr);
    }
}

Layer renderWindow(const SceneWindow& w, cairo_surface_t* display, double scale) {
    Palette pal = paletteFor(w.appearance);
    LayerCanvas canvas(w.frame, scale);
    cairo_t* cr = canvas.cr;
    base::Rect bounds{0, 0, w.frame.width(), w.frame.height()};
    double radius = w.effect ? w.effect->cornerRadius : (w.titled ? kWindowCornerRadius : 0);

    cairo_save(cr);
    roundedRect(cr, bounds, radius);
    cairo_clip(cr);
    if (w.effect) {
        FrostSource frost(display);
        paintFrost(cr, frost, w.frame, bounds, scale);
        setColour(cr, pal.materialTint);
        cairo_paint(cr);
    } else if (!w.backgroundClear) {
        setColour(cr, pal.windowBackground);
        cairo_paint(cr);
    }
    if (w.titled) {
        cairo_rectangle(cr, 0, 0, bounds.width(), kTitleBarHeight);
        setColour(cr, pal.titleBar);
        cairo_fill(cr);
        cairo_rectangle(cr, 0, kTitleBarHeight - 0.5, bounds.width(), 0.5);
        setColour(cr, pal.separator);
        cairo_fill(cr);
        drawTrafficLights(cr, w);
        base::Size t = measureText(w.title, kTitleFont);
        RGBA titleColour = w.isKey ? pal.titleText : pal.titleText.withAlpha(0.5);
        drawText(cr, w.title, {std::round((bounds.width() - t.width) / 2), (kTitleBarHeight - t.height) / 2},
                 kTitleFont, titleColour);
    }
    cairo_restore(cr);

    if (w.content) {
        cairo_surface_flush(canvas.surface);
        double top = w.titled ? kTitleBarHeight * scale : 0;
        w.content->render(canvas.bitmap, {0, std::round(top)}, scale, w.appearance);
        cairo_surface_mark_dirty(canvas.surface);
        // What the content drew outside the window's rounded shape is cut away.
        cairo_save(cr);
        roundedRect(cr, bounds, radius);
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_fill(cr);
        cairo_restore(cr);
    }

    if (w.effect && w.effect->borderWidth > 0) {
        double bw = w.effect->borderWidth;
        roundedRect(cr, bounds.insetBy(bw / 2, bw / 2), std::max(0.0, radius - bw / 2));
        cairo_set_line_width(cr, bw);
        RGBA c = pal.separator;
        setColour(cr, c.withAlpha(std::min(1.0, c.a * 2.5 * w.effect->borderSeparatorAlpha)));
        cairo_stroke(cr);
    } else if (w.titled) {
        roundedRect(cr, bounds.insetBy(0.25, 0.25), radius);
        cairo_set_line_width(cr, 0.5);
        setColour(cr, pal.windowEdge);
        cairo_stroke(cr);
    }
    return {w.frame, canvas.take()};
}

// The highlight is not part of this layer. It is painted beneath it on the display, so
// highlighting an item does not call for a new layer.
Layer renderStatusItem(const SceneStatusItem& item, Appearance appearance, double scale) {
    LayerCanvas canvas(item.frame, scale);
    drawGlyph(canvas.cr, item.glyph, {0, 0, item.frame.width(), item.frame.height()}, menuBarTextColour(appearance));
    return {item.frame, canvas.take()};
}

// The menu bar's kept frost with its tint painted over it, at the display's pixels: what
// drawing the two on the display gives wherever the frost is opaque, as it is over the opaque
// display. Kept with the frost it is made from, and made again when it was made for another
// place, size or tint.
struct TintedFrost {
    PixelRect at;  // display pixels
    RGBA tint;
    bool opaque = false;  // only then is it the same whatever lies under it
    base::Bitmap pixels;
};
cairo_user_data_key_t kTintedFrostKey;

const TintedFrost* tintedFrost(FrostSource& display, const base::Rect& bar, double scale, RGBA tint) {
    cairo_surface_t* frost = display.kept();
    if (!frost) return nullptr;
    double x = bar.x() * scale, y = bar.y() * scale;
    if (x != std::floor(x) || y != std::floor(y)) return nullptr;
    PixelRect at{static_cast<int>(x), static_cast<int>(y), static_cast<int>(x) + pixels(bar.width(), scale),
                 static_cast<int>(y) + pixels(bar.height(), scale)};
    auto* kept = static_cast<TintedFrost*>(cairo_surface_get_user_data(frost, &kTintedFrostKey));
    if (kept && kept->at == at && kept->tint == tint) return kept;
    auto made = std::make_unique<TintedFrost>(TintedFrost{at, tint, false, cairoBitmap(at.x1 - at.x0, at.y1 - at.y0)});
    cairo_surface_t* surface = surfaceFor(made->pixels);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, -at.x0, -at.y0);
    cairo_scale(cr, scale, scale);
    cairo_rectangle(cr, bar.x(), bar.y(), bar.width(), bar.height());
    cairo_clip(cr);
    paintFrost(cr, display, bar, bar, scale);
    setColour(cr, tint);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    made->opaque = true;
    for (int row = 0; row < made->pixels.height && made->opaque; ++row)
        for (int i = 0; i < made->pixels.width && made->opaque; ++i) made->opaque = made->pixels.row(row)[4 * i + 3] == 255;
    kept = made.release();
    cairo_surface_set_user_data(frost, &kTintedFrostKey, kept, [](void* p) { delete static_cast<TintedFrost*>(p); });
    return kept;
}

void drawMenuBar(cairo_t* cr, FrostSource& display, const Scene& scene, const Palette& pal) {
    base::Rect bar = scene.menuBarFrame();
    cairo_save(cr);
    cairo_rectangle(cr, bar.x(), bar.y(), bar.width(), bar.height());
    cairo_clip(cr);
    const TintedFrost* tinted = tintedFrost(display, bar, scene.scale, pal.barTint);
    if (!tinted || !tinted->opaque ||
        !copyIntoClip(cr, tinted->pixels.data.data(), tinted->pixels.width, tinted->pixels.height,
                      tinted->pixels.bytesPerRow, tinted->at.x0, tinted->at.y0)) {
        paintFrost(cr, display, bar, bar, scene.scale);
        setColour(cr, pal.barTint);
        cairo_paint(cr);
    }
    cairo_restore(cr);

    for (const auto& title : menuBarTitles(scene)) {
        if (title.text.empty()) {
            drawLogo(cr, title.frame, pal.barText);
            continue;
        }
        const Font& font = title.bold ? kMenuBarBoldFont : kMenuBarFont;
        base::Size t = measureText(title.text, font);
        drawText(cr, title.text, {title.frame.midX() - t.width / 2, title.frame.midY() - t.height / 2}, font, pal.barText);
    }
}

void drawStatusItemHighlight(cairo_t* cr, const base::Rect& frame, Appearance appearance) {
    // Once the item is 28 points or taller, the highlight is 24 high: a height of 37 gives an
    // inset of 6.5. Below that the inset stays at 2, so a height of 22 gives a highlight of 18.
    double inset = std::max(2.0, (frame.height() - 24) / 2);
    roundedRect(cr, {frame.x(), frame.y() + inset, frame.width(), frame.height() - 2 * inset}, 5);
    cairo_set_source_rgba(cr, appearance == Appearance::darkAqua ? 1 : 0, appearance == Appearance::darkAqua ? 1 : 0,
                          appearance == Appearance::darkAqua ? 1 : 0, appearance == Appearance::darkAqua ? 0.22 : 0.12);
    cairo_fill(cr);
}

void drawOverflowButton(cairo_t* cr, const Scene& scene, const base::Rect& frame, RGBA colour) {
    if (scene.overflowButtonHighlighted) drawStatusItemHighlight(cr, frame, scene.appearance);
    base::Size t = measureText("\u00BB", kOverflowButtonFont);
    drawText(cr, "\u00BB", {frame.midX() - t.width / 2, frame.midY() - t.height / 2 - 1}, kOverflowButtonFont, colour);
}

void drawMenu(cairo_t* cr, FrostSource& display, const Scene& scene, const SceneMenu& menu, const Palette& pal) {
    MenuLayout layout = layoutMenu(menu, scene.display);
    const base::Rect& f = layout.frame;
    // A blur made now reads the display under the menu, its own shadow included.
    std::optional<base::Rect> covered;
    if (display.isKept()) covered = opaqueInterior(f, kMenuCornerRadius);
    dropShadow(cr, f, kMenuCornerRadius, 14, 6, 0.35, covered);
    cairo_save(cr);
    roundedRect(cr, f, kMenuCornerRadius);
    cairo_clip(cr);
    paintFrost(cr, display, f, f, scene.scale);
    setColour(cr, pal.materialTint.withAlpha(0.86));
    cairo_paint(cr);
    cairo_restore(cr);
    roundedRect(cr, f.insetBy(0.25, 0.25), kMenuCornerRadius);
    cairo_set_line_width(cr, 0.5);
    setColour(cr, pal.windowEdge);
    cairo_stroke(cr);

    for (std::size_t i = 0; i < menu.items.size() && i < layout.rows.size(); ++i) {
        const auto& item = menu.items[i];
        const base::Rect& row = layout.rows[i];
        if (item.isSeparator) {
            cairo_rectangle(cr, row.x() + 10, row.midY() - 0.25, row.width() - 20, 0.5);
            setColour(cr, pal.separator.withAlpha(pal.separator.a * 1.6));
            cairo_fill(cr);
            continue;
        }
        bool highlighted = menu.highlighted == i && item.enabled;
        if (highlighted) {
            roundedRect(cr, row.insetBy(5, 0), 4);
            setColour(cr, pal.accent);
            cairo_fill(cr);
        }
        RGBA text = highlighted ? RGBA::hex(0xFFFFFF) : item.enabled ? pal.menuText : pal.menuDisabled;
        base::Size t = measureText(item.title, kMenuFont);
        double ty = row.midY() - t.height / 2;
        if (item.checked) drawText(cr, "\u2713", {row.x() + 8, ty}, kMenuFont, text);
        if (!item.icon.isEmpty()) drawGlyph(cr, item.icon, menuIconBox(layout, row), text);
        drawText(cr, item.title, {row.x() + layout.titleInset, ty}, kMenuFont, text);
        if (!item.keyEquivalent.empty()) {
            std::string label = keyEquivalentLabel(item.keyEquivalent);
            base::Size k = measureText(label, kMenuFont);
            RGBA keyColour = highlighted ? RGBA::hex(0xFFFFFF) : item.enabled ? pal.menuSecondary : pal.menuDisabled;
            drawText(cr, label, {row.maxX() - 16 - k.width, ty}, kMenuFont, keyColour);
        }
    }
}

void drawAlert(cairo_t* cr, const Scene& scene, const SceneAlert& alert, const Palette& pal) {
    AlertLayout layout = layoutAlert(alert, scene.display);
    const base::Rect& f = layout.frame;
    dropShadow(cr, f, kAlertCornerRadius, 24, 10, 0.45, opaqueInterior(f, kAlertCornerRadius));
    roundedRect(cr, f, kAlertCornerRadius);
    setColour(cr, pal.alertBackground);
    cairo_fill(cr);
    roundedRect(cr, f.insetBy(0.25, 0.25), kAlertCornerRadius);
    cairo_set_line_width(cr, 0.5);
    setColour(cr, pal.windowEdge);
    cairo_stroke(cr);

    if (!alert.icon.isEmpty()) drawImage(cr, alert.icon, layout.icon, pal.menuText);
    drawText(cr, alert.message, layout.message.origin, kAlertMessageFont, pal.menuText, layout.message.width());
    if (!alert.informative.empty())
        drawText(cr, alert.informative, layout.informative.origin, kAlertInformativeFont, pal.menuText,
                 layout.informative.width());
    for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
        const base::Rect& b = layout.buttons[i];
        bool isDefault = i == 0;
        bool pressed = alert.pressedButton == i;
        roundedRect(cr, b, 6);
        RGBA face = isDefault ? pal.accent : pal.buttonFace;
        setColour(cr, face);
        cairo_fill_preserve(cr);
        if (pressed) {
            cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
            cairo_fill_preserve(cr);
        }
        cairo_set_line_width(cr, 0.5);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.2);
        cairo_stroke(cr);
        RGBA text = isDefault ? RGBA::hex(0xFFFFFF) : pal.buttonText;
        base::Size t = measureText(alert.buttons[i], kAlertButtonFont);
        drawText(cr, alert.buttons[i], {b.midX() - t.width / 2, b.midY() - t.height / 2}, kAlertButtonFont, text);
    }
}

void drawTooltip(cairo_t* cr, const Scene& scene, const SceneTooltip& tip, const Palette& pal) {
    base::Rect f = tooltipFrame(tip, scene.display);
    dropShadow(cr, f, 4, 6, 2, 0.25, opaqueInterior(f, 4));
    roundedRect(cr, f, 4);
    setColour(cr, pal.tooltipBackground);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 0.5);
    setColour(cr, pal.windowEdge);
    cairo_stroke(cr);
    drawText(cr, tip.text, {f.x() + 6, f.y() + 3}, kTooltipFont, pal.tooltipText, f.width() - 12);
}


// ---- The scene as elements: what each drawn thing covers, what it looks like, how it draws.

// How far a frosted material's blur reads beyond its own frame (the filter's reach), in points.
constexpr double kFrostReach = 4;
// Room around text drawn centred in a box, for glyphs wider than the box.
constexpr double kTextOverhang = 4;

base::Rect united(const base::Rect& a, const base::Rect& b) {
    // An empty rectangle adds nothing. Letting its corner into the minimum would stretch the
    // result towards a place where nothing is drawn.
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

// The area a shadow made by dropShadow() with these settings covers, with the shape.
base::Rect shadowed(const base::Rect& shape, double blur, double offsetY) {
    // The margin is twice the blur plus a point. For blur 14 and offset 6 it is 29, so a shape
    // from y 100 to 200 has a shadow from 77 to 235. Too small a margin would leave remains of old
    // shadows outside the damage when the shape moves or goes.
    double margin = 2 * blur + 1;
    return united(shape, shape.insetBy(-margin, -margin).offsetBy(0, offsetY));
}

// What an element's drawing may use besides the scene.
struct DrawContext {
    cairo_surface_t* surface;  // the display being drawn
    double scale;
    std::map<std::string, cairo_surface_t*>& frosts;  // blurs kept from earlier frames, by element name
};

// An element together with the function that draws it. The functions hold references and pointers
// into the scene and the kept layers, so a plan has to be used up while both are still in place.
struct Planned {
    Element element;
    std::function<void(cairo_t*, DrawContext&)> draw;
};

Fingerprint& addGlyph(Fingerprint& f, const SceneGlyph& g) { return f.add(g.symbol).add(g.text).add(g.image); }

Fingerprint& addMenu(Fingerprint& f, const SceneMenu& m) {
    // Whether there is a highlight is added apart from its value, since value_or(0) alone would
    // make no highlight and a highlight on row 0 look the same.
    f.add(m.origin).add(m.minWidth).add(m.highlighted.has_value()).add(int(m.highlighted.value_or(0)));
    for (const auto& item : m.items) {
        f.add(item.title).add(item.isSeparator).add(item.checked).add(item.enabled).add(item.keyEquivalent);
        addGlyph(f, item.icon);
    }
    return f;
}

Fingerprint& addAlert(Fingerprint& f, const SceneAlert& a) {
    f.add(a.message).add(a.informative).add(a.icon).add(a.pressedButton.has_value());
    f.add(int(a.pressedButton.value_or(0)));
    for (const auto& b : a.buttons) f.add(b);
    return f;
}

// Everything a window's layer is drawn from. A content view of unknown version looks new
// every time: `unknown` counts them.
std::uint64_t windowLook(const SceneWindow& w, std::uint64_t& unknown) {
    Fingerprint f;
    // The frame is part of the look, so a window that moves gets a new layer just as one that is
    // resized does; the layer records the frame it is painted at.
    f.add(w.frame).add(w.level).add(w.title).add(w.titled).add(w.miniaturizable).add(w.zoomable).add(w.isKey).add(w.hasShadow).add(w.backgroundClear);
    f.add(int(w.appearance)).add(w.alpha).add(w.effect.has_value());
    if (w.effect) {
        const auto& e = *w.effect;
        f.add(e.material).add(e.behindWindow).add(e.alwaysActive).add(e.cornerRadius).add(e.continuousCorners);
        f.add(e.borderWidth).add(e.borderSeparatorAlpha);
    }
    f.add(w.content != nullptr).add(w.contentVersion);
    // With a counter that the caller keeps between frames, the number is new at each planning, so
    // the window does not match its earlier look and is drawn again.
    if (w.content && w.contentVersion == 0) f.add(++unknown);
    return f.value();
}

double windowRadius(const SceneWindow& w) { return w.effect ? w.effect->cornerRadius : (w.titled ? kWindowCornerRadius : 0); }

// Where a window's layer is surely opaque (a frosted material is: it blurs the opaque display),
// painted without transparency; none for a window without a background or a translucent one.
std::optional<base::Rect> opaqueWindowInterior(const SceneWindow& w) {
    if (w.alpha < 1 || (!w.effect && w.backgroundClear)) return std::nullopt;
    return opaqueInterior(w.frame, windowRadius(w));
}

// The shadow a window casts: larger for the key window.
struct WindowShadow {
    double blur, offsetY, alpha;
};
WindowShadow windowShadow(const SceneWindow& w) {
    // The shadow fades with the window: a key window at opacity 0.5 casts one of 0.45 × 0.5 =
    // 0.225.
    return {w.isKey ? 22.0 : 14.0, w.isKey ? 8.0 : 4.0, (w.isKey ? 0.45 : 0.3) * w.alpha};
}

// A window's layer, kept while it looks the same and nothing changed under its frost.
struct KeptLayer {
    std::uint64_t look = 0;
    std::shared_ptr<const Layer> layer;
};
using KeptLayers = std::map<std::string, KeptLayer>;

// These names tie an element to its kept layer and damage from frame to frame. The prefix keeps an
// item and a window with equal numbers apart.
std::string itemName(const SceneStatusItem& item) { return "item " + std::to_string(item.windowNumber); }
std::string windowName(const SceneWindow& w) { return "window " + std::to_string(w.windowNumber); }

// The scene's elements bottom to top, as compose() draws them over the wallpaper.
std::vector<Planned> planScene(const Scene& scene, KeptLayers& layers, std::uint64_t& unknownContent) {
    std::vector<Planned> plan;
    Palette pal = paletteFor(scene.appearance);
    double scale = scene.scale;

    Fingerprint bar;
    bar.add(scene.frontApp).add(scene.menuBarHeight);
    for (const auto& m : scene.appMenus) bar.add(m);
    base::Rect barFrost = scene.menuBarFrame().insetBy(-kFrostReach, -kFrostReach);
    plan.push_back({{"menu bar", barFrost, bar.value(), barFrost},
                    [&scene, pal](cairo_t* cr, DrawContext& ctx) {
                        FrostSource frost(ctx.surface, &ctx.frosts["menu bar"]);
                        drawMenuBar(cr, frost, scene, pal);
                    }});

    for (const auto& item : scene.statusItems) {
        if (!item.drawn) continue;
        Fingerprint f;
        addGlyph(f, item.glyph).add(item.highlighted);
        std::string name = itemName(item);
        plan.push_back({{name, item.frame, f.value(), {}}, [&item, &scene, &layers, name](cairo_t* cr, DrawContext&) {
                            if (item.highlighted) drawStatusItemHighlight(cr, item.frame, scene.appearance);
                            paintLayer(cr, *layers.at(name).layer, scene.scale, 1);
                        }});
    }
    if (scene.overflowButton) {
        const base::Rect& frame = *scene.overflowButton;
        plan.push_back({{"overflow button", frame.insetBy(-kTextOverhang, -kTextOverhang),
                         Fingerprint().add(scene.overflowButtonHighlighted).value(), {}},
                        [&scene, frame, pal](cairo_t* cr, DrawContext&) { drawOverflowButton(cr, scene, frame, pal.barText); }});
    }

    std::vector<const SceneWindow*> windows;
    for (const auto& w : scene.windows) windows.push_back(&w);
    std::stable_sort(windows.begin(), windows.end(), [](auto* a, auto* b) { return a->level < b->level; });
    for (const SceneWindow* w : windows) {
        if (w->frame.isEmpty()) continue;
        WindowShadow shadow = windowShadow(*w);
        base::Rect frost = w->effect ? w->frame.insetBy(-kFrostReach, -kFrostReach) : base::Rect{};
        base::Rect bounds = w->hasShadow ? shadowed(w->frame, shadow.blur, shadow.offsetY) : w->frame;
        if (w->effect) bounds = united(bounds, frost);
        std::uint64_t look = windowLook(*w, unknownContent);
        std::string name = windowName(*w);
        plan.push_back({{name, bounds, look, frost},
                        [w, shadow, look, name, scale, &layers](cairo_t* cr, DrawContext& ctx) {
                            KeptLayer& kept = layers[name];
                            bool render = !kept.layer || kept.look != look;
                            std::optional<base::Rect> interior = opaqueWindowInterior(*w);
                            if (w->hasShadow) {
                                // The shadow under an opaque window does not show, but a frost
                                // made now reads it.
                                std::optional<base::Rect> covered;
                                if (!(w->effect && render)) covered = interior;
                                dropShadow(cr, w->frame, windowRadius(*w), shadow.blur, shadow.offsetY, shadow.alpha, covered);
                            }
                            if (render) {
                                cairo_surface_flush(ctx.surface);
                                kept = {look, std::make_shared<Layer>(renderWindow(*w, ctx.surface, scale))};
                            }
                            paintLayer(cr, *kept.layer, scale, w->alpha, interior);
                        }});
    }

    if (scene.menu) {
        MenuLayout layout = layoutMenu(*scene.menu, scene.display);
        Fingerprint f;
        addMenu(f, *scene.menu);
        base::Rect frost = layout.frame.insetBy(-kFrostReach, -kFrostReach);
        plan.push_back({{"menu", united(shadowed(layout.frame, 14, 6), frost), f.value(), frost},
                        [&scene, pal](cairo_t* cr, DrawContext& ctx) {
                            FrostSource frost(ctx.surface, &ctx.frosts["menu"]);
                            drawMenu(cr, frost, scene, *scene.menu, pal);
                        }});
    }
    if (scene.alert) {
        Fingerprint f;
        addAlert(f, *scene.alert);
        plan.push_back({{"alert", shadowed(layoutAlert(*scene.alert, scene.display).frame, 24, 10), f.value(), {}},
                        [&scene, pal](cairo_t* cr, DrawContext&) { drawAlert(cr, scene, *scene.alert, pal); }});
    }
    if (scene.tooltip && !scene.tooltip->text.empty()) {
        Fingerprint f;
        f.add(scene.tooltip->pointer).add(scene.tooltip->text);
        plan.push_back({{"tooltip", shadowed(tooltipFrame(*scene.tooltip, scene.display), 6, 2), f.value(), {}},
                        [&scene, pal](cairo_t* cr, DrawContext&) { drawTooltip(cr, scene, *scene.tooltip, pal); }});
    }
    if (auto notch = scene.notchFrame()) {
        base::Rect n = *notch;
        plan.push_back({{"notch", n.insetBy(-kTextOverhang - 6, -1), 0, {}},
                        [n](cairo_t* cr, DrawContext&) { drawNotch(cr, n); }});
    }
    return plan;
}

}  // namespace

RGBA menuBarTextColour(platform::Appearance appearance) { return paletteFor(appearance).barText; }

// What the compositor keeps from the previous frame.
struct Compositor::Kept {
    // The display's size, scale and appearance: every element depends on them.
    std::optional<std::uint64_t> sceneKey;
    // The previous plan without its draw functions, kept for comparison with the next one.
    std::vector<Element> elements;
    std::map<std::string, cairo_surface_t*> frosts;
    KeptLayers layers;  // windows and status items, by element name
    std::uint64_t unknownContent = 0;
    // Number of the latest frame. It goes up by one with each compose() and forget() leaves it
    // alone, so within one compositor a serial names a single frame.
    std::uint64_t serial = 0;
    // The damage of each recent frame from the one before it, oldest first.
    std::deque<std::pair<std::uint64_t, FrameDamage>> history;

    ~Kept() { dropFrosts(); }
    void dropFrosts() {
        // A slot can still be null, since it is made before the blur that fills it.
        for (auto& [name, frost] : frosts)
            if (frost) cairo_surface_destroy(frost);
        frosts.clear();
    }
    void dropFrost(const std::string& name) {
        auto it = frosts.find(name);
        if (it == frosts.end()) return;
        if (it->second) cairo_surface_destroy(it->second);
        frosts.erase(it);
    }
};

// Frames nobody holds any more, to be brought up to date and used again rather than drawn
// whole. A frame handed out comes back here when its last holder lets it go, from any thread.
struct Compositor::Pool {
    // Guards `idle`, which compose() and the deleter of a released frame may touch from different
    // threads.
    std::mutex mutex;
    std::vector<std::unique_ptr<Frame>> idle;
};

namespace {

// Frames kept for reuse: the one shown and the one being drawn make two.
constexpr std::size_t kIdleFrames = 2;
// Frames of damage remembered: a frame older than that is drawn whole.
constexpr std::size_t kDamageHistory = 16;

// Whether drawing the plan makes a frost afresh, which reads the display drawn so far: the menu
// bar's and a menu's are kept by name, a frosted window's inside its kept layer.
bool makesFrost(const std::vector<Planned>& plan, const Compositor::Kept& k) {
    for (const auto& p : plan) {
        if (p.element.backdrop.isEmpty()) continue;
        if (auto frost = k.frosts.find(p.element.name); frost != k.frosts.end() && frost->second) continue;
        auto layer = k.layers.find(p.element.name);
        if (layer != k.layers.end() && layer->second.layer && layer->second.look == p.element.look) continue;
        return true;
    }
    return false;
}

}  // namespace

// The pool is held by a shared pointer so that each frame's deleter can keep a weak reference to
// it.
Compositor::Compositor() : kept_(std::make_unique<Kept>()), pool_(std::make_shared<Pool>()) {}

Compositor::~Compositor() {
    if (wallpaper_) cairo_surface_destroy(wallpaper_);
}

void Compositor::forget() {
    // No frame drawn so far is one damage away from the next: each is drawn again whole.
    kept_->history.clear();
    ++kept_->serial;
}

void Compositor::forgetAll() {
    forget();
    kept_->sceneKey.reset();
    kept_->elements.clear();
    kept_->layers.clear();
    kept_->dropFrosts();
}

FrameDamage Compositor::damageSince(std::uint64_t serial) const {
    const Kept& k = *kept_;
    if (serial == k.serial) return {};
    // Everything counts as damaged when the serial is newer than the latest frame, or when the
    // history no longer reaches back to the frame right after it. With frames 5 to 20 in the
    // history, a frame of serial 4 can be brought up to date from those entries; for serial 3 the
    // entry of frame 4 is gone.
    if (serial > k.serial || k.history.empty() || k.history.front().first > serial + 1) return {true, {}};
    Region region;
    for (const auto& [s, damage] : k.history) {
        if (s <= serial) continue;
        if (damage.everything) return {true, {}};
        for (const auto& r : damage.rects) region.add(r);
    }
    return {false, region.rects()};
}

cairo_surface_t* Compositor::wallpaper(const Scene& scene) {
    int w = pixels(scene.display.width, scene.scale), h = pixels(scene.display.height, scene.scale);
    // One wallpaper is kept, for one size and appearance. The returned surface is borrowed and
    // lasts until a scene with another size or appearance replaces it.
    if (wallpaper_ && wallpaperWidth_ == w && wallpaperHeight_ == h && wallpaperAppearance_ == scene.appearance)
        return wallpaper_;
    if (wallpaper_) cairo_surface_destroy(wallpaper_);
    // The wallpaper has no detail finer than its gradients: it is drawn at a quarter of the
    // point size and scaled up smoothly.
    constexpr double kWallpaperResolution = 0.25;
    // A display of 1440 × 900 points at scale 2 is painted at 360 × 225 pixels and stretched 8
    // times to 2880 × 1800.
    int sw = pixels(scene.display.width, kWallpaperResolution), sh = pixels(scene.display.height, kWallpaperResolution);
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    cairo_t* sc = cairo_create(small);
    cairo_scale(sc, kWallpaperResolution, kWallpaperResolution);
    drawWallpaperInto(sc, scene.display, scene.appearance);
    cairo_destroy(sc);
    wallpaper_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(wallpaper_);
    // Each axis has its own factor, so a small surface whose size was rounded still fills the
    // large one to its edges.
    cairo_scale(cr, static_cast<double>(w) / sw, static_cast<double>(h) / sh);
    cairo_set_source_surface(cr, small, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(small);
    wallpaperWidth_ = w;
    wallpaperHeight_ = h;
    wallpaperAppearance_ = scene.appearance;
    return wallpaper_;
}

namespace {

// Everything every element depends on: the display's size, scale and appearance.
std::uint64_t sceneKeyOf(const Scene& scene) {
    int width = pixels(scene.display.width, scene.scale), height = pixels(scene.display.height, scene.scale);
    return Fingerprint().add(width).add(height).add(scene.scale).add(int(scene.appearance)).value();
}

// A status item's window picture, drawn again when its glyph or frame changed.
void updateItemLayer(KeptLayers& layers, const SceneStatusItem& item, const Scene& scene) {
    Fingerprint f;
    std::uint64_t look = addGlyph(f, item.glyph).add(item.frame).value();
    KeptLayer& kept = layers[itemName(item)];
    if (!kept.layer || kept.look != look)
        kept = {look, std::make_shared<Layer>(renderStatusItem(item, scene.appearance, scene.scale))};
}

}  // namespace

std::shared_ptr<const Frame> Compositor::composeWindows(const Scene& scene, std::uint32_t windowNumber) {
    Kept& k = *kept_;
    // Pictures kept for another size or appearance are compose()'s to drop, with what it drew.
    if (k.sceneKey && *k.sceneKey != sceneKeyOf(scene)) return nullptr;
    auto frame = std::make_shared<Frame>();
    frame->display = scene.display;
    frame->scale = scene.scale;
    frame->pointer = scene.pointer;
    frame->notch = scene.notchFrame();
    frame->serial = k.serial;
    for (const auto& item : scene.statusItems) {
        updateItemLayer(k.layers, item, scene);
        frame->windows[item.windowNumber] = k.layers[itemName(item)].layer;
    }
    // A frosted window's kept picture is stale once what lies under it changed since the last
    // frame drawn (compose() then makes its frost again).
    std::set<std::string> refrost;
    if (k.sceneKey) {
        std::vector<Element> elements;
        for (const auto& p : planScene(scene, k.layers, k.unknownContent)) elements.push_back(p.element);
        auto names = damageBetween(k.elements, elements, scene.scale).refrosted;
        refrost.insert(names.begin(), names.end());
    }
    std::uint64_t unknown = 0;
    for (const auto& w : scene.windows) {
        if (w.frame.isEmpty()) continue;
        std::string name = windowName(w);
        KeptLayer& kept = k.layers[name];
        std::uint64_t look = windowLook(w, unknown);
        bool unknownContent = w.content && w.contentVersion == 0;  // may have changed unseen
        if (!kept.layer || kept.look != look || unknownContent || refrost.count(name)) {
            if (w.effect) {
                if (w.windowNumber == windowNumber) return nullptr;
                continue;
            }
            // Without a frost a window's picture does not read the display.
            kept = {look, std::make_shared<Layer>(renderWindow(w, nullptr, scene.scale))};
        }
        frame->windows[w.windowNumber] = kept.layer;
    }
    return frame;
}

std::shared_ptr<const Frame> Compositor::compose(const Scene& scene) {
    Kept& k = *kept_;
    int width = pixels(scene.display.width, scene.scale), height = pixels(scene.display.height, scene.scale);
    std::uint64_t key = sceneKeyOf(scene);
    if (k.sceneKey != key) {
        k.elements.clear();
        k.layers.clear();
        k.dropFrosts();
    }
    std::vector<Planned> plan = planScene(scene, k.layers, k.unknownContent);
    std::vector<Element> elements;
    for (const auto& p : plan) elements.push_back(p.element);

    // What changed since the previous frame.
    FrameDamage change{true, {}};
    if (k.sceneKey == key) {
        Damage d = damageBetween(k.elements, elements, scene.scale);
        for (const auto& name : d.refrosted) {
            k.dropFrost(name);
            k.layers.erase(name);
        }
        change = {false, d.region.clippedTo(width, height).rects()};
    }
    k.sceneKey = key;
    k.elements = std::move(elements);
    k.history.emplace_back(++k.serial, change);
    if (k.history.size() > kDamageHistory) k.history.pop_front();

    // Status item windows have their pixels whether the menu bar shows them or not.
    std::set<std::string> present;
    for (const auto& item : scene.statusItems) {
        present.insert(itemName(item));
        updateItemLayer(k.layers, item, scene);
    }

    // A frame nobody holds, brought up to date where it is stale; a new one drawn whole.
    std::unique_ptr<Frame> reused;
    {
        std::lock_guard lock(pool_->mutex);
        auto& idle = pool_->idle;
        auto newest = std::max_element(idle.begin(), idle.end(), [](auto& a, auto& b) { return a->serial < b->serial; });
        if (newest != idle.end()) {
            reused = std::move(*newest);
            idle.erase(newest);
        }
    }
    FrameDamage stale{true, {}};
    if (reused && reused->pixels.width == width && reused->pixels.height == height) stale = damageSince(reused->serial);
    else reused.reset();
    if (!reused) {
        reused = std::make_unique<Frame>();
        reused->pixels = cairoBitmap(width, height);
    }
    Frame& frame = *reused;
    frame.display = scene.display;
    frame.scale = scene.scale;
    frame.pointer = scene.pointer;
    frame.notch = scene.notchFrame();
    frame.serial = k.serial;

    Region region;
    if (stale.everything) region.add({0, 0, width, height});
    for (const auto& r : stale.rects) region.add(r);
    pixelsDrawn_ = region.area();

    cairo_surface_t* surface = surfaceFor(frame.pixels);
    cairo_t* cr = cairo_create(surface);
    for (const auto& r : region.rects()) cairo_rectangle(cr, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    cairo_clip(cr);
    if (!region.isEmpty()) {
        // The wallpaper is opaque: its pixels replace what was there. Under the inside of an
        // opaque window they would be painted over, unless a frost made now reads them.
        cairo_save(cr);
        if (!makesFrost(plan, k)) {
            cairo_scale(cr, scene.scale, scene.scale);
            for (const auto& w : scene.windows)
                if (auto interior = opaqueWindowInterior(w); interior && !w.frame.isEmpty()) clipAround(cr, *interior);
            cairo_identity_matrix(cr);
        }
        cairo_surface_t* paper = wallpaper(scene);
        cairo_surface_flush(paper);
        if (!copyIntoClip(cr, cairo_image_surface_get_data(paper), cairo_image_surface_get_width(paper),
                          cairo_image_surface_get_height(paper), cairo_image_surface_get_stride(paper), 0, 0)) {
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(cr, paper, 0, 0);
            cairo_paint(cr);
        }
        cairo_restore(cr);
    }
    cairo_scale(cr, scene.scale, scene.scale);
    DrawContext context{surface, scene.scale, k.frosts};
    for (const auto& p : plan) {
        present.insert(p.element.name);
        if (region.intersects(pixelsOf(p.element.bounds, scene.scale))) p.draw(cr, context);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    // Windows wholly off the display were not drawn, but capture still reads their pixels.
    frame.windows.clear();
    std::uint64_t unknown = 0;
    for (const auto& w : scene.windows) {
        if (w.frame.isEmpty()) continue;
        std::string name = windowName(w);
        KeptLayer& kept = k.layers[name];
        std::uint64_t look = windowLook(w, unknown);
        bool unknownContent = w.content && w.contentVersion == 0;
        if (!kept.layer || (kept.look != look && !unknownContent))
            kept = {look, std::make_shared<Layer>(renderWindow(w, surface, scene.scale))};
        frame.windows[w.windowNumber] = kept.layer;
    }
    cairo_surface_destroy(surface);
    for (const auto& item : scene.statusItems) frame.windows[item.windowNumber] = k.layers[itemName(item)].layer;

    // What went is forgotten.
    std::erase_if(k.layers, [&](const auto& entry) { return !present.count(entry.first); });
    for (auto it = k.frosts.begin(); it != k.frosts.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        if (it->second) cairo_surface_destroy(it->second);
        it = k.frosts.erase(it);
    }

    std::weak_ptr<Pool> pool = pool_;
    return std::shared_ptr<const Frame>(reused.release(), [pool](const Frame* f) {
        std::unique_ptr<Frame> owned(const_cast<Frame*>(f));
        auto p = pool.lock();
        if (!p) return;
        owned->windows.clear();
        std::lock_guard lock(p->mutex);
        p->idle.push_back(std::move(owned));
        if (p->idle.size() > kIdleFrames) {
            auto oldest = std::min_element(p->idle.begin(), p->idle.end(), [](auto& a, auto& b) { return a->serial < b->serial; });
            p->idle.erase(oldest);
        }
    });
}

base::Bitmap screenImage(const Frame& frame, bool withPointer) {
    // A copy, because the frame may have other holders. The pointer is drawn on the copy, and the
    // frame's own pixels stay without one.
    base::Bitmap out = frame.pixels;
    if (!withPointer || !frame.pointer) return out;
    cairo_surface_t* surface = surfaceFor(out);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, frame.scale, frame.scale);
    drawPointer(cr, *frame.pointer);
    if (frame.notch) drawNotch(cr, *frame.notch);  // the pointer passes under the camera housing
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return out;
}

namespace {

// How far the pointer's arrow reaches from its tip, in points.
constexpr double kPointerExtent = 24;

// Exchanges the first and third byte of each of `count` 4-byte pixels, in place.
void swapRedAndBlue(std::uint8_t* pixels, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0x000000FF);
    for (; i + 4 <= count; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(pixels + 4 * i);
        __m128i v = _mm_loadu_si128(at);
        __m128i swapped = _mm_or_si128(_mm_and_si128(v, keep),
                                       _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                                    _mm_slli_epi32(_mm_and_si128(v, low), 16)));
        _mm_storeu_si128(at, swapped);
    }
#endif
    for (; i < count; ++i) std::swap(pixels[4 * i], pixels[4 * i + 2]);
}

// The region of `source` at whole pixels and its own size, when `source` is in cairo's layout
// and holds all of it: its pixels reordered to RGBA, which is what painting them would give.
// Captures of item windows are all of this kind, several times a second while the picker shows
// captured images.
std::optional<base::Bitmap> copiedRegion(const base::Bitmap& source, double x, double y, double w, double h, int width,
                                         int height) {
    if (w != width || h != height || x != std::floor(x) || y != std::floor(y)) return std::nullopt;
    if (source.bitsPerPixel != 32 || !source.littleEndian32 || source.alphaInfo != base::AlphaInfo::premultipliedFirst)
        return std::nullopt;
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    if (x0 < 0 || y0 < 0 || x0 + width > source.width || y0 + height > source.height) return std::nullopt;
    if (source.data.size() < static_cast<std::size_t>(source.bytesPerRow) * source.height) return std::nullopt;
    // The rows are copied as they are, each byte written once (no zeroed buffer first), then
    // red and blue change places: stored B, G, R, A (a word A R G B, little-endian) becomes
    // R, G, B, A. Premultiplied both sides.
    base::Bitmap out;
    out.width = width;
    out.height = height;
    out.bytesPerRow = 4 * width;
    const std::size_t rowBytes = static_cast<std::size_t>(out.bytesPerRow);
    out.data.reserve(rowBytes * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* from = source.row(y0 + row) + 4 * static_cast<std::size_t>(x0);
        out.data.insert(out.data.end(), from, from + rowBytes);
    }
    swapRedAndBlue(out.data.data(), out.data.size() / 4);
    return out;
}

// Scales the device-pixel region of `source` to an output of width × height, as RGBA.
base::Bitmap scaledRegion(const base::Bitmap& source, double x, double y, double w, double h, int width, int height) {
    if (auto copied = copiedRegion(source, x, y, w, h, width, height)) return std::move(*copied);
    // Only read as a source.
    cairo_surface_t* src = surfaceFor(const_cast<base::Bitmap&>(source));
    base::Bitmap out = cairoBitmap(width, height);
    cairo_surface_t* dst = surfaceFor(out);
    cairo_t* cr = cairo_create(dst);
    // The scale fits the region's size to the output and the offset brings its corner to the
    // output's corner. A region of 200 × 100 pixels at (40, 20) going to 100 × 50 is scaled by
    // 0.5, and source pixel (40, 20) lands at (0, 0).
    cairo_scale(cr, width / w, height / h);
    cairo_set_source_surface(cr, src, -x, -y);
    // The tolerance absorbs rounding in w and h, which may come from points times scale. At equal
    // size, nearest sampling avoids blending neighbouring pixels even when the origin is
    // fractional.
    bool exact = std::fabs(width - w) < 1e-9 && std::fabs(height - h) < 1e-9;
    cairo_pattern_set_filter(cairo_get_source(cr), exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(dst);
    cairo_surface_destroy(dst);
    cairo_surface_destroy(src);
    return toRGBA(out);
}

}  // namespace

std::optional<base::Bitmap> captureDisplay(const Frame& frame, std::optional<base::Rect> sourceRect, int width,
                                           int height, bool showsCursor) {
    if (width <= 0 || height <= 0) return std::nullopt;
    base::Rect all{0, 0, frame.display.width, frame.display.height};
    // No rectangle means the whole display. One that lies partly outside is accepted, and the part
    // beyond the display comes out transparent.
    base::Rect region = sourceRect ? *sourceRect : all;
    if (region.isEmpty() || !region.intersects(all)) return std::nullopt;
    double s = frame.scale;
    double x = region.x() * s, y = region.y() * s, w = region.width() * s, h = region.height() * s;
    // The arrow stretches away from its tip, so a pointer up to 24 points outside the region may
    // still show in it and counts as inside.
    bool cursorInside = showsCursor && frame.pointer && region.insetBy(-kPointerExtent, -kPointerExtent).contains(*frame.pointer);
    if (!cursorInside) return scaledRegion(frame.pixels, x, y, w, h, width, height);
    // The pointer is drawn on a copy of the region alone, with a margin for the filter to read
    // what lies around it as it would on the whole display.
    int margin = 2 + static_cast<int>(std::ceil(std::max(w / width, h / height)));
    // A reduced output reads several source pixels for each of its own, so the margin grows with
    // the reduction. For points {100, 50, 400, 300} at scale 2 and an output of 400 × 300, the
    // region is 800 × 600 pixels at (200, 100), the ratio is 2 and the margin 4, so the copy runs
    // from (196, 96) to (1004, 704).
    PixelRect copy = PixelRect{int(std::floor(x)) - margin, int(std::floor(y)) - margin, int(std::ceil(x + w)) + margin,
                               int(std::ceil(y + h)) + margin}
                         .clippedTo(frame.pixels.width, frame.pixels.height);
    if (copy.isEmpty()) return scaledRegion(frame.pixels, x, y, w, h, width, height);
    auto part = frame.pixels.cropped(copy.x0, copy.y0, copy.x1 - copy.x0, copy.y1 - copy.y0);
    if (!part) return std::nullopt;
    cairo_surface_t* surface = surfaceFor(*part);
    cairo_t* cr = cairo_create(surface);
    // Shifts by the copy's corner in pixels before scaling to points, so the pointer and notch can
    // be drawn at their display coordinates.
    cairo_translate(cr, -copy.x0, -copy.y0);
    cairo_scale(cr, s, s);
    drawPointer(cr, *frame.pointer);
    if (frame.notch) drawNotch(cr, *frame.notch);  // the pointer passes under the camera housing
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    // The region's place within the copy: when the copy starts at (196, 96), a region at (200,
    // 100) is read from (4, 4).
    return scaledRegion(*part, x - copy.x0, y - copy.y0, w, h, width, height);
}

std::optional<base::Bitmap> captureWindow(const Frame& frame, std::uint32_t windowNumber, int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    auto it = frame.windows.find(windowNumber);
    if (it == frame.windows.end() || !it->second) return std::nullopt;
    // The window's own layer, without its shadow, the pointer or whatever overlaps it. The whole
    // layer is fitted to the asked size, so other proportions stretch it.
    const base::Bitmap& px = it->second->pixels;
    return scaledRegion(px, 0, 0, px.width, px.height, width, height);
}

}  // namespace vmac::display
