// Where the picker's "Settings…" footer and the status item's menu ask for the settings window:
// the application, which owns the window. Both are handed it weakly when they are made; a
// request once the application has gone does nothing.
#pragma once
#include <optional>
#include <string>

#include "settings/SettingsTab.h"

namespace kestrune {

class SettingsWindows {
public:
    virtual ~SettingsWindows() = default;
    // Makes the settings window on first use, selects `tab` and brings the window to the front.
    virtual void showSettings(SettingsTab tab) = 0;
    // The status item's menu lists the saved profiles: choosing one applies it (with the
    // settings window's order editor, made if need be), and the one applied last is checked.
    virtual void applyProfile(const std::string& name) { (void)name; }
    virtual std::optional<std::string> activeProfile() const { return std::nullopt; }
};

}  // namespace kestrune
