// Opens a menu bar item on the user's behalf, as a click on it would, the way its menu bar path
// presses (on the Mac, "AXPress" on the item's accessibility element). Every press runs on the
// serial queue "Kestrune.activator", so presses happen strictly in the order asked.
#pragma once
#include <functional>
#include <optional>

#include "base/Geometry.h"
#include "discovery/MenuBarItem.h"
#include "discovery/MenuBarPath.h"

namespace kestrune::Activator {

// Run on the main loop when nothing is surely the picked item, so that nothing was pressed: the
// caller's list of items is out of date.
using Missed = MenuBarPath::Missed;

// Returns at once; main thread. An item without owner is ignored. The press holds `path` (owned
// by a shared pointer, as every path is) until it has run.
// `pickedAt`: the picker's cell the item was picked from (MenuBarPath::press).
void press(const MenuBarPath& path, const MenuBarItem& item, Missed missed = {},
           std::optional<base::Rect> pickedAt = std::nullopt);

}  // namespace kestrune::Activator
