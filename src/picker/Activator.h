// Opens a menu bar item's own menu on the user's behalf, as a click on it would: "AXPress" on
// the item's accessibility element, and when that element no longer takes the press, on the
// element found again in the owning application. Every accessibility call runs on the serial
// queue "Kestrune.activator", so presses happen strictly in the order asked.
#pragma once
#include "discovery/MenuBarItem.h"

namespace kestrune::Activator {

// Returns at once; main thread. An item without owner is ignored.
void press(const MenuBarItem& item);

}  // namespace kestrune::Activator
