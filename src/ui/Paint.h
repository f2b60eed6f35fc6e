// Drawing primitives over cairo and pango shared by the toolkit's nodes and by whatever else
// draws in the toolkit's look (the virtual Mac's display): colours, rounded shapes and text.
// Any thread; nothing here keeps state between calls beyond pango's font caches.
#pragma once
#include <cairo.h>
#include <pango/pangocairo.h>

#include <optional>
#include <string>

#include "base/Geometry.h"
#include "ui/Color.h"
#include "ui/Font.h"

namespace ui {

class Shape;

namespace paint {

void setColour(cairo_t* cr, RGBA c);

// A rounded rectangle as a new sub-path; the radius is clamped to half the shorter side.
// Continuous corners start further along the sides and bend more gently than circular ones;
// circular ones are quarter circles (each one cubic).
void roundedRect(cairo_t* cr, base::Rect r, double radius, bool continuous = true);
// The same with elliptical corners `radiusX` wide and `radiusY` high, each clamped to half its
// side; a plain rectangle when either is zero.
void roundedRect(cairo_t* cr, base::Rect r, double radiusX, double radiusY);

void shapePath(cairo_t* cr, const Shape& shape, base::Rect r);
void fill(cairo_t* cr, const Shape& shape, base::Rect r, RGBA c);

// The unhinted font options and `font`'s description set on `layout` (and its context), so that
// text measures the same at every backing scale. Every text of the toolkit is set up here.
void setUpLayout(PangoLayout* layout, const Font& font);
// A new description of `font` in the system family; the caller frees it.
PangoFontDescription* fontDescription(const Font& font);
// A pango layout of `text` in `font`, wrapped at `width` when given, limited to `lines` lines
// with tail truncation when given. Caller unrefs.
PangoLayout* textLayout(cairo_t* cr, const std::string& text, const Font& font,
                        std::optional<double> width, std::optional<int> lines);
base::Size measureText(const std::string& text, const Font& font, std::optional<double> width,
                       std::optional<int> lines);
void drawText(cairo_t* cr, const std::string& text, const Font& font, base::Rect r, RGBA colour,
              std::optional<int> lines, bool centred = false);
std::string fontName(const Font& font);
PangoWeight pangoWeight(base::FontWeight weight);

}  // namespace paint
}  // namespace ui
