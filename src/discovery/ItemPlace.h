// Where an item is, as the picker tells it: whether a person sees it where the system draws
// items, and the words for the place. Each menu bar path says it of its items; on the Mac an
// item not drawn sits under the camera housing, over the front application's menus, or in the
// system's own overflow.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "discovery/MenuBarItem.h"
#include "platform/Screens.h"

namespace kestrune {

struct ItemWhere {
    // Not where a person looks for it: the picker's cell carries a badge.
    bool hidden = false;
    // The place as the automation interface names it ("menu bar", "notch", …).
    std::string name;
    // What the tooltip says after the item's name; empty when there is nothing to add.
    std::string phrase;
    bool operator==(const ItemWhere&) const = default;
};

// The Mac's places: drawn in the menu bar; not drawn because it would sit under the camera
// housing or left of it, or (a full menu bar with no housing in the way) over the front
// application's menus; or in the system's own overflow (the modern path).
enum class ItemPlace { menuBar, notch, appMenus, overflow };

// What tells where a hidden item is on the Mac: whether the system puts what does not fit into
// its own overflow (the modern path), and where the camera housing ends on the screen that
// holds the menu bar, in points from the left (none on a screen without one).
struct MenuBarShape {
    bool hidesInOverflow = false;
    std::optional<double> notchRightEdge;
};
// The first screen holds the menu bar.
MenuBarShape menuBarShape(bool hidesInOverflow, const std::vector<platform::Screen>& screens);
ItemPlace placeOf(const MenuBarItem& item, const MenuBarShape& shape);
// "menu bar", "notch", "app menus" or "overflow", as the automation interface names them.
const char* placeName(ItemPlace place);
// The place in the picker's words.
ItemWhere whereOf(ItemPlace place);

}  // namespace kestrune
