// An item's images as the program draws them: the pixmap nearest the size of the cell, in the
// premultiplied layout cairo draws (ARGB32 words in the machine's byte order).
#pragma once
#include <optional>
#include <vector>

#include "base/Image.h"
#include "sni/Item.h"

namespace sni {

// The pixmap whose larger side is nearest `pixels`; between two equally near, the larger one,
// which scales down more cleanly. Nothing for an empty list.
const Pixmap* nearestPixmap(const std::vector<Pixmap>& pixmaps, int pixels);

// The pixmap converted, or nothing when its size and data disagree.
std::optional<base::Bitmap> bitmapFromPixmap(const Pixmap& pixmap);

// nearestPixmap, converted.
std::optional<base::Bitmap> bestPixmap(const std::vector<Pixmap>& pixmaps, int pixels);

}  // namespace sni
