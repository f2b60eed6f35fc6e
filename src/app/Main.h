// The program's entry point as a guest process: it makes the process an accessory
// application with its delegate and hands control to the event loop.
#pragma once
#include <memory>

namespace kestrune {

class AppDelegate;

// Returns 0 once the event loop has been handed control (at once, where the loop belongs to
// the machine and is already running).
int applicationMain();

// The delegate of the running process, the root that owns Kestrune's objects; nothing before
// applicationMain. The process keeps it until it ends (the kit holds only a pointer to it).
std::shared_ptr<AppDelegate> applicationDelegate();

}  // namespace kestrune
