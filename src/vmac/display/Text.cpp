#include "vmac/display/Text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "ui/Paint.h"
#include "ui/TextMeasure.h"

namespace vmac::display {

namespace {

// The toolkit's font options and description, then the display's wrap and alignment.
void configure(PangoLayout* layout, const std::string& text, const Font& font, double wrapWidth, Align align) {
    ui::paint::setUpLayout(layout, font);
    if (wrapWidth > 0) {
        pango_layout_set_width(layout, static_cast<int>(wrapWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout, align == Align::center  ? PANGO_ALIGN_CENTER
                                           : align == Align::right ? PANGO_ALIGN_RIGHT
                                                                   : PANGO_ALIGN_LEFT);
    }
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
}

// Pango counts a paragraph's characters from its start for every line it breaks, so one long
// paragraph costs the square of its length: 900 kB of notes took minutes. Text longer than
// this is laid out in pieces instead, each a paragraph or a part of one cut at a space, so the
// cost grows with the length. Shorter text is laid out whole, exactly as before.
constexpr std::size_t kWholeLayoutBytes = 8 * 1024;
constexpr std::size_t kPieceBytes = 2 * 1024;

// Where the next piece of `text` from `start` ends: at the end of its paragraph, or, for
// wrapped text, at the last space (else the last character boundary) before kPieceBytes.
// Unwrapped text is one line a paragraph, which pango lays out in linear time.
std::size_t pieceEnd(const std::string& text, std::size_t start, bool wrapped) {
    std::size_t newline = text.find('\n', start);
    std::size_t paragraphEnd = newline == std::string::npos ? text.size() : newline;
    if (!wrapped || paragraphEnd - start <= kPieceBytes) return paragraphEnd;
    std::size_t limit = start + kPieceBytes;
    std::size_t space = text.rfind(' ', limit);
    if (space != std::string::npos && space > start) return space + 1;
    while (limit > start + 1 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
    return limit;
}

// Calls `each(piece)` for the pieces of a long text in order; a short one is one piece.
template <class Each>
void forEachPiece(const std::string& text, bool wrapped, Each each) {
    if (text.size() <= kWholeLayoutBytes) return each(std::string_view(text));
    std::size_t start = 0;
    while (true) {
        std::size_t end = pieceEnd(text, start, wrapped);
        each(std::string_view(text).substr(start, end - start));
        if (end >= text.size()) return;
        start = text[end] == '\n' ? end + 1 : end;
    }
}

// The logical extent of one piece, in pango units, laid out in `layout`.
PangoRectangle pieceExtent(PangoLayout* layout, std::string_view piece, const Font& font, double wrapWidth, Align align) {
    configure(layout, std::string(piece), font, wrapWidth, align);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return logical;
}

base::Size layOutAndMeasure(const std::string& text, const Font& font, double wrapWidth) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    long width = 0, height = 0;  // pango units
    forEachPiece(text, wrapWidth > 0, [&](std::string_view piece) {
        PangoRectangle logical = pieceExtent(layout, piece, font, wrapWidth, Align::left);
        width = std::max<long>(width, logical.width);
        height += logical.height;
    });
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return {static_cast<double>(width) / PANGO_SCALE, static_cast<double>(height) / PANGO_SCALE};
}

}  // namespace

base::Size measureText(const std::string& text, const Font& font, double wrapWidth) {
    // Long text is measured rarely, in pieces, and would crowd out the short texts the
    // toolkit keeps the sizes of.
    if (text.size() > kWholeLayoutBytes) return layOutAndMeasure(text, font, wrapWidth);
    return ui::measuredTextSize(text, font, wrapWidth > 0 ? std::optional<double>(wrapWidth) : std::nullopt,
                                std::nullopt);
}

namespace {

// Laid-out texts kept for drawing again: shaping a text costs far more than drawing its
// glyphs, and a frame draws mostly the texts the one before drew.
struct LayoutKey {
    std::string text;
    double size;
    base::FontWeight weight;
    double wrapWidth;
    Align align;
    auto operator<=>(const LayoutKey&) const = default;
};
constexpr std::size_t kKeptLayouts = 256;

class KeptLayouts {
public:
    KeptLayouts() : context_(pango_font_map_create_context(pango_cairo_font_map_get_default())) {}
    ~KeptLayouts() {
        clear();
        g_object_unref(context_);
    }
    PangoLayout* find(const LayoutKey& key, const Font& font) {
        if (auto it = layouts_.find(key); it != layouts_.end()) return it->second;
        if (layouts_.size() >= kKeptLayouts) clear();
        PangoLayout* layout = pango_layout_new(context_);
        configure(layout, key.text, font, key.wrapWidth, key.align);
        return layouts_[key] = layout;
    }

private:
    void clear() {
        for (auto& [key, layout] : layouts_) g_object_unref(layout);
        layouts_.clear();
    }
    PangoContext* context_;
    std::map<LayoutKey, PangoLayout*> layouts_;
};

}  // namespace

void drawText(cairo_t* cr, const std::string& text, base::Point topLeft, const Font& font, RGBA colour,
              double wrapWidth, Align align) {
    if (text.size() <= kWholeLayoutBytes) {
        thread_local KeptLayouts kept;
        PangoLayout* layout = kept.find({text, font.size, font.weight, wrapWidth, align}, font);
        cairo_save(cr);
        setColour(cr, colour);
        cairo_move_to(cr, topLeft.x, topLeft.y);
        pango_cairo_update_layout(cr, layout);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
        return;
    }
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_save(cr);
    setColour(cr, colour);
    double y = topLeft.y;
    forEachPiece(text, wrapWidth > 0, [&](std::string_view piece) {
        PangoRectangle logical = pieceExtent(layout, piece, font, wrapWidth, align);
        cairo_move_to(cr, topLeft.x, y);
        pango_cairo_show_layout(cr, layout);
        y += static_cast<double>(logical.height) / PANGO_SCALE;
    });
    cairo_restore(cr);
    g_object_unref(layout);
}

}  // namespace vmac::display
