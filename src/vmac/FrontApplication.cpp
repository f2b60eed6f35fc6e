/*
 * Finds the front application by comparing order stamps: the scenario's application starts with
 * the stamp of the last desktop click, and a later candidate takes over with a strictly larger
 * one, so a tie keeps the earlier holder. The result is worked out anew on each call.
 */
#include "vmac/FrontApplication.h"

#include <cstdint>

#include "vmac/Guest.h"
#include "vmac/SystemSettings.h"
#include "vmac/appkit/AppKit.h"

namespace vmac {

namespace {

// System Settings shows its own application menu and these.
const std::vector<std::string> kSystemSettingsMenus = {"File", "Edit", "View", "Window", "Help"};

}  // namespace

FrontApplication frontApplication(const Scenario& scenario, WindowServer& windows, SystemSettings& systemSettings,
                                  ProcessTable& processes) {
    FrontApplication front{0, scenario.frontmostApp.name, scenario.frontmostApp.menus};
    std::uint64_t since = windows.desktopClickedAt();
    if (auto shown = systemSettings.shown(); shown && shown->orderStamp > since) {
        front = {SystemSettings::kPid, SystemSettings::kName, kSystemSettingsMenus};
        since = shown->orderStamp;
    }
    // With a desktop click at 5, a shown pane at 7 and guests at 6 and 9, the first guest is
    // passed over and the second wins.
    for (auto& guest : processes.guests()) {
        if (!guest->isRunning()) continue;
        auto& kit = guest->appKit();
        auto stamp = kit.inFrontSince();
        if (!stamp || *stamp <= since) continue;
        auto process = processes.process(guest->pid());
        front = {guest->pid(), process ? process->name : std::string(), kit.menuBarMenus()};
        since = *stamp;
    }
    return front;
}

// Without a point, panels are ignored and a larger stamp is needed; with one, a panel there counts
// whatever its stamp.
bool guestWindowAbove(ProcessTable& processes, std::optional<base::Point> p, std::uint64_t stamp) {
    for (auto& g : processes.guests()) {
        if (!g->isRunning()) continue;
        for (auto& other : g->appKit().windows()) {
            if (!other->isVisible() || (p && !other->screenFrame().contains(*p))) continue;
            // Anywhere: a window that came forward after it. At a point: panels above count too.
            if ((p && other->level() > 0) || (other->level() == 0 && other->orderStamp > stamp)) return true;
        }
    }
    return false;
}

}  // namespace vmac
