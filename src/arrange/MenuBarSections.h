// The menu bar's three sections, kept by the program's two separators (status items of its
// own, left of its icon): items right of the hidden-section separator are in the menu bar;
// items between it and the always-hidden separator further left are hidden by the user, drawn
// only while revealed; items left of the always-hidden separator are shown only in the picker.
// Which section an item is in is where it stands in the real menu bar: it is read from the
// frames, and changed by Command-dragging items across the separators.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "arrange/ArrangeEntry.h"
#include "base/Geometry.h"

namespace kestrune {

enum class MenuBarSection { menuBar, hidden, alwaysHidden };

// The order editor's rows of the separators, which name the sections they begin.
inline constexpr const char* kHiddenRowName = "Hidden";
inline constexpr const char* kAlwaysHiddenRowName = "Always Hidden";

// The user's sections by item name (the picker's display names), each left to right.
struct MenuBarSections {
    std::vector<std::string> hidden;
    std::vector<std::string> alwaysHidden;
    bool operator==(const MenuBarSections&) const = default;
};

// Where the separators' windows are (window-server coordinates); none while one is missing.
struct SeparatorFrames {
    std::optional<base::Rect> hidden;
    std::optional<base::Rect> alwaysHidden;
};

// The section of an item whose window is at `frame`: left of a separator is past it.
MenuBarSection sectionOf(const base::Rect& frame, const SeparatorFrames& separators);

// The sections of an order read left to right with the separators' rows among its rows (the
// order editor's entries): items left of the always-hidden row are always hidden, items
// between the two rows hidden. Rows other than items are in no section.
MenuBarSections sectionsOf(const std::vector<ArrangeEntry>& order);

// `order` (left to right, with the separators' rows) with every item named in `wanted` moved
// into that section, in the order `wanted` names them, and every item of a section that
// `wanted` leaves out of it moved into the menu bar, just right of the hidden-section
// separator. Names `order` does not have are skipped; the separators and the other rows keep
// their order.
std::vector<ArrangeEntry> withSections(const std::vector<ArrangeEntry>& order, const MenuBarSections& wanted);

// The stored form of a set of sections: {"hidden":[names],"alwaysHidden":[names]}, and its
// reading, which refuses anything else (a member missing or not a list of strings).
std::string encodeSections(const MenuBarSections& sections);
std::optional<MenuBarSections> decodeSections(const std::string& text);

}  // namespace kestrune
