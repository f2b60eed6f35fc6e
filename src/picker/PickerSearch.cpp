#include "picker/PickerSearch.h"

#include <algorithm>

#include "base/Unicode.h"
#include "ui/TextBreaks.h"

namespace kestrune {

namespace {

constexpr const char* kDash = " \u2014 ";

}  // namespace

std::string itemTooltip(const MenuBarItem& item, const ItemWhere& where, bool appAnswered) {
    std::string tip = item.displayName();
    if (!where.phrase.empty()) tip += kDash + where.phrase;
    if (!item.owner) {
        // Without an owner there is no element to press: the system does not draw the item,
        // its application never answered, or it answered without an element for the item.
        if (where.hidden)
            tip += ", can't be opened while hidden";
        else if (appAnswered)
            tip += kDash + std::string("its app doesn't let Kestrune open it");
        else
            tip += kDash + std::string("isn't responding");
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

std::string withoutLastCharacter(const std::string& query) { return query.substr(0, ui::lastGraphemeStart(query)); }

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
