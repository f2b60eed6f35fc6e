// The viewer: a window that shows the virtual Mac's display as it is drawn and feeds it the
// real mouse and keyboard (Super as Command), in real time, until the window is closed or
// Kestrune has quit.
#pragma once
#include <functional>
#include <string>

namespace vmac {
class Machine;
class Display;
}  // namespace vmac

namespace viewer {

struct ViewerOptions {
    std::string title = "Kestrune";
    // A folder whose scripts the viewer runs (see ControlFolder); empty: none.
    std::string controlFolder;
};

// Runs a script of the automation language against the machine; gives back what it printed,
// and a last line "error: …" when a command failed.
using ScriptRunner = std::function<std::string(const std::string& script)>;

// Opens the window and runs the machine's main loop until the window closes or no Kestrune
// has been running for a moment. Returns the exit status: 0, or 1 with a message on standard
// error when the window cannot be opened.
int runViewer(vmac::Machine& machine, vmac::Display& display, const ViewerOptions& options,
              ScriptRunner runScript);

}  // namespace viewer
