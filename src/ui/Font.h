// Fonts of the view toolkit: the named text styles of the system (body, callout, caption, …)
// and a system font of a given size and weight. The system font is Inter.
#pragma once
#include <string>

#include "base/Image.h"

namespace ui {

struct Font {
    double size = 13;  // points
    base::FontWeight weight = base::FontWeight::regular;
    std::string style = "body";  // the text style's name, or "system" for a sized font

    static Font largeTitle() { return {26, base::FontWeight::regular, "largeTitle"}; }
    static Font title() { return {22, base::FontWeight::regular, "title"}; }
    static Font title2() { return {17, base::FontWeight::regular, "title2"}; }
    static Font title3() { return {15, base::FontWeight::regular, "title3"}; }
    static Font headline() { return {13, base::FontWeight::bold, "headline"}; }
    static Font body() { return {13, base::FontWeight::regular, "body"}; }
    static Font callout() { return {12, base::FontWeight::regular, "callout"}; }
    static Font subheadline() { return {11, base::FontWeight::regular, "subheadline"}; }
    static Font footnote() { return {10, base::FontWeight::regular, "footnote"}; }
    static Font caption() { return {10, base::FontWeight::regular, "caption"}; }
    static Font caption2() { return {10, base::FontWeight::medium, "caption2"}; }
    static Font system(double size, base::FontWeight weight = base::FontWeight::regular) {
        return {size, weight, "system"};
    }
    Font weighted(base::FontWeight w) const { Font f = *this; f.weight = w; return f; }

    bool operator==(const Font&) const = default;
};

// The family every text is set in.
inline constexpr const char* kSystemFontFamily = "Inter";

}  // namespace ui
