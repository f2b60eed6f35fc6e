/*
 * Turns items and menus into JSON and finds entries by label; menuJSON and findEntry skip the same
 * separators and hidden entries, so a label that is printed can also be found.
 */
#include "main/ItemJSON.h"

#include <cmath>

namespace kestrune {

using nlohmann::json;

namespace {

// 12.0 becomes 12 and 12.5 stays as it is; the bound keeps the cast within the range of long long.
json points(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return static_cast<long long>(value);
    return value;
}

}  // namespace

json itemJSON(const MenuBarItem& item) {
    return {{"id", item.windowID},
            {"name", item.displayName()},
            {"onScreen", item.isOnScreen},
            {"owner", item.owner ? json(item.owner->name) : json(nullptr)},
            {"x", points(item.frame.minX())},
            {"width", points(item.frame.width())}};
}

json menuJSON(const std::vector<sni::MenuEntry>& entries) {
    json list = json::array();
    for (const auto& e : entries) {
        if (e.separator || !e.visible) continue;
        json toggle = nullptr;
        // Any state other than 1 prints as unchecked.
        if (e.toggle != sni::MenuEntry::Toggle::none) toggle = e.toggleState == 1 ? "checked" : "unchecked";
        list.push_back({{"label", e.label}, {"enabled", e.enabled}, {"toggle", toggle}, {"children", menuJSON(e.children)}});
    }
    return list;
}

std::optional<sni::MenuEntry> findEntry(const sni::MenuEntry& menu, const std::string& label) {
    for (const auto& e : menu.children) {
        if (e.separator || !e.visible) continue;
        // An entry is tried before its children, and the match is returned as a copy.
        if (e.label == label) return e;
        if (auto inner = findEntry(e, label)) return inner;
    }
    return std::nullopt;
}

}  // namespace kestrune
