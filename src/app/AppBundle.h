// Whether the program runs as an installed application, as the system tells it: on the Mac from
// an application bundle (the main bundle's location has the path extension "app"), on a Linux
// desktop as any executable. Launch at login and updates work only then; a relaunch needs the
// bundle itself.
#pragma once
#include <string>

#include "platform/System.h"

namespace kestrune {

using platform::hasApplicationExtension;
// The one test used by the status menu, the settings window, launch at login and updates.
bool runsAsApplication(platform::System& system);

}  // namespace kestrune
