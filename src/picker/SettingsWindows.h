// Where the picker's "Settings…" footer and the status item's menu ask for the settings window:
// the application, which owns the window. Both are handed it weakly when they are made; a
// request once the application has gone does nothing.
#pragma once
#include "settings/SettingsTab.h"

namespace kestrune {

class SettingsWindows {
public:
    virtual ~SettingsWindows() = default;
    // Makes the settings window on first use, selects `tab` and brings the window to the front.
    virtual void showSettings(SettingsTab tab) = 0;
};

}  // namespace kestrune
