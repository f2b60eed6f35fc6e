// The application in front: the one whose name and menus the menu bar shows, and whose key
// window is drawn as key. Of the applications that can be in front now, the one that came
// forward last: System Settings while its window is shown (it comes forward when a pane opens
// and when it is clicked), a guest that is active with a titled window key or that runs as a
// regular application with a main menu of its own (as Kestrune does while it applies an
// arrangement), and the scenario's front application (Finder), which a click on the desktop
// brings forward and which is in front when no other is. The menu bar leaves its menus their
// room: the window server lays the status items out again when it changes.
// Main thread.
#pragma once
#include "vmac/ProcessTable.h"
#include "vmac/Scenario.h"
#include "vmac/WindowServer.h"

namespace vmac {

class SystemSettings;

FrontApplication frontApplication(const Scenario& scenario, WindowServer& windows, SystemSettings& systemSettings,
                                  ProcessTable& processes);

// Whether a running guest's window stands in front of a window ordered at `stamp`: at `p`
// (any window there, panels above included), or anywhere (a window that came forward after it).
bool guestWindowAbove(ProcessTable& processes, std::optional<base::Point> p, std::uint64_t stamp);

}  // namespace vmac
