// The lines of the overflow model's verbose output on standard output.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "discovery/MenuBarItem.h"
#include "discovery/MenuBarLayout.h"

namespace kestrune::debugformat {

// "item NAME x=… w=… on=1 owner=… id=…", the name padded to 24 characters (UTF-16 units, as
// the system's string formatting counts them).
std::string itemLine(const MenuBarItem& item);
// "layout: hosts=… showHiddenButton=… barHeight=…", or the line for a missing snapshot.
std::string layoutLine(const std::optional<MenuBarLayout::Snapshot>& snapshot);
// "listed: N liveIcons: true".
std::string listedLine(std::size_t listed, bool liveIcons);
// "refresh: drawn=[\"A\", \"B\"] hidden=[…]" from the display names of the fresh items.
std::string refreshLine(const std::vector<MenuBarItem>& fresh);

}  // namespace kestrune::debugformat
