#include "vmac/display/Glyphs.h"

#include "ui/Paint.h"
#include "ui/Symbols.h"

namespace vmac::display {

void drawSymbolGlyph(cairo_t* cr, const std::string& name, const base::Rect& box, RGBA colour, double pointSize,
                     base::FontWeight weight) {
    if (ui::symbolExists(name)) {
        ui::drawSymbol(cr, name, box, pointSize, weight, colour);
        return;
    }
    cairo_save(cr);
    ui::paint::setColour(cr, colour);
    // In a box 16 wide, the outline is 11.2 wide with corners of 3.2.
    ui::paint::roundedRect(cr, box.insetBy(box.width() * 0.15, box.height() * 0.15), box.width() * 0.2, /*continuous=*/false);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace vmac::display
