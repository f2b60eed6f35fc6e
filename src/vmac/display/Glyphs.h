// Symbol glyphs as the display draws them inside a box, in one colour.
#pragma once
#include <cairo.h>

#include <string>

#include "base/Geometry.h"
#include "vmac/display/Paint.h"

namespace vmac::display {

void drawSymbolGlyph(cairo_t* cr, const std::string& name, const base::Rect& box, Colour colour);

}  // namespace vmac::display
