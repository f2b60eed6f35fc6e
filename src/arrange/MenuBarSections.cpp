/*
 * Sorts menu bar items into sections in two ways: by the frames of real windows, and by the place
 * of rows in an order. The second way rests on one left-to-right pass that labels every row; it
 * serves both reading the sections out of an order and rebuilding an order to match wanted
 * sections. The stored JSON form is written and read at the end, and reading yields either a
 * complete set or nothing.
 */
#include "arrange/MenuBarSections.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "base/Json.h"

namespace kestrune {

MenuBarSection sectionOf(const base::Rect& frame, const SeparatorFrames& separators) {
    // An item's window ends where a separator's begins, or further left.
    auto leftOf = [&](const std::optional<base::Rect>& separator) {
        // A missing separator has nothing left of it. The item's middle is compared, not its edge,
        // so a small overlap does not change the answer: with a separator starting at 500, an item
        // from 472 to 502 has its middle at 487 and still counts as left.
        return separator && frame.midX() < separator->minX();
    };
    // The outer separator is tested first, because an item left of it is normally left of the
    // hidden-section one too and would otherwise be reported as merely hidden.
    if (leftOf(separators.alwaysHidden)) return MenuBarSection::alwaysHidden;
    if (leftOf(separators.hidden)) return MenuBarSection::hidden;
    return MenuBarSection::menuBar;
}

namespace {

// The section of each row of an order, by its place among the separators' rows.
std::vector<MenuBarSection> sectionsByRow(const std::vector<ArrangeEntry>& order) {
    // The first row's section depends on separators that come later, so they are looked for before
    // any row is labelled. The order A, always-hidden row, B, hidden row, C gives A always hidden,
    // B hidden and C menu bar.
    bool hasAlways = false, hasHidden = false;
    for (const auto& row : order) {
        hasAlways = hasAlways || row.kind == ArrangeEntry::Kind::alwaysHiddenSeparator;
        hasHidden = hasHidden || row.kind == ArrangeEntry::Kind::hiddenSeparator;
    }
    // Left to right: always hidden until its separator, then hidden until the other one.
    MenuBarSection current = hasAlways ? MenuBarSection::alwaysHidden : hasHidden ? MenuBarSection::hidden : MenuBarSection::menuBar;
    std::vector<MenuBarSection> out;
    out.reserve(order.size());
    for (const auto& row : order) {
        if (row.kind == ArrangeEntry::Kind::alwaysHiddenSeparator) current = hasHidden ? MenuBarSection::hidden : MenuBarSection::menuBar;
        else if (row.kind == ArrangeEntry::Kind::hiddenSeparator) current = MenuBarSection::menuBar;
        // The section changes before the push, so a separator's own row carries the section to its
        // right. Callers test the row's kind before they use its section.
        out.push_back(current);
    }
    return out;
}

}  // namespace

// Items in the menu bar go into neither list, and each list keeps the left-to-right order of the
// rows.
MenuBarSections sectionsOf(const std::vector<ArrangeEntry>& order) {
    MenuBarSections out;
    auto sections = sectionsByRow(order);
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i].kind != ArrangeEntry::Kind::item) continue;
        if (sections[i] == MenuBarSection::hidden) out.hidden.push_back(order[i].name);
        else if (sections[i] == MenuBarSection::alwaysHidden) out.alwaysHidden.push_back(order[i].name);
    }
    return out;
}

// Wanted items are picked out first, then the rest is walked and the picked ones are put in at
// their separators. Take A, always-hidden row, B, C, hidden row, D, with B wanted always hidden
// and D hidden: A and C are evicted, and the result is B, always-hidden row, D, hidden row, A, C.
std::vector<ArrangeEntry> withSections(const std::vector<ArrangeEntry>& order, const MenuBarSections& wanted) {
    bool hasAlways = false, hasHidden = false;
    for (const auto& row : order) {
        hasAlways = hasAlways || row.kind == ArrangeEntry::Kind::alwaysHiddenSeparator;
        hasHidden = hasHidden || row.kind == ArrangeEntry::Kind::hiddenSeparator;
    }
    // The items by name, left to right, each taken once: two items of one name are named twice.
    std::map<std::string, std::vector<std::size_t>> byName;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i].kind == ArrangeEntry::Kind::item) byName[order[i].name].push_back(i);
    std::vector<bool> placed(order.size(), false);
    auto take = [&](const std::vector<std::string>& names, bool sectionExists) {
        std::vector<ArrangeEntry> rows;
        // Picked rows are written out only at their separator. Without one, nothing may be marked
        // as placed, or those items would vanish from the result.
        if (!sectionExists) return rows;
        for (const auto& name : names) {
            auto found = byName.find(name);
            // A name listed more often than the order has items for it runs out here, so no item
            // is placed twice.
            if (found == byName.end() || found->second.empty()) continue;
            std::size_t i = found->second.front();
            found->second.erase(found->second.begin());
            placed[i] = true;
            rows.push_back(order[i]);
        }
        return rows;
    };
    // Always hidden picks first: a single item named in both lists ends up there, and the hidden
    // list finds none left.
    auto always = take(wanted.alwaysHidden, hasAlways);
    auto hidden = take(wanted.hidden, hasHidden);

    auto sections = sectionsByRow(order);
    std::vector<ArrangeEntry> out, evicted;
    out.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ArrangeEntry& row = order[i];
        if (placed[i]) continue;
        if (row.kind == ArrangeEntry::Kind::alwaysHiddenSeparator) {
            // The section's items go in before the separator's row, since a section lies left of
            // the separator that bounds it.
            out.insert(out.end(), always.begin(), always.end());
            out.push_back(row);
        } else if (row.kind == ArrangeEntry::Kind::hiddenSeparator) {
            out.insert(out.end(), hidden.begin(), hidden.end());
            out.push_back(row);
            out.insert(out.end(), evicted.begin(), evicted.end());
            evicted.clear();
        } else if (row.kind == ArrangeEntry::Kind::item && sections[i] != MenuBarSection::menuBar) {
            evicted.push_back(row);  // every section is what `wanted` names, no more
        } else {
            out.push_back(row);
        }
    }
    // Without a hidden-section separator the evicted land right of the always-hidden one.
    if (!evicted.empty()) {
        // With only the always-hidden separator, evicted items wait until the loop ends. The order
        // A, always-hidden row, B with nothing wanted becomes always-hidden row, A, B.
        auto at = std::find_if(out.begin(), out.end(), [](const ArrangeEntry& e) { return e.kind == ArrangeEntry::Kind::alwaysHiddenSeparator; });
        out.insert(at == out.end() ? out.begin() : std::next(at), evicted.begin(), evicted.end());
    }
    return out;
}

std::string encodeSections(const MenuBarSections& sections) {
    nlohmann::ordered_json object;
    object["hidden"] = sections.hidden;
    object["alwaysHidden"] = sections.alwaysHidden;
    return object.dump();
}

std::optional<MenuBarSections> decodeSections(const std::string& text) {
    auto parsed = base::parseJson(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto names = [&](const char* member) -> std::optional<std::vector<std::string>> {
        auto it = parsed->find(member);
        if (it == parsed->end() || !it->is_array()) return std::nullopt;
        std::vector<std::string> out;
        for (const auto& name : *it) {
            // One entry that is not a string refuses the whole set, so a partly read list is never
            // returned. An empty array is accepted as an empty section, and members with other
            // names are ignored.
            if (!name.is_string()) return std::nullopt;
            out.push_back(name.get<std::string>());
        }
        return out;
    };
    auto hidden = names("hidden");
    auto always = names("alwaysHidden");
    if (!hidden || !always) return std::nullopt;
    return MenuBarSections{std::move(*hidden), std::move(*always)};
}

}  // namespace kestrune
