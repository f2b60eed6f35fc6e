// Where the characters a person sees begin in a text: the grapheme cluster boundaries of
// Unicode's text segmentation, as pango finds them (a flag of two regional indicators, a
// letter with its combining marks and an emoji sequence joined by ZWJ are one each). Any thread.
#pragma once
#include <cstddef>
#include <string_view>

namespace ui {

// The byte offset at which the last grapheme cluster of a UTF-8 text begins; 0 for an empty
// text. Invalid UTF-8 counts byte by byte.
std::size_t lastGraphemeStart(std::string_view utf8);

}  // namespace ui
