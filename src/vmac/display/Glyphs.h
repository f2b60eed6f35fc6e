// Symbol glyphs as the display draws them inside a box, in one colour.
#pragma once
#include <cairo.h>

#include <string>

#include "base/Geometry.h"
#include "base/Image.h"
#include "ui/Color.h"

namespace vmac::display {

using ui::RGBA;

// The point size of symbols in the menu bar.
inline constexpr double kMenuBarSymbolSize = 15;

// Names the symbol font does not know are drawn as an outlined rounded square, so that the
// item still shows where it is.
void drawSymbolGlyph(cairo_t* cr, const std::string& name, const base::Rect& box, RGBA colour,
                     double pointSize = kMenuBarSymbolSize, base::FontWeight weight = base::FontWeight::regular);

}  // namespace vmac::display
