/*
 * Answers text size requests from a per-thread cache and lays the text out with pango when the
 * size is not known yet. A request is reduced to a MeasureKey and looked up; on a miss the
 * thread's one PangoLayout is set up for that key and its extents are stored. Layout, font
 * descriptions and sizes live in a thread_local Measurer, so they need no lock.
 */
#include "ui/TextMeasure.h"

#include <pango/pangocairo.h>

#include <map>
#include <memory>
#include <tuple>

#include "ui/Paint.h"

namespace ui {

namespace {

// What a measurement depends on. Widths are kept in pango units, so that equal proposals
// compare equal however they were computed.
struct MeasureKey {
    std::string text;
    double size = 0;
    base::FontWeight weight = base::FontWeight::regular;
    int width = -1;  // pango units; -1: unwrapped
    int lines = 0;   // 0: no limit
    bool operator<(const MeasureKey& o) const {
        // The text comes last, so keys that differ in a number are ordered without comparing
        // strings.
        return std::tie(size, weight, width, lines, text) < std::tie(o.size, o.weight, o.width, o.lines, o.text);
    }
};

struct FontKey {
    double size = 0;
    base::FontWeight weight = base::FontWeight::regular;
    bool operator<(const FontKey& o) const { return std::tie(size, weight) < std::tie(o.size, o.weight); }
};

// One per thread, like pango's font maps. The layout is reused for every measurement.
class Measurer {
public:
    Measurer() {
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cr_ = cairo_create(surface_);
        layout_ = paint::textLayout(cr_, "", Font::body(), std::nullopt, std::nullopt);
    }
    ~Measurer() {
        for (auto& [key, desc] : fonts_) pango_font_description_free(desc);
        g_object_unref(layout_);
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    Measurer(const Measurer&) = delete;
    Measurer& operator=(const Measurer&) = delete;

    base::Size measure(const std::string& text, const Font& font, std::optional<double> width,
                       std::optional<int> lines) {
        // A width of 100.5 becomes 102912 units (1024 per point), the fraction cut off; a negative
        // width counts as 0, since -1 means unwrapped. Limits of zero or less share the key of no
        // limit.
        MeasureKey key{text, font.size, font.weight,
                       width ? static_cast<int>(std::max(0.0, *width) * PANGO_SCALE) : -1,
                       lines && *lines > 0 ? *lines : 0};
        if (auto it = sizes_.find(key); it != sizes_.end()) return it->second;
        // Emptied before the insertion, so the map never holds more than the limit.
        if (sizes_.size() >= kTextMeasureCacheLimit) sizes_.clear();
        base::Size size = layOut(key);
        sizes_.emplace(std::move(key), size);
        return size;
    }

    std::size_t cached() const { return sizes_.size(); }

private:
    // The same settings paint::textLayout gives a fresh layout, on the one kept here.
    base::Size layOut(const MeasureKey& key) {
        // Every setting that depends on the key is written each time, or the previous text's width
        // or limit would leak into this one.
        pango_layout_set_font_description(layout_, fontDescription({key.size, key.weight}));
        pango_layout_set_text(layout_, key.text.c_str(), -1);
        pango_layout_set_width(layout_, key.width);
        pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_ellipsize(layout_, key.lines > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
        // Pango reads a negative height as a number of lines per paragraph: -3 keeps three lines.
        pango_layout_set_height(layout_, key.lines > 0 ? -key.lines : -1);
        // An unwrapped single line keeps its line breaks inside that line instead of starting new
        // paragraphs.
        pango_layout_set_single_paragraph_mode(layout_, key.width < 0 && key.lines == 1);
        PangoRectangle ink, logical;
        pango_layout_get_extents(layout_, &ink, &logical);
        return {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
    }

    PangoFontDescription* fontDescription(FontKey key) {
        // A new key starts out as a null pointer, which is filled once and freed in the
        // destructor.
        auto& desc = fonts_[key];
        if (!desc) desc = paint::fontDescription(Font::system(key.size, key.weight));
        return desc;
    }

    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    PangoLayout* layout_ = nullptr;
    std::map<FontKey, PangoFontDescription*> fonts_;
    std::map<MeasureKey, base::Size> sizes_;
};

Measurer& measurer() {
    thread_local Measurer m;
    return m;
}

}  // namespace

base::Size measuredTextSize(const std::string& text, const Font& font, std::optional<double> width,
                            std::optional<int> lines) {
    return measurer().measure(text, font, width, lines);
}

std::size_t textMeasureCacheSize() { return measurer().cached(); }

}  // namespace ui
