// What the menu bar looks like to discovery: which discovery path this system needs, whether
// the menu bar is on screen, and, on systems above version 26, where the system's menu bar
// agent draws each application's item and its show-hidden ("»") button.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/Geometry.h"
#include "platform/Accessibility.h"

namespace platform {
class System;
}

namespace kestrune::MenuBarLayout {

using pid_t = platform::pid_t;

// One place in the menu bar where the agent draws an item.
struct Host {
    base::Rect frame;  // window-server coordinates
    pid_t pid = 0;     // the process that owns the drawn item; 0 when unknown
    bool operator==(const Host&) const = default;
};

struct Snapshot {
    std::vector<Host> hosts;  // left to right
    std::optional<base::Rect> showHiddenButton;
    double barHeight = 0;
    bool operator==(const Snapshot&) const = default;
};

// An item as its application's element places it, to be matched to a host.
struct Candidate {
    std::uint32_t id = 0;  // the caller's key for the item
    pid_t pid = 0;         // 0: unknown, never matched
    base::Rect frame;
};

// True on systems whose major version is above 26. Any thread.
bool isModern(platform::System& system);

// Whether the menu bar is drawn at the top of the screen (not hidden in full screen). Any thread.
bool menuBarIsVisible(platform::System& system);

// The running menu bar agent ("com.apple.MenuBarAgent"), looked up on every call.
std::optional<pid_t> agentPID(platform::System& system);

// The agent's layout, read with `timeout` seconds per accessibility call; nothing without
// agent, or when its bar window cannot be read. What the modern path takes (the classic path's
// snapshot is always nothing). Blocks; off the main thread.
std::optional<Snapshot> agentSnapshot(platform::System& system, float timeout);

// Pairs candidates with hosts of their own process: containment of the candidate's centre
// first, then left-to-right pairing when the counts agree, else nearest centres within
// `proximity` points. Hosts at the show-hidden button are never matched.
std::map<std::uint32_t, Host> matchHosts(const std::vector<Candidate>& candidates, const Snapshot& snapshot,
                                         double proximity);

}  // namespace kestrune::MenuBarLayout
