// Items and menus as the automation prints them: `dump items` on the virtual Mac and
// `kestrune desktop --list` on the desktop share these shapes.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "discovery/MenuBarItem.h"
#include "sni/MenuEntry.h"

namespace kestrune {

// {"id", "name", "onScreen", "owner", "x", "width"}; whole points print without a fraction.
nlohmann::json itemJSON(const MenuBarItem& item);
// The visible entries of a menu, separators left out:
// [{"label":"Sync Now","enabled":true,"toggle":null,"children":[]}, …], "toggle" being null,
// "checked" or "unchecked".
nlohmann::json menuJSON(const std::vector<sni::MenuEntry>& entries);
// The first visible entry labelled `label` (mnemonic marks removed), depth first.
std::optional<sni::MenuEntry> findEntry(const sni::MenuEntry& menu, const std::string& label);

}  // namespace kestrune
