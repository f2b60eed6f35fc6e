/*
 * Folds, classifies, splits and escapes UTF-8 text, leaning on GLib for whatever needs Unicode
 * tables and working on plain bytes elsewhere. The two case-changing functions check the input
 * first and hand it back as it came when GLib would not accept it. Search folding runs in a fixed
 * order: decompose, drop marks, substitute letters, then fold case. No state is kept between
 * calls, and each string GLib allocates is copied into a std::string and freed in the same
 * function.
 */
#include "base/Unicode.h"

#include <cstdio>

#include <glib.h>

namespace base {

std::string lowercased(std::string_view utf8) {
    // Given a length, the check also refuses a NUL byte inside the text, so the NUL-terminated
    // result below cannot be cut short by one.
    if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) return std::string(utf8);
    gchar* lower = g_utf8_strdown(utf8.data(), static_cast<gssize>(utf8.size()));
    std::string out(lower);
    g_free(lower);
    return out;
}

namespace {

// Letters that no decomposition takes apart, written as the people whose languages use them
// type them on a keyboard without them: "Łódź" as "Lodz", "Straße" as "Strasse".
const char* plainLetters(gunichar c) {
    // Looked up after decomposition, one code point at a time; capitals stay capitals here because
    // the case fold comes later.
    switch (c) {
        case 0x0141: return "L";   // Ł
        case 0x0142: return "l";   // ł
        case 0x00D8: return "O";   // Ø
        case 0x00F8: return "o";   // ø
        case 0x0110: return "D";   // Đ
        case 0x0111: return "d";   // đ
        case 0x0126: return "H";   // Ħ
        case 0x0127: return "h";   // ħ
        case 0x1E9E: return "SS";  // ẞ
        case 0x00DF: return "ss";  // ß
        case 0x00C6: return "AE";  // Æ
        case 0x00E6: return "ae";  // æ
        case 0x0152: return "OE";  // Œ
        case 0x0153: return "oe";  // œ
        default: return nullptr;
    }
}

}  // namespace

std::string searchFolded(std::string_view utf8) {
    if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) return std::string(utf8);
    // Splits "é" into "e" and U+0301, so that the loop can drop the accent as a character of its
    // own.
    gchar* decomposed = g_utf8_normalize(utf8.data(), static_cast<gssize>(utf8.size()), G_NORMALIZE_NFKD);
    if (!decomposed) return std::string(utf8);
    std::string bare;
    char buf[8];
    for (const gchar* p = decomposed; *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (g_unichar_ismark(c)) continue;
        if (const char* plain = plainLetters(c)) {
            bare += plain;
            continue;
        }
        // No terminator is written to buf, so the returned byte count sets how much is appended.
        bare.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
    }
    g_free(decomposed);
    // Folding last also lowers the capitals from the table: "Łódź" is "Lodz" by now and leaves as
    // "lodz".
    gchar* folded = g_utf8_casefold(bare.data(), static_cast<gssize>(bare.size()));
    std::string out(folded);
    g_free(folded);
    return out;
}

std::vector<char32_t> codePoints(std::string_view utf8) {
    std::vector<char32_t> out;
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            out.push_back(0xFFFD);
            // Moves on a single byte, so a three-byte character cut after two gives two U+FFFD.
            ++p;
            continue;
        }
        out.push_back(c);
        p = g_utf8_next_char(p);
    }
    return out;
}

std::string fromCodePoints(const std::vector<char32_t>& cps) {
    std::string out;
    char buf[8];
    for (char32_t c : cps) {
        int n = g_unichar_to_utf8(c, buf);
        out.append(buf, n);
    }
    return out;
}

bool isLetter(char32_t c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_UPPERCASE_LETTER: return true;
        default: return false;
    }
}

bool isNumber(char32_t c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_OTHER_NUMBER: return true;
        default: return false;
    }
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    // An empty pattern matches at every position, and the loop would never end.
    if (from.empty()) return s;
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // Steps past the inserted text, so replacing "a" with "aa" does not match its own output.
        pos += to.size();
    }
    return s;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view s, std::string_view suffix) {
    // The size test comes first because the unsigned subtraction would wrap for a shorter text.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::vector<std::string> split(std::string_view s, char sep, bool dropEmpty) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t pos = s.find(sep, start);
        std::string_view piece = s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
        // "a,,b" gives "a", "", "b", or just "a", "b" with dropEmpty; an empty text gives one
        // empty piece or none.
        if (!(dropEmpty && piece.empty())) out.emplace_back(piece);
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return out;
}

std::string withVisibleControls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Unsigned, so that bytes from 0x80 up, the parts of multi-byte characters, are not taken for
    // negative values below 0x20.
    for (unsigned char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u{%X}", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace base
