// A way into a running viewer for end-to-end tests: with the environment variable
// KESTRUNE_VIEWER_CONTROL naming a folder, a script written there as `request` is taken, run,
// and its output left as `reply`. Writers make `request` appear whole (write, then rename);
// the viewer does the same with `reply`. Only a folder of the user's own that nobody else may
// write to is used: what it holds is run with the user's rights.
#pragma once
#include <optional>
#include <string>

#include "base/Expected.h"

namespace viewer {

class ControlFolder {
public:
    inline static const char* kEnvironmentVariable = "KESTRUNE_VIEWER_CONTROL";

    // The folder, or why it is refused.
    static base::Expected<ControlFolder> open(const std::string& path);

    // The text of a request waiting in the folder, which is removed; nothing when none waits.
    std::optional<std::string> takeRequest();
    // Leaves the reply to the last request. False when it cannot be written.
    bool reply(const std::string& text);

    const std::string& path() const { return path_; }

private:
    explicit ControlFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace viewer
