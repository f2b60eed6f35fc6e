// `kestrune desktop …`: Kestrune on the real Linux desktop. Without a command option it runs
// the one instance of the session (owning org.kestrune.Kestrune on the session bus; a second
// start tells the first to show its picker and exits). With one it asks the running instance:
// --toggle shows or hides the picker, --list prints its items as one line of JSON, --picker its
// picker (cells and their places on the screen), --activate
// opens an item (or, with --entry, clicks one entry of its menu), --screenshot writes what it
// shows. Errors are one line on standard error, with exit status 2.
#pragma once
#include <string>
#include <vector>

#include "base/Expected.h"

namespace kestrune::desktopmode {

struct Options {
    enum class Command { run, toggle, list, picker, activate, screenshot } command = Command::run;
    std::string name;        // --activate
    std::string entry;       // --entry
    std::string file;        // --screenshot, made absolute
    bool help = false;
};

// The words after "desktop".
base::Expected<Options> parseOptions(const std::vector<std::string>& args);
std::string helpText();

// Returns the process's exit status.
int run(const std::vector<std::string>& args);

}  // namespace kestrune::desktopmode
