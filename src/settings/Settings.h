// The user's preferences: four switches, with their defaults.
#pragma once

namespace kestrune {

struct Settings {
    bool onlyHiddenItems = false;  // the picker lists only hidden items instead of every item
    bool liveIcons = true;         // the picker shows images captured from the menu bar
    bool showLabels = true;        // the picker shows each item's name under its image
    bool hotkeyEnabled = true;     // Control-Option-Command-T opens the picker
    bool operator==(const Settings&) const = default;
};

}  // namespace kestrune
