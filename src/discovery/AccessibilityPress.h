// The Mac paths' press: "AXPress" on the item's accessibility element, and when that element no
// longer takes the press, on the element of the owning application that is surely the same
// item, as the path tells it. Blocks for the owning application (each call bounded by its
// timeout): the activator's queue.
#pragma once
#include <functional>

#include "discovery/MenuBarItem.h"

namespace kestrune {

class MenuBarPath;

// `missed` (may be empty) is posted to the main loop when the stored element did not take the
// press and no element of the application is surely the picked item, so that nothing was
// pressed. An item without owner is ignored.
void pressByAccessibility(const MenuBarPath& path, const MenuBarItem& item, const std::function<void()>& missed);

}  // namespace kestrune
