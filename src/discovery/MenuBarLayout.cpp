/*
 * Reads the system's menu bar through the window server and accessibility, and pairs an
 * application's items with the places where the agent draws them. agentSnapshot() finds the
 * agent's process, then its bar window, and turns that window's children into hosts; matchHosts()
 * takes such a snapshot with the caller's candidates and makes no system calls itself. Nothing is
 * kept between calls, so a snapshot describes only the moment it was read. A host whose process
 * could not be read stays in the snapshot with pid 0, and matching passes over it.
 */
#include "discovery/MenuBarLayout.h"

#include <algorithm>
#include <cmath>

#include "base/Value.h"
#include "discovery/AXRead.h"
#include "platform/System.h"

namespace kestrune::MenuBarLayout {

namespace {

// Itself still classic: 26 gives false in isModern(), 27 gives true.
constexpr int kLastClassicMajorVersion = 26;
constexpr const char* kMenuBarAgentBundle = "com.apple.MenuBarAgent";
// The agent's bar window sits at the origin; anything farther is another window of it.
constexpr double kBarWindowOriginSlack = 1;
// Hosts this close to the show-hidden button, left or right, belong to the button.
constexpr double kShowHiddenButtonMargin = 2;

}  // namespace

bool isModern(platform::System& system) { return system.osMajorVersion() > kLastClassicMajorVersion; }

// Answers true unless the window list gives evidence against it. An unreadable list, or one where
// no Window Server window has a name, counts as visible.
bool menuBarIsVisible(platform::System& system) {
    auto windows = system.windowServer().copyWindowInfo(platform::WindowListOption::onScreenOnly);
    if (!windows) return true;
    bool visible = true;
    for (const auto& window : *windows) {
        if (base::stringValue(window, platform::kCGWindowOwnerName) != "Window Server") continue;
        auto name = base::stringValue(window, platform::kCGWindowName);
        if (!name) continue;
        if (*name == "Menubar") {
            const base::Dict* bounds = base::dictValue(window, platform::kCGWindowBounds);
            // A bar moved off the top, or one without a readable Y, does not count as drawn and
            // falls through to the negative answer.
            if (bounds && base::numberValue(*bounds, "Y") == 0.0) return true;
        }
        // Only provisional: a named Window Server window shows that names can be read, but the bar
        // may still come later in the list, so the loop goes on.
        visible = false;
    }
    return visible;
}

std::optional<pid_t> agentPID(platform::System& system) {
    for (const auto& app : system.workspace().runningApplications())
        if (app.bundleIdentifier == kMenuBarAgentBundle) return app.pid;
    return std::nullopt;
}

std::optional<Snapshot> agentSnapshot(platform::System& system, float timeout) {
    auto pid = agentPID(system);
    if (!pid) return std::nullopt;
    auto& ax = system.accessibility();
    platform::AXUIElement agent = ax.createApplication(*pid);
    ax.setMessagingTimeout(agent, timeout);

    // The last button of the agent's extras bar is the show-hidden button.
    std::optional<base::Rect> button;
    if (auto extras = attribute<platform::AXUIElement>(ax, agent, "AXExtrasMenuBar")) {
        for (const auto& child : attribute<std::vector<platform::AXUIElement>>(ax, *extras, "AXChildren").value_or(
                 std::vector<platform::AXUIElement>{})) {
            // No break here, since a later button must replace an earlier one. If the last
            // button's frame cannot be read, the result is empty and matchHosts() excludes no
            // hosts.
            if (attribute<std::string>(ax, child, "AXRole") == "AXButton") button = axFrame(ax, child);
        }
    }

    std::optional<platform::AXUIElement> barWindow;
    auto children = attribute<std::vector<platform::AXUIElement>>(ax, agent, "AXChildren")
                        .value_or(std::vector<platform::AXUIElement>{});
    for (const auto& child : children) {
        if (attribute<std::string>(ax, child, "AXRole") != "AXWindow") continue;
        auto frame = axFrame(ax, child);
        if (!frame) continue;
        // Both offsets must be under one point: a window at (0.5, 0) is taken, one at (0, 1) is
        // not.
        if (std::abs(frame->x()) < kBarWindowOriginSlack && std::abs(frame->y()) < kBarWindowOriginSlack) {
            barWindow = child;
            break;
        }
    }
    if (!barWindow) return std::nullopt;
    auto barFrame = axFrame(ax, *barWindow);
    if (!barFrame) return std::nullopt;

    Snapshot result;
    for (const auto& child : attribute<std::vector<platform::AXUIElement>>(ax, *barWindow, "AXChildren")
                                 .value_or(std::vector<platform::AXUIElement>{})) {
        auto frame = axFrame(ax, child);
        // A host of zero height still marks a place; one of no width marks none.
        if (!frame || !(frame->width() > 0)) continue;
        Host host{*frame, 0};
        auto navigation = attribute<std::vector<platform::AXUIElement>>(ax, child, "AXChildrenInNavigationOrder");
        // The owner is asked of the first element inside the host, not of the host. An empty list
        // or a failed call leaves pid 0.
        if (navigation && !navigation->empty()) {
            pid_t owner = 0;
            if (ax.getPid(navigation->front(), owner) == platform::kAXErrorSuccess) host.pid = owner;
        }
        result.hosts.push_back(host);
    }
    std::stable_sort(result.hosts.begin(), result.hosts.end(),
                     [](const Host& a, const Host& b) { return a.frame.x() < b.frame.x(); });
    result.showHiddenButton = button;
    result.barHeight = barFrame->height();
    return result;
}

// Works one process at a time, so an item never takes another application's host. Each host is
// given out at most once, and candidates left without one are absent from the result.
std::map<std::uint32_t, Host> matchHosts(const std::vector<Candidate>& candidates, const Snapshot& snapshot,
                                         double proximity) {
    std::map<pid_t, std::vector<Candidate>> groups;
    for (const auto& candidate : candidates)
        if (candidate.pid != 0) groups[candidate.pid].push_back(candidate);

    std::vector<Host> usable;
    for (const auto& host : snapshot.hosts) {
        if (host.pid == 0) continue;
        if (snapshot.showHiddenButton) {
            // A negative inset widens: a button from 100 to 120 excludes hosts reaching into 98 to
            // 122.
            base::Rect widened = snapshot.showHiddenButton->insetBy(-kShowHiddenButtonMargin, 0);
            if (host.frame.intersects(widened)) continue;
        }
        usable.push_back(host);
    }

    auto byLeftEdge = [](const auto& a, const auto& b) { return a.frame.x() < b.frame.x(); };
    std::map<std::uint32_t, Host> result;
    for (auto& [pid, group] : groups) {
        std::vector<Host> hosts;
        for (const auto& host : usable)
            if (host.pid == pid) hosts.push_back(host);
        if (hosts.empty()) continue;
        // Both lists must run left to right, because the pairing by equal counts below goes by
        // index alone.
        std::stable_sort(hosts.begin(), hosts.end(), byLeftEdge);
        std::stable_sort(group.begin(), group.end(), byLeftEdge);

        // A candidate whose centre lies inside a host takes it, before any distance counts.
        std::vector<Candidate> remaining;
        for (const auto& candidate : group) {
            double centre = candidate.frame.midX();
            auto inside = std::find_if(hosts.begin(), hosts.end(), [&](const Host& h) {
                // Both edges count, so with hosts at 10–30 and 30–50 a centre at 30 takes the left
                // one.
                return h.frame.minX() <= centre && h.frame.maxX() >= centre;
            });
            if (inside != hosts.end()) {
                result[candidate.id] = *inside;
                // Removing the host keeps a second candidate centred in it from sharing it; that
                // one goes on to the later steps.
                hosts.erase(inside);
            } else {
                remaining.push_back(candidate);
            }
        }
        if (remaining.empty()) continue;

        // Counts are compared after the contained pairs are gone. Proximity is not applied here,
        // so a pair may lie any distance apart.
        if (remaining.size() == hosts.size()) {
            for (std::size_t i = 0; i < remaining.size(); ++i) result[remaining[i].id] = hosts[i];
            continue;
        }

        struct Pair {
            std::size_t candidate, host;
            double distance;
        };
        std::vector<Pair> pairs;
        for (std::size_t c = 0; c < remaining.size(); ++c)
            for (std::size_t h = 0; h < hosts.size(); ++h) {
                double distance = std::abs(remaining[c].frame.midX() - hosts[h].frame.midX());
                if (distance <= proximity) pairs.push_back({c, h, distance});
            }
        // Nearest pairs are settled first. With centres at 100 and 110, one host centred at 107
        // and a proximity of 10, the distances are 7 and 3: the second candidate gets the host and
        // the first stays unmatched.
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
        std::vector<bool> candidateDone(remaining.size(), false), hostTaken(hosts.size(), false);
        for (const auto& pair : pairs) {
            if (candidateDone[pair.candidate] || hostTaken[pair.host]) continue;
            candidateDone[pair.candidate] = hostTaken[pair.host] = true;
            result[remaining[pair.candidate].id] = hosts[pair.host];
        }
    }
    return result;
}

}  // namespace kestrune::MenuBarLayout
