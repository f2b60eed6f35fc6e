// Moving pixels between base::Bitmap and cairo image surfaces.
#pragma once
#include <cairo.h>

#include "base/Image.h"

namespace ui {

// A zero-filled bitmap in cairo's ARGB32 layout (premultipliedFirst, little-endian words).
base::Bitmap cairoBitmap(int width, int height);

// A new ARGB32 surface holding a copy of the bitmap's pixels, converted from any 32-bit layout
// (straight or premultiplied alpha, alpha first or last, either byte order). The caller owns it.
// Null for bitmaps that are not 32-bit or whose data is short.
cairo_surface_t* surfaceFromBitmap(const base::Bitmap& bitmap);

// A surface drawing straight into a bitmap of cairo's layout (no copy); the bitmap must outlive
// it. Null when the bitmap is not in cairo's layout or its rows are too short.
cairo_surface_t* surfaceOnBitmap(base::Bitmap& bitmap);

// A copy of an ARGB32 surface as a bitmap in cairo's layout.
base::Bitmap bitmapFromSurface(cairo_surface_t* surface);

}  // namespace ui
