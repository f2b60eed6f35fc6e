#include "picker/PickerSearch.h"

#include <algorithm>

#include "base/Unicode.h"

namespace kestrune {

namespace {

constexpr const char* kDash = " \u2014 ";

}  // namespace

std::string itemTooltip(const MenuBarItem& item, const ItemWhere& where) {
    std::string tip = item.displayName();
    if (!where.phrase.empty()) tip += kDash + where.phrase;
    if (!item.owner) {
        // Without an owner there is no element to press: either the system does not draw the
        // item, or its application never answered.
        tip += where.hidden ? ", can't be opened while hidden" : kDash + std::string("isn't responding");
    }
    return tip;
}

bool matchesQuery(const std::string& name, const std::string& query) {
    if (query.empty()) return true;
    return base::searchFolded(name).find(base::searchFolded(query)) != std::string::npos;
}

std::vector<MenuBarItem> matchingItems(const std::vector<MenuBarItem>& items, const std::string& query) {
    if (query.empty()) return items;
    std::string folded = base::searchFolded(query);
    std::vector<MenuBarItem> out;
    for (const auto& item : items)
        if (base::searchFolded(item.displayName()).find(folded) != std::string::npos) out.push_back(item);
    return out;
}

std::string withoutLastCharacter(const std::string& query) {
    auto points = base::codePoints(query);
    if (points.empty()) return query;
    points.pop_back();
    return base::fromCodePoints(points);
}

std::optional<std::size_t> movedSelection(std::optional<std::size_t> from, SelectionMove move, std::size_t count,
                                          std::size_t columns) {
    if (count == 0) return std::nullopt;
    if (!from || *from >= count) return 0;
    columns = std::max<std::size_t>(columns, 1);
    std::size_t i = *from;
    switch (move) {
        case SelectionMove::left:
        case SelectionMove::previous: return i > 0 ? i - 1 : i;
        case SelectionMove::right:
        case SelectionMove::next: return i + 1 < count ? i + 1 : i;
        case SelectionMove::up: return i >= columns ? i - columns : i;
        case SelectionMove::down: {
            // Into the last cell of a shorter last row when the one below is missing.
            std::size_t row = i / columns, lastRow = (count - 1) / columns;
            if (row == lastRow) return i;
            return std::min(i + columns, count - 1);
        }
    }
    return i;
}

}  // namespace kestrune
