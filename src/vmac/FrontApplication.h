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
#include <string>
#include <vector>

#include "platform/System.h"

namespace vmac {

class Machine;

struct FrontApplication {
    platform::pid_t pid = 0;  // 0 for the scenario's front application
    std::string name;
    std::vector<std::string> menus;  // after its name, left to right
    bool operator==(const FrontApplication&) const = default;
};

FrontApplication frontApplication(Machine& machine);

}  // namespace vmac
