// Symbol images: the symbol names the program uses, drawn with the closest glyph of the
// Material Icons font, and any Material Icons glyph by its own name ("cloud", "music_note").
// Also the drawing of any base::Image kind (captured bitmap, symbol, drawing, app icon).
// Main thread or any thread: nothing here keeps state between calls beyond pango's font caches.
#pragma once
#include <cairo.h>

#include <optional>
#include <string>

#include "base/Geometry.h"
#include "base/Image.h"
#include "ui/Color.h"

namespace ui {

// The Material Icons glyph name a symbol name is drawn with: the table entry for a symbol name
// the program uses, else the name itself when the font has a glyph of that name. Nothing for
// names the font cannot draw.
std::optional<std::string> materialGlyphName(const std::string& symbolName);

bool symbolExists(const std::string& name);

// The size in points of the symbol's image at `pointSize`: its glyph's ink bounds, so symbols
// differ in width and height as system symbols do. Zero for unknown names.
base::Size symbolSize(const std::string& name, double pointSize);

// Draws the symbol centred in `box` (points in the cairo context's user space) at `pointSize`.
// The weight thickens the glyph's strokes (the font has a single weight). Draws nothing for
// unknown names.
void drawSymbol(cairo_t* cr, const std::string& name, base::Rect box, double pointSize,
                base::FontWeight weight, RGBA colour);

// The symbol alone, at `scale` pixels per point, sized symbolSize × scale (rounded up).
// Layout: cairo's ARGB32, i.e. AlphaInfo::premultipliedFirst with littleEndian32 (bytes B, G, R,
// A in memory). Empty (0 × 0) for unknown names.
base::Bitmap renderSymbol(const std::string& name, double pointSize, base::FontWeight weight,
                          double scale, RGBA colour);

// A base::Image as a platform symbol image: kind symbol, its size from symbolSize, template.
// An empty image for names the font cannot draw.
base::Image symbolImage(const std::string& name, double pointSize = 13,
                        base::FontWeight weight = base::FontWeight::regular);

// A drawing made in code, its own points stretched to `rect`, in one colour. Draws nothing for a
// drawing without a size.
void drawDrawing(cairo_t* cr, const base::Drawing& drawing, base::Rect rect, RGBA colour);

// A bitmap in any 32-bit layout stretched to `rect` (and clipped to it), or with a tint its alpha
// filled with the tint. Draws nothing for a bitmap whose rows its data does not hold.
void drawBitmap(cairo_t* cr, const base::Bitmap& bitmap, base::Rect rect, std::optional<RGBA> tint);

// The icon of an application that brought none, in the middle of `box`: a rounded square
// filling 80% of its shorter side, in a colour of the application's own (from the bundle
// identifier, or the name without one) shaded downwards, with the initial of `name` in white.
void drawGeneratedAppIcon(cairo_t* cr, const std::string& bundleIdentifier, const std::string& name, base::Rect box);
// The same as an image of kind appIcon, `points` wide and high, with a bitmap at `scale` pixels
// per point (cairo's layout).
base::Image generatedAppIcon(const std::string& bundleIdentifier, const std::string& name, double points = 64,
                             double scale = 2);

// Draws any image kind into `rect` (stretched to it; callers keep the aspect ratio):
// bitmaps in any 32-bit layout, symbols (their info's size and weight, scaled to the rect),
// drawings (ops scaled from the drawing's size), and application icons (their bitmap, or the
// generated icon when they carry none, its initial from the accessibility description or else
// the bundle identifier's last component). With a tint, the image is drawn as a template: its
// alpha filled with the tint. Symbols and template images without a tint are drawn in black.
void renderImage(cairo_t* cr, const base::Image& image, base::Rect rect,
                 std::optional<RGBA> tint = std::nullopt);

}  // namespace ui
