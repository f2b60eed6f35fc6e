// Sizes of texts as the toolkit lays them out, measured once: one pango context and one font
// description per font are kept for the thread, and every size is remembered by text, font,
// wrap width and line limit. A layout pass of a picker measures the same few dozen texts again
// and again; only the first of each costs a pango layout.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "base/Geometry.h"
#include "ui/Font.h"

namespace ui {

// The logical size of `text` set in `font`, wrapped at `width` when given and limited to
// `lines` lines (tail truncation) when given. Per thread; any thread.
base::Size measuredTextSize(const std::string& text, const Font& font, std::optional<double> width,
                            std::optional<int> lines);

// How many distinct measurements this thread has remembered (tests read it to see the cache
// work); the cache forgets everything once it reaches `kTextMeasureCacheLimit`.
std::size_t textMeasureCacheSize();
inline constexpr std::size_t kTextMeasureCacheLimit = 4096;

}  // namespace ui
