// Whether the program runs from an application bundle: the main bundle's location has the
// path extension "app". Relaunch, launch at login and updates work only then.
#pragma once
#include <string>

namespace kestrune {

bool hasApplicationExtension(const std::string& path);
bool runsFromApplicationBundle();

}  // namespace kestrune
