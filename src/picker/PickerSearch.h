// What the picker does with the keyboard: the query typed into it, which cells match it, the
// selection the arrow keys move over the cells, and the cells' tooltips. Pure functions over
// values; the panel holds the state. Main thread (it names items' owners).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "discovery/ItemPlace.h"
#include "discovery/MenuBarItem.h"

namespace kestrune {

// The cell's tooltip: the item's name, where it is when it is not drawn, and why it can't be
// opened when it has no owner: hidden; its application does not answer; or its application
// answered (`appAnswered`) but offers no element for it.
std::string itemTooltip(const MenuBarItem& item, const ItemWhere& where, bool appAnswered);

// Whether `name` contains `query`, ignoring case and diacritics; an empty query matches all.
bool matchesQuery(const std::string& name, const std::string& query);
std::vector<MenuBarItem> matchingItems(const std::vector<MenuBarItem>& items, const std::string& query);

// The query with its last character taken off as a person sees it: one grapheme cluster (a
// flag, a letter with its marks, a joined emoji), not one code point.
std::string withoutLastCharacter(const std::string& query);

enum class SelectionMove { left, right, up, down, next, previous };
// The index the selection moves to among `count` cells laid out `columns` to a row, clamped
// at the edges: left and right (and next and previous) step through the grid order, up and
// down by a row, staying put where there is no row. From no selection every move selects the
// first cell. Nothing when there are no cells.
std::optional<std::size_t> movedSelection(std::optional<std::size_t> from, SelectionMove move, std::size_t count,
                                          std::size_t columns);

}  // namespace kestrune
