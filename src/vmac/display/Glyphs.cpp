#include "vmac/display/Glyphs.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace vmac::display {

namespace {

// The icon font draws a glyph for a name written as a ligature ("cloud", "music_note").
// A name it does not know comes out as several letter glyphs.
bool drawLigature(cairo_t* cr, const std::string& name, const base::Rect& box, Colour colour) {
    std::string ligature = name;
    std::replace(ligature.begin(), ligature.end(), '.', '_');
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
    pango_layout_context_changed(layout);
    PangoFontDescription* desc = pango_font_description_from_string("Material Icons");
    pango_font_description_set_absolute_size(desc, std::min(box.width(), box.height()) * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, ligature.c_str(), -1);
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    int glyphs = 0;
    for (GSList* run = line ? line->runs : nullptr; run; run = run->next)
        glyphs += static_cast<PangoGlyphItem*>(run->data)->glyphs->num_glyphs;
    bool known = glyphs == 1;
    if (known) {
        PangoRectangle ink;
        pango_layout_get_extents(layout, &ink, nullptr);
        double w = static_cast<double>(ink.width) / PANGO_SCALE, h = static_cast<double>(ink.height) / PANGO_SCALE;
        double x = box.midX() - w / 2 - static_cast<double>(ink.x) / PANGO_SCALE;
        double y = box.midY() - h / 2 - static_cast<double>(ink.y) / PANGO_SCALE;
        cairo_save(cr);
        setColour(cr, colour);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
    }
    g_object_unref(layout);
    return known;
}

}  // namespace

void drawSymbolGlyph(cairo_t* cr, const std::string& name, const base::Rect& box, Colour colour) {
    if (drawLigature(cr, name, box, colour)) return;
    // Unknown names: a plain rounded square, so that the item still shows where it is.
    cairo_save(cr);
    setColour(cr, colour);
    roundedRect(cr, box.insetBy(box.width() * 0.15, box.height() * 0.15), box.width() * 0.2);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace vmac::display
