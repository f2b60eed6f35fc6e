// Whether the program runs from an application bundle: the main bundle's location has the
// path extension "app". Relaunch, launch at login and updates work only then.
#pragma once
#include <string>

#include "platform/System.h"

namespace kestrune {

bool hasApplicationExtension(const std::string& path);
// The one test used by the status menu, the settings window, launch at login and updates.
bool runsFromApplicationBundle(platform::System& system);

}  // namespace kestrune
