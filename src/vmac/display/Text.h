// Text for the display: the interface font through pango, measured and drawn in points.
// Any thread; each call makes its own layout.
#pragma once
#include <cairo.h>

#include <string>

#include "base/Geometry.h"
#include "vmac/display/Paint.h"

namespace vmac::display {

enum class Weight { regular, medium, semibold, bold };
enum class Align { left, center, right };

struct Font {
    double size = 13;  // points
    Weight weight = Weight::regular;
};

inline constexpr const char* kInterfaceFamily = "Inter";

// The text's extent; with a wrap width, lines break at words within it.
base::Size measureText(const std::string& text, Font font, double wrapWidth = -1);

// Draws with the top left of the text's box at `topLeft`, in the context's user space
// (points when the context is scaled by the backing scale). Aligned within the wrap width.
void drawText(cairo_t* cr, const std::string& text, base::Point topLeft, Font font, RGBA colour,
              double wrapWidth = -1, Align align = Align::left);

}  // namespace vmac::display
