#include "vmac/display/Compositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vmac/display/Glyphs.h"
#include "vmac/display/Layout.h"
#include "vmac/display/Text.h"

namespace vmac::display {

namespace {

using platform::Appearance;

// The colours of one appearance.
struct Palette {
    Colour barTint, barText;
    Colour windowBackground, titleBar, titleText, windowEdge;
    Colour materialTint, separator;
    Colour menuText, menuDisabled, menuSecondary, accent;
    Colour alertBackground, buttonFace, buttonText;
    Colour tooltipBackground, tooltipText;
};

Palette paletteFor(Appearance a) {
    if (a == Appearance::darkAqua)
        return {
            .barTint = Colour::rgb(0x101014, 0.42),
            .barText = Colour::rgb(0xFFFFFF),
            .windowBackground = Colour::rgb(0x2A2A2C),
            .titleBar = Colour::rgb(0x343437),
            .titleText = Colour::rgb(0xE6E6E6),
            .windowEdge = Colour::rgb(0xFFFFFF, 0.14),
            .materialTint = Colour::rgb(0x2C2C30, 0.74),
            .separator = Colour::rgb(0xFFFFFF, 0.16),
            .menuText = Colour::rgb(0xF2F2F2),
            .menuDisabled = Colour::rgb(0xFFFFFF, 0.28),
            .menuSecondary = Colour::rgb(0xFFFFFF, 0.5),
            .accent = Colour::rgb(0x0A84FF),
            .alertBackground = Colour::rgb(0x323235),
            .buttonFace = Colour::rgb(0x5A5A5E),
            .buttonText = Colour::rgb(0xF2F2F2),
            .tooltipBackground = Colour::rgb(0x3A3A3C),
            .tooltipText = Colour::rgb(0xEEEEEE),
        };
    return {
        .barTint = Colour::rgb(0xF6F6F6, 0.5),
        .barText = Colour::rgb(0x000000, 0.85),
        .windowBackground = Colour::rgb(0xECECEC),
        .titleBar = Colour::rgb(0xE4E4E4),
        .titleText = Colour::rgb(0x262626),
        .windowEdge = Colour::rgb(0x000000, 0.16),
        .materialTint = Colour::rgb(0xF4F4F6, 0.74),
        .separator = Colour::rgb(0x000000, 0.12),
        .menuText = Colour::rgb(0x1A1A1A),
        .menuDisabled = Colour::rgb(0x000000, 0.26),
        .menuSecondary = Colour::rgb(0x000000, 0.45),
        .accent = Colour::rgb(0x007AFF),
        .alertBackground = Colour::rgb(0xECECEC),
        .buttonFace = Colour::rgb(0xFFFFFF),
        .buttonText = Colour::rgb(0x1A1A1A),
        .tooltipBackground = Colour::rgb(0xF5F5F5),
        .tooltipText = Colour::rgb(0x1A1A1A),
    };
}

constexpr Font kMenuBarFont{13, Weight::regular};
constexpr Font kMenuBarBoldFont{13, Weight::bold};
constexpr Font kGlyphTextFont{13, Weight::medium};
constexpr Font kTitleFont{13, Weight::semibold};
constexpr Font kMenuFont{13, Weight::regular};
constexpr Font kAlertMessageFont{13, Weight::bold};
constexpr Font kAlertInformativeFont{11, Weight::regular};
constexpr Font kAlertButtonFont{13, Weight::regular};
constexpr Font kTooltipFont{11, Weight::regular};
constexpr double kMenuCornerRadius = 8, kAlertCornerRadius = 10;

int pixels(double points, double scale) { return std::max(1, static_cast<int>(std::lround(points * scale))); }

// A cairo context over a fresh transparent layer of `frame`'s size, in points from its top left.
struct LayerCanvas {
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
    base::Bitmap take() {
        cairo_surface_flush(surface);
        return std::move(bitmap);
    }
};

void paintLayer(cairo_t* cr, const Layer& layer, double scale, double alpha) {
    // Only read as a source: the layer's pixels stay as they are.
    auto& pixels = const_cast<base::Bitmap&>(layer.pixels);
    cairo_surface_t* s = surfaceFor(pixels);
    cairo_save(cr);
    cairo_translate(cr, layer.frame.x(), layer.frame.y());
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

// Paints a frosted version of what the display shows under `rect` (points), clipped to the
// current path's shape by the caller.
void paintFrost(cairo_t* cr, cairo_surface_t* display, const base::Rect& rect, const base::Rect& at, double scale) {
    int x = static_cast<int>(std::floor(rect.x() * scale)), y = static_cast<int>(std::floor(rect.y() * scale));
    int w = pixels(rect.width(), scale), h = pixels(rect.height(), scale);
    cairo_surface_t* frost = frostedCopy(display, x, y, w, h);
    int fw = cairo_image_surface_get_width(frost), fh = cairo_image_surface_get_height(frost);
    cairo_save(cr);
    cairo_translate(cr, at.x(), at.y());
    cairo_scale(cr, at.width() / fw, at.height() / fh);
    cairo_set_source_surface(cr, frost, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(frost);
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
    Colour a = Colour::rgb(from), b = Colour::rgb(to);
    cairo_pattern_add_color_stop_rgb(base, 0, a.r, a.g, a.b);
    cairo_pattern_add_color_stop_rgb(base, 1, b.r, b.g, b.b);
    cairo_set_source(cr, base);
    cairo_paint(cr);
    cairo_pattern_destroy(base);
    for (const auto& blob : blobs) {
        double cx = blob.x * w, cy = blob.y * h, r = blob.r * std::max(w, h);
        cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
        Colour c = Colour::rgb(blob.colour);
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
void drawLogo(cairo_t* cr, const base::Rect& box, Colour colour) {
    double cx = box.midX(), cy = box.midY() + 1, r = 6.5;
    cairo_save(cr);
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

void drawGlyph(cairo_t* cr, const SceneGlyph& glyph, const base::Rect& itemFrame, Colour colour) {
    base::Rect box = glyphBox(glyph, itemFrame);
    if (!glyph.image.isEmpty()) drawImage(cr, glyph.image, box, colour);
    else if (!glyph.text.empty()) drawText(cr, glyph.text, box.origin, kGlyphTextFont, colour);
    else if (!glyph.symbol.empty()) drawSymbolGlyph(cr, glyph.symbol, box, colour);
}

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
    static constexpr double shape[][2] = {{0, 0}, {0, 16.5}, {4, 12.8}, {6.8, 19.2}, {9.6, 18}, {6.9, 11.8}, {12, 11.8}};
    cairo_save(cr);
    cairo_translate(cr, tip.x, tip.y);
    cairo_new_path(cr);
    for (const auto& p : shape) cairo_line_to(cr, p[0], p[1]);
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgb(cr, 1, 1, 1);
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
        Colour grey = w.appearance == Appearance::darkAqua ? Colour::rgb(0x5C5C60) : Colour::rgb(0xCFCFCF);
        Colour c = w.isKey && works[i] ? Colour::rgb(colours[i]) : grey;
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
        paintFrost(cr, display, w.frame, bounds, scale);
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
        Colour titleColour = w.isKey ? pal.titleText : pal.titleText.withAlpha(0.5);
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
        Colour c = pal.separator;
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

Layer renderStatusItem(const SceneStatusItem& item, Appearance appearance, double scale) {
    LayerCanvas canvas(item.frame, scale);
    drawGlyph(canvas.cr, item.glyph, {0, 0, item.frame.width(), item.frame.height()}, menuBarTextColour(appearance));
    return {item.frame, canvas.take()};
}

void drawMenuBar(cairo_t* cr, cairo_surface_t* display, const Scene& scene, const Palette& pal) {
    base::Rect bar = scene.menuBarFrame();
    cairo_save(cr);
    cairo_rectangle(cr, bar.x(), bar.y(), bar.width(), bar.height());
    cairo_clip(cr);
    paintFrost(cr, display, bar, bar, scene.scale);
    setColour(cr, pal.barTint);
    cairo_paint(cr);
    cairo_restore(cr);

    for (const auto& title : menuBarTitles(scene)) {
        if (title.text.empty()) {
            drawLogo(cr, title.frame, pal.barText);
            continue;
        }
        Font font = title.bold ? kMenuBarBoldFont : kMenuBarFont;
        base::Size t = measureText(title.text, font);
        drawText(cr, title.text, {title.frame.midX() - t.width / 2, title.frame.midY() - t.height / 2}, font, pal.barText);
    }
}

void drawStatusItemHighlight(cairo_t* cr, const base::Rect& frame, Appearance appearance) {
    double inset = std::max(2.0, (frame.height() - 24) / 2);
    roundedRect(cr, {frame.x(), frame.y() + inset, frame.width(), frame.height() - 2 * inset}, 5);
    cairo_set_source_rgba(cr, appearance == Appearance::darkAqua ? 1 : 0, appearance == Appearance::darkAqua ? 1 : 0,
                          appearance == Appearance::darkAqua ? 1 : 0, appearance == Appearance::darkAqua ? 0.22 : 0.12);
    cairo_fill(cr);
}

void drawOverflowButton(cairo_t* cr, const Scene& scene, const base::Rect& frame, Colour colour) {
    if (scene.overflowButtonHighlighted) drawStatusItemHighlight(cr, frame, scene.appearance);
    Font font{16, Weight::medium};
    base::Size t = measureText("\u00BB", font);
    drawText(cr, "\u00BB", {frame.midX() - t.width / 2, frame.midY() - t.height / 2 - 1}, font, colour);
}

void drawMenu(cairo_t* cr, cairo_surface_t* display, const Scene& scene, const SceneMenu& menu, const Palette& pal) {
    MenuLayout layout = layoutMenu(menu, scene.display);
    const base::Rect& f = layout.frame;
    dropShadow(cr, f, kMenuCornerRadius, 14, 6, 0.35);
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
        Colour text = highlighted ? Colour::rgb(0xFFFFFF) : item.enabled ? pal.menuText : pal.menuDisabled;
        base::Size t = measureText(item.title, kMenuFont);
        double ty = row.midY() - t.height / 2;
        if (item.checked) drawText(cr, "\u2713", {row.x() + 8, ty}, kMenuFont, text);
        if (!item.icon.isEmpty()) drawGlyph(cr, item.icon, menuIconBox(layout, row), text);
        drawText(cr, item.title, {row.x() + layout.titleInset, ty}, kMenuFont, text);
        if (!item.keyEquivalent.empty()) {
            std::string label = keyEquivalentLabel(item.keyEquivalent);
            base::Size k = measureText(label, kMenuFont);
            Colour keyColour = highlighted ? Colour::rgb(0xFFFFFF) : item.enabled ? pal.menuSecondary : pal.menuDisabled;
            drawText(cr, label, {row.maxX() - 16 - k.width, ty}, kMenuFont, keyColour);
        }
    }
}

void drawAlert(cairo_t* cr, const Scene& scene, const SceneAlert& alert, const Palette& pal) {
    AlertLayout layout = layoutAlert(alert, scene.display);
    const base::Rect& f = layout.frame;
    dropShadow(cr, f, kAlertCornerRadius, 24, 10, 0.45);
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
        Colour face = isDefault ? pal.accent : pal.buttonFace;
        setColour(cr, face);
        cairo_fill_preserve(cr);
        if (pressed) {
            cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
            cairo_fill_preserve(cr);
        }
        cairo_set_line_width(cr, 0.5);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.2);
        cairo_stroke(cr);
        Colour text = isDefault ? Colour::rgb(0xFFFFFF) : pal.buttonText;
        base::Size t = measureText(alert.buttons[i], kAlertButtonFont);
        drawText(cr, alert.buttons[i], {b.midX() - t.width / 2, b.midY() - t.height / 2}, kAlertButtonFont, text);
    }
}

void drawTooltip(cairo_t* cr, const Scene& scene, const SceneTooltip& tip, const Palette& pal) {
    base::Rect f = tooltipFrame(tip, scene.display);
    dropShadow(cr, f, 4, 6, 2, 0.25);
    roundedRect(cr, f, 4);
    setColour(cr, pal.tooltipBackground);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 0.5);
    setColour(cr, pal.windowEdge);
    cairo_stroke(cr);
    drawText(cr, tip.text, {f.x() + 6, f.y() + 3}, kTooltipFont, pal.tooltipText, f.width() - 12);
}

}  // namespace

Colour menuBarTextColour(platform::Appearance appearance) { return paletteFor(appearance).barText; }

Compositor::Compositor() = default;

Compositor::~Compositor() {
    if (wallpaper_) cairo_surface_destroy(wallpaper_);
}

cairo_surface_t* Compositor::wallpaper(const Scene& scene) {
    int w = pixels(scene.display.width, scene.scale), h = pixels(scene.display.height, scene.scale);
    if (wallpaper_ && wallpaperWidth_ == w && wallpaperHeight_ == h && wallpaperAppearance_ == scene.appearance)
        return wallpaper_;
    if (wallpaper_) cairo_surface_destroy(wallpaper_);
    // The wallpaper has no detail finer than its gradients: it is drawn at a quarter of the
    // point size and scaled up smoothly.
    constexpr double kWallpaperResolution = 0.25;
    int sw = pixels(scene.display.width, kWallpaperResolution), sh = pixels(scene.display.height, kWallpaperResolution);
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    cairo_t* sc = cairo_create(small);
    cairo_scale(sc, kWallpaperResolution, kWallpaperResolution);
    drawWallpaperInto(sc, scene.display, scene.appearance);
    cairo_destroy(sc);
    wallpaper_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(wallpaper_);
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

std::shared_ptr<const Frame> Compositor::compose(const Scene& scene) {
    auto frame = std::make_shared<Frame>();
    frame->display = scene.display;
    frame->scale = scene.scale;
    frame->pointer = scene.pointer;
    frame->notch = scene.notchFrame();
    Palette pal = paletteFor(scene.appearance);

    frame->pixels = cairoBitmap(pixels(scene.display.width, scene.scale), pixels(scene.display.height, scene.scale));
    cairo_surface_t* surface = surfaceFor(frame->pixels);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_surface(cr, wallpaper(scene), 0, 0);
    cairo_paint(cr);
    cairo_scale(cr, scene.scale, scene.scale);

    drawMenuBar(cr, surface, scene, pal);
    for (const auto& item : scene.statusItems) {
        Layer layer = renderStatusItem(item, scene.appearance, scene.scale);
        if (item.drawn) {
            if (item.highlighted) drawStatusItemHighlight(cr, item.frame, scene.appearance);
            paintLayer(cr, layer, scene.scale, 1);
        }
        frame->windows[item.windowNumber] = std::move(layer);
    }
    if (scene.overflowButton) drawOverflowButton(cr, scene, *scene.overflowButton, pal.barText);

    std::vector<const SceneWindow*> windows;
    for (const auto& w : scene.windows) windows.push_back(&w);
    std::stable_sort(windows.begin(), windows.end(), [](auto* a, auto* b) { return a->level < b->level; });
    for (const SceneWindow* w : windows) {
        if (w->frame.isEmpty()) continue;
        if (w->hasShadow) {
            double radius = w->effect ? w->effect->cornerRadius : (w->titled ? kWindowCornerRadius : 0);
            dropShadow(cr, w->frame, radius, w->isKey ? 22 : 14, w->isKey ? 8 : 4, (w->isKey ? 0.45 : 0.3) * w->alpha);
        }
        cairo_surface_flush(surface);
        Layer layer = renderWindow(*w, surface, scene.scale);
        paintLayer(cr, layer, scene.scale, w->alpha);
        frame->windows[w->windowNumber] = std::move(layer);
    }

    if (scene.menu) {
        cairo_surface_flush(surface);
        drawMenu(cr, surface, scene, *scene.menu, pal);
    }
    if (scene.alert) drawAlert(cr, scene, *scene.alert, pal);
    if (scene.tooltip && !scene.tooltip->text.empty()) drawTooltip(cr, scene, *scene.tooltip, pal);
    if (frame->notch) drawNotch(cr, *frame->notch);

    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return frame;
}

base::Bitmap screenImage(const Frame& frame, bool withPointer) {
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

// Scales the device-pixel region of `source` to an output of width × height, as RGBA.
base::Bitmap scaledRegion(const base::Bitmap& source, double x, double y, double w, double h, int width, int height) {
    // Only read as a source.
    cairo_surface_t* src = surfaceFor(const_cast<base::Bitmap&>(source));
    base::Bitmap out = cairoBitmap(width, height);
    cairo_surface_t* dst = surfaceFor(out);
    cairo_t* cr = cairo_create(dst);
    cairo_scale(cr, width / w, height / h);
    cairo_set_source_surface(cr, src, -x, -y);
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
    base::Rect region = sourceRect ? *sourceRect : all;
    if (region.isEmpty() || !region.intersects(all)) return std::nullopt;
    double s = frame.scale;
    bool cursorInside = showsCursor && frame.pointer && region.insetBy(-kPointerExtent, -kPointerExtent).contains(*frame.pointer);
    std::optional<base::Bitmap> withCursor;
    if (cursorInside) withCursor = screenImage(frame, true);
    const base::Bitmap& screen = withCursor ? *withCursor : frame.pixels;
    return scaledRegion(screen, region.x() * s, region.y() * s, region.width() * s, region.height() * s, width, height);
}

std::optional<base::Bitmap> captureWindow(const Frame& frame, std::uint32_t windowNumber, int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    auto it = frame.windows.find(windowNumber);
    if (it == frame.windows.end()) return std::nullopt;
    const base::Bitmap& px = it->second.pixels;
    return scaledRegion(px, 0, 0, px.width, px.height, width, height);
}

bool writeScreenshot(const Frame& frame, const std::string& path) {
    return base::writePNG(path, screenImage(frame, true));
}

}  // namespace vmac::display
