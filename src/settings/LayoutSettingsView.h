// The settings window's Layout tab: the profiles (save the menu bar's arrangement under a
// name, apply one, tie one to a kind of display, delete one) and the spacing of menu bar items
// with the applications that still show the old spacing. Main thread.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "arrange/ArrangeModel.h"
#include "platform/AppKit.h"
#include "settings/MenuBarSpacing.h"
#include "settings/Profiles.h"
#include "ui/View.h"

namespace kestrune {

struct LayoutSettingsView {
    std::shared_ptr<Profiles> profiles;
    std::shared_ptr<MenuBarSpacing> spacing;

    // Reads the settings store from the environment, for the hidden items' section.
    ui::View body() const;

    // What a profile's display button says: "Any Display", "Built-in Display", "External Display".
    static std::string displayLabel(std::optional<DisplayKind> display);
    // The sentence over "Relaunch Apps": "Cloudy and Weather Now still show the old spacing…".
    static std::string staleText(const std::vector<StaleApplication>& stale);
    // Typed text goes to the name of the next profile while the tab shows: characters are
    // added, Backspace takes the last one off, Return saves. True when the key was taken.
    static bool typeIntoName(Profiles& profiles, const platform::ViewKeyEvent& event);

private:
    ui::View form(const std::shared_ptr<SettingsStore>& store) const;
};

}  // namespace kestrune
