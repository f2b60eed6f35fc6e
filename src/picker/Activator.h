// Opens a menu bar item's own menu on the user's behalf, as a click on it would: "AXPress" on
// the item's accessibility element, and when that element no longer takes the press, on the
// element of the owning application that is surely the same item. Every accessibility call
// runs on the serial queue "Kestrune.activator", so presses happen strictly in the order asked.
#pragma once
#include <functional>

#include "discovery/MenuBarItem.h"

namespace kestrune::Activator {

// Run on the main loop when the stored element did not take the press and no element of the
// application is surely the picked item, so that nothing was pressed: the caller's list of
// items is out of date.
using Missed = std::function<void()>;

// Returns at once; main thread. An item without owner is ignored.
void press(const MenuBarItem& item, Missed missed = {});

}  // namespace kestrune::Activator
