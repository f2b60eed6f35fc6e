#include "discovery/ItemPlace.h"

namespace kestrune {

MenuBarShape menuBarShape(bool hidesInOverflow, const std::vector<platform::Screen>& screens) {
    MenuBarShape shape;
    shape.hidesInOverflow = hidesInOverflow;
    if (!screens.empty())
        if (const auto& right = screens.front().auxiliaryTopRightArea) shape.notchRightEdge = right->minX();
    return shape;
}

// The item's frame is in window-server coordinates and the housing's edge in the kit's: on the
// screen that holds the menu bar both count x from its left edge.
ItemPlace placeOf(const MenuBarItem& item, const MenuBarShape& shape) {
    if (item.isOnScreen) return ItemPlace::menuBar;
    if (shape.hidesInOverflow) return ItemPlace::overflow;
    // The system draws no item that reaches under the housing or left of it, and none over the
    // front application's menus: without a housing, or right of it, that is why.
    if (shape.notchRightEdge && item.frame.minX() < *shape.notchRightEdge) return ItemPlace::notch;
    return ItemPlace::appMenus;
}

const char* placeName(ItemPlace place) {
    switch (place) {
        case ItemPlace::menuBar: return "menu bar";
        case ItemPlace::notch: return "notch";
        case ItemPlace::appMenus: return "app menus";
        case ItemPlace::overflow: return "overflow";
    }
    return "menu bar";
}

ItemWhere whereOf(ItemPlace place) {
    switch (place) {
        case ItemPlace::menuBar: return {false, placeName(place), ""};
        case ItemPlace::notch: return {true, placeName(place), "hidden behind the notch"};
        case ItemPlace::appMenus: return {true, placeName(place), "hidden behind the app menus"};
        case ItemPlace::overflow: return {true, placeName(place), "in the menu bar's overflow"};
    }
    return {false, placeName(ItemPlace::menuBar), ""};
}

}  // namespace kestrune
