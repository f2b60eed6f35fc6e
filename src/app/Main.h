// The program's entry point as a guest process: it makes the process an accessory
// application with its delegate and hands control to the event loop.
#pragma once
#include <memory>

namespace kestrune {

class AppDelegate;
class MenuBarPath;

// Returns 0 once the event loop has been handed control (at once, where the loop belongs to
// the machine and is already running). On the Mac the path follows the system's layout mode.
int applicationMain();
// The same on a menu bar path the caller chose, which outlives the process's objects.
int applicationMainOn(const MenuBarPath& path);

// The delegate of the running process, the root that owns Kestrune's objects; nothing before
// applicationMain. The process keeps it until it ends (the kit holds only a pointer to it).
std::shared_ptr<AppDelegate> applicationDelegate();

}  // namespace kestrune
