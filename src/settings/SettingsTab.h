// Which tab the settings window shows: the status menu picks it before opening the window,
// and the window follows the observable selection.
#pragma once
#include "runtime/Observable.h"

namespace kestrune {

enum class SettingsTab { general, arrange, layout };

struct SettingsTabSelection {
    runtime::ChangeSignal objectWillChange;
    runtime::Observable<SettingsTab> tab{SettingsTab::general, &objectWillChange};
};

}  // namespace kestrune
