// Drawing helpers of the compositor over cairo: soft shadows, the frosted blur, images in a
// box, and the bridge between cairo surfaces and base::Bitmap; colours, shapes and bitmaps
// through the toolkit's own.
#pragma once
#include <cairo.h>

#include <cstdint>
#include <optional>

#include "base/Geometry.h"
#include "base/Image.h"
#include "ui/Bitmaps.h"
#include "ui/Color.h"
#include "ui/Paint.h"

namespace vmac::display {

// Colours and rounded shapes are the toolkit's own.
using ui::RGBA;
using ui::paint::setColour;

// A rounded rectangle path with circular corners; the radius is clamped to half the shorter side.
inline void roundedRect(cairo_t* cr, const base::Rect& r, double radius) {
    ui::paint::roundedRect(cr, r, radius, /*continuous=*/false);
}

// A soft shadow of a rounded rectangle, drawn in user space under where the shape will go.
// `covered` (user space) is where opaque pixels will be painted over it: the shadow is drawn
// only around it, where it shows.
void dropShadow(cairo_t* cr, const base::Rect& shape, double radius, double blur, double offsetY, double alpha,
                std::optional<base::Rect> covered = std::nullopt);
// Narrows the clip to all but the whole device pixels inside `covered` (user space), or to
// those pixels alone: where something opaque is painted, what lies under it need not be, and
// it may be copied rather than blended. The user matrix must be a scale and a translation.
void clipAround(cairo_t* cr, const base::Rect& covered);
void clipInside(cairo_t* cr, const base::Rect& covered);
// Paints `source` (pixels in cairo's layout, `stride` bytes a row) with the SOURCE operator
// at a whole device-pixel offset and no scaling, as cairo would, by copying rows: where the
// clip allows, its pixels replace the target's, and transparent ones where it has none. Only
// when the clip is whole device-pixel rectangles and the target an ARGB32 image; false, having
// drawn nothing, otherwise.
bool copyIntoClip(cairo_t* cr, const std::uint8_t* source, int width, int height, int stride, int dx, int dy);

// Paints `colour` through an A8 mask at a whole device-pixel offset over the target, as
// cairo_mask_surface with a solid source does, in the same arithmetic. The same conditions as
// copyIntoClip; false, having drawn nothing, otherwise.
bool shadeIntoClip(cairo_t* cr, cairo_surface_t* mask, int dx, int dy, RGBA colour);

// The part of a rounded rectangle that is surely filled, whatever the corners: the shape less
// its radius and a point of antialiasing on every side.
base::Rect opaqueInterior(const base::Rect& shape, double radius);

// The pixels of `source` (a device-space region of an ARGB32 surface) blurred heavily: what a
// frosted material shows of what lies behind it. Returns a new surface of the region's size
// scaled down; paint it scaled back up. The caller destroys it.
cairo_surface_t* frostedCopy(cairo_surface_t* source, int x, int y, int w, int h);

// Bitmaps in cairo's own layout, and any 32-bit bitmap as a new surface: the kit's own.
using ui::cairoBitmap;
using ui::surfaceFromBitmap;
// A surface that draws into the bitmap's pixels (ui::surfaceOnBitmap); the bitmap must outlive
// it. For a bitmap cairo cannot draw into, a surface of no pixels: drawing on it does nothing.
cairo_surface_t* surfaceFor(base::Bitmap& bitmap);
// Any 32-bit bitmap as bytes R, G, B, A with premultiplied alpha (premultipliedLast).
base::Bitmap toRGBA(const base::Bitmap& bitmap);

// The image drawn into `box` (user space), aspect-fit and centred, through the toolkit's image
// drawing. Template images, symbols and drawings take `tint`; other bitmaps keep their colours.
// An application icon without a bitmap is the toolkit's generated icon, and a symbol the font
// does not know is drawSymbolGlyph's placeholder.
void drawImage(cairo_t* cr, const base::Image& image, const base::Rect& box, RGBA tint);

}  // namespace vmac::display
