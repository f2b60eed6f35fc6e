/*
 * Draws an application's icon with cairo: a rounded square filled with a vertical gradient, and
 * one white character centred on it. The hue comes from a hash of the bundle identifier, so the
 * same identifier gives the same colours on each call and nothing is stored. The drawing is laid
 * out in points, and the context's scale turns it into pixels.
 */
#include "vmac/display/AppIcon.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>

#include "base/Unicode.h"
#include "vmac/display/Paint.h"
#include "vmac/display/Text.h"

namespace vmac::display {

namespace {

std::uint32_t fnv1a(const std::string& s) {
    std::uint32_t h = 2166136261u;
    // Bytes are taken as unsigned: a sign-extended byte above 127 would change the upper bits of
    // the hash, and with them the colour.
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

RGBA fromHSV(double h, double s, double v) {
    // Hue 90, s 0.55, v 0.95: c = 0.5225, hp = 1.5, x = 0.26125, m = 0.4275, which gives about
    // (0.689, 0.95, 0.428).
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
    auto cps = base::codePoints(name);
    if (cps.empty()) return "?";
    char32_t c = cps.front();
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    return base::fromCodePoints({c});
}

}  // namespace

base::Image appIcon(const std::string& bundleIdentifier, const std::string& name, double points, double scale) {
    // At least one pixel, even when the size rounds to zero.
    int px = std::max(1, static_cast<int>(std::lround(points * scale)));
    base::Bitmap bitmap = cairoBitmap(px, px);
    cairo_surface_t* surface = surfaceFor(bitmap);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);

    double hue = fnv1a(bundleIdentifier.empty() ? name : bundleIdentifier) % 360;
    // The hue may pass 360 here; fromHSV wraps it, so 355 + 12 becomes 7.
    RGBA top = fromHSV(hue, 0.55, 0.95), bottom = fromHSV(hue + 12, 0.8, 0.7);
    // The icon grid's margin and corner: the square fills about 80% of the icon, as the
    // system's icons do.
    double inset = points * 0.1, side = points - 2 * inset;
    // For 64 points: inset 6.4, side 51.2, corner radius 11.52.
    base::Rect square{inset, inset, side, side};
    roundedRect(cr, square, side * 0.225);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, square.minY(), 0, square.maxY());
    cairo_pattern_add_color_stop_rgb(gradient, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(gradient, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);

    std::string initial = initialOf(name);
    Font font{side * 0.55, Weight::bold};
    base::Size text = measureText(initial, font);
    drawText(cr, initial, {square.midX() - text.width / 2, square.midY() - text.height / 2}, font, {1, 1, 1, 1});

    // The context and surface are finished with before the bitmap is moved into the image.
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);

    base::Image image = base::Image::fromBitmap(std::move(bitmap), {points, points});
    image.kind = base::ImageKind::appIcon;
    image.bundleIdentifier = bundleIdentifier;
    return image;
}

}  // namespace vmac::display
