/*
 * Finds where the last user-visible character of a text starts, by letting pango mark cursor
 * positions and walking back to the nearest one.
 */
#include "ui/TextBreaks.h"

#include <vector>

#include <pango/pango.h>

namespace ui {

std::size_t lastGraphemeStart(std::string_view utf8) {
    if (utf8.empty()) return 0;
    if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) return utf8.size() - 1;
    glong characters = g_utf8_strlen(utf8.data(), static_cast<gssize>(utf8.size()));
    // One attribute per position between characters, the text's end included.
    std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(characters) + 1);
    pango_get_log_attrs(utf8.data(), static_cast<int>(utf8.size()), -1, pango_language_get_default(), attrs.data(),
                        static_cast<int>(attrs.size()));
    glong start = 0;
    // "e" plus U+0301 is two characters in three bytes: position 1 is no cursor position, so the
    // start stays 0.
    for (glong i = characters - 1; i > 0; --i)
        if (attrs[static_cast<std::size_t>(i)].is_cursor_position) {
            start = i;
            break;
        }
    return static_cast<std::size_t>(g_utf8_offset_to_pointer(utf8.data(), start) - utf8.data());
}

}  // namespace ui
