// The image a row of the order editor shows for an item.
#pragma once
#include "base/Image.h"

namespace kestrune {

// A captured image without the fully transparent rows and columns around its glyph, its point
// size cut by the same share, so that fitting it into the row's box scales the glyph, not the
// empty margin. Images without a bitmap, and bitmaps with nothing drawn, come back unchanged.
base::Image trimmedTransparentMargins(const base::Image& image);

}  // namespace kestrune
