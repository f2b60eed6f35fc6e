// Text for the display: the toolkit's fonts set up by the toolkit's text code, measured and
// drawn in points at a top-left point, with the display's own wrap and alignment, long texts
// laid out in pieces, and the laid-out texts a frame draws kept for the next.
// Any thread; the kept layouts and sizes are per thread.
#pragma once
#include <cairo.h>

#include <string>

#include "base/Geometry.h"
#include "ui/Font.h"
#include "vmac/display/Paint.h"

namespace vmac::display {

using ui::Font;
enum class Align { left, center, right };

// The fonts of the menu bar, window titles, menus, alerts and tooltips: what the layout
// measures is what the compositor draws.
inline const Font kMenuBarFont = Font::system(13);
inline const Font kMenuBarBoldFont = Font::system(13, base::FontWeight::bold);
inline const Font kGlyphTextFont = Font::system(13, base::FontWeight::medium);
inline const Font kTitleFont = Font::system(13, base::FontWeight::semibold);
inline const Font kMenuFont = Font::system(13);
inline const Font kAlertMessageFont = Font::system(13, base::FontWeight::bold);
inline const Font kAlertInformativeFont = Font::system(11);
inline const Font kAlertButtonFont = Font::system(13);
inline const Font kTooltipFont = Font::system(11);

// The text's extent; with a wrap width, lines break at words within it.
base::Size measureText(const std::string& text, const Font& font, double wrapWidth = -1);

// Draws with the top left of the text's box at `topLeft`, in the context's user space
// (points when the context is scaled by the backing scale). Aligned within the wrap width.
void drawText(cairo_t* cr, const std::string& text, base::Point topLeft, const Font& font, RGBA colour,
              double wrapWidth = -1, Align align = Align::left);

}  // namespace vmac::display
