// The program's entry point as a guest process: it makes the process an accessory
// application with its delegate and hands control to the event loop.
#pragma once
#include <memory>

namespace kestrune {

class MenuBarPath;

// Returns 0 once the event loop has been handed control (at once, where the loop belongs to
// the machine and is already running). On the Mac the path follows the system's layout mode.
int applicationMain();
// The same on a menu bar path the caller chose for this process's system, which is the path's.
int applicationMainOn(std::shared_ptr<const MenuBarPath> path);

}  // namespace kestrune
