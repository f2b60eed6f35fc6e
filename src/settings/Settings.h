// The user's preferences, with their defaults.
#pragma once

namespace kestrune {

// How long a revealed hidden section stays in the menu bar: the choices, in seconds, and
// "never" (0).
inline constexpr int kHideAfterDefault = 15;
inline constexpr int kHideAfterMin = 5;
inline constexpr int kHideAfterMax = 60;
inline constexpr int kHideAfterNever = 0;

struct Settings {
    bool onlyHiddenItems = false;  // the picker lists only hidden items instead of every item
    bool liveIcons = true;         // the picker shows images captured from the menu bar
    bool showLabels = true;        // the picker shows each item's name under its image
    bool hotkeyEnabled = true;     // Control-Option-Command-T opens the picker
    // The hidden section shows while the pointer rests on an empty part of the menu bar.
    bool revealOnHover = false;
    // A revealed hidden section hides again after this many seconds (5 to 60), or never (0).
    int hideAfterSeconds = kHideAfterDefault;
    bool operator==(const Settings&) const = default;
};

}  // namespace kestrune
