// The settings of the user's hidden section, as a section of a settings form: whether resting
// the pointer on the menu bar shows it, and how long it stays shown. Main thread.
#pragma once
#include <memory>

#include "settings/SettingsStore.h"
#include "ui/View.h"

namespace kestrune {

// The choices of how long a revealed section stays, in seconds, shortest first.
inline constexpr int kHideAfterChoices[] = {5, 10, 15, 20, 30, 45, 60};

// The next choice after `seconds` towards shorter (-1) or longer (+1), kept within the choices.
int nextHideAfter(int seconds, int direction);

ui::Section hiddenItemsSection(const std::shared_ptr<SettingsStore>& store);

}  // namespace kestrune
