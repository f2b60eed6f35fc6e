/*
 * Builds the overflow model's debug lines as strings and leaves the printing to the caller. Names
 * are padded by UTF-16 length, numbers pass through a bounded formatter, and most missing values
 * become "-" or "none" so that the labels stay in place.
 */
#include "overflow/DebugFormat.h"

#include <algorithm>
#include <cstdio>

namespace kestrune::debugformat {

namespace {

constexpr std::size_t kNameColumn = 24;

// UTF-16 code units of a UTF-8 string: one per code point, two beyond the basic plane.
std::size_t utf16Length(const std::string& s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length. A stray byte counts as length 1, so the scan
        // moves forward even through malformed text.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

// Longer strings are returned whole, not cut. "Café" is five bytes but four units, so at width 24
// it gets 20 spaces.
std::string padded(const std::string& s, std::size_t width) {
    std::size_t length = utf16Length(s);
    return length >= width ? s : s + std::string(width - length, ' ');
}

template <class... Args>
std::string format(const char* pattern, Args... args) {
    char buffer[128];
    int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
    // snprintf returns the length it wanted, not what fitted: for 200 characters only 127 are in
    // the buffer, and the minimum keeps the copy inside it.
    return n < 0 ? std::string() : std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

std::string quotedList(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += "\"" + names[i] + "\"";
    }
    return out + "]";
}

}  // namespace

std::string itemLine(const MenuBarItem& item) {
    return "item " + padded(item.displayName(), kNameColumn) +
           format(" x=%6.0f w=%3.0f on=%d", item.frame.minX(), item.frame.width(), item.isOnScreen ? 1 : 0) +
           " owner=" + (item.owner ? item.owner->name : "-") +
           " id=" + (item.windowName.empty() ? "-" : item.windowName);
}

std::string layoutLine(const std::optional<MenuBarLayout::Snapshot>& snapshot) {
    if (!snapshot) return "layout: no snapshot (MenuBarAgent did not answer)";
    std::string button = snapshot->showHiddenButton
                             ? format("x=%.0f w=%.1f", snapshot->showHiddenButton->minX(),
                                      snapshot->showHiddenButton->width())
                             : "none";
    // The cast drops any fraction of the bar height.
    return "layout: hosts=" + std::to_string(snapshot->hosts.size()) + " showHiddenButton=" + button +
           " barHeight=" + std::to_string(static_cast<long long>(snapshot->barHeight));
}

std::string listedLine(std::size_t listed, bool liveIcons) {
    return "listed: " + std::to_string(listed) + " liveIcons: " + (liveIcons ? "true" : "false");
}

std::string refreshLine(const std::vector<MenuBarItem>& fresh) {
    std::vector<std::string> drawn, hidden;
    // One pass splits the items, and each list keeps their incoming order.
    for (const auto& item : fresh) (item.isOnScreen ? drawn : hidden).push_back(item.displayName());
    return "refresh: drawn=" + quotedList(drawn) + " hidden=" + quotedList(hidden);
}

}  // namespace kestrune::debugformat
