// Unicode text helpers on UTF-8 strings: full lower-casing and the letter and number classes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Full Unicode lower-casing (not ASCII only). Invalid UTF-8 is returned unchanged.
std::string lowercased(std::string_view utf8);
// The code points of a UTF-8 string; invalid bytes come out as U+FFFD.
std::vector<char32_t> codePoints(std::string_view utf8);
std::string fromCodePoints(const std::vector<char32_t>& cps);
bool isLetter(char32_t c);  // general category L*
bool isNumber(char32_t c);  // general category N*
// The text with its control characters written out ("\n", "\t", "\u{1B}"), so that a name
// from outside keeps a message on one line.
std::string withVisibleControls(std::string_view s);
std::string replaceAll(std::string s, std::string_view from, std::string_view to);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::vector<std::string> split(std::string_view s, char sep, bool dropEmpty);
// The form text is compared in when a person searches: case folded, accents and other
// combining marks dropped ("Océan" and "OCEAN" both give "ocean"), and the letters without a
// decomposition written as their base letters (ł ø đ ħ as l o d h; ß, æ, œ as ss, ae, oe).
// Invalid UTF-8 is returned unchanged.
std::string searchFolded(std::string_view utf8);

}  // namespace base
