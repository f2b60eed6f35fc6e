#include "vmac/FrontApplication.h"

#include <cstdint>

#include "vmac/Guest.h"
#include "vmac/Machine.h"
#include "vmac/SystemSettings.h"
#include "vmac/appkit/AppKit.h"

namespace vmac {

namespace {

// System Settings shows its own application menu and these.
const std::vector<std::string> kSystemSettingsMenus = {"File", "Edit", "View", "Window", "Help"};

}  // namespace

FrontApplication frontApplication(Machine& machine) {
    const auto& scenario = machine.scenario();
    FrontApplication front{0, scenario.frontmostApp.name, scenario.frontmostApp.menus};
    std::uint64_t since = machine.windowServer().desktopClickedAt();
    if (auto shown = machine.systemSettings().shown(); shown && shown->orderStamp > since) {
        front = {SystemSettings::kPid, SystemSettings::kName, kSystemSettingsMenus};
        since = shown->orderStamp;
    }
    for (auto& guest : machine.processTable().guests()) {
        if (!guest->isRunning()) continue;
        auto& kit = guest->appKit();
        auto stamp = kit.inFrontSince();
        if (!stamp || *stamp <= since) continue;
        auto process = machine.processTable().process(guest->pid());
        front = {guest->pid(), process ? process->name : std::string(), kit.menuBarMenus()};
        since = *stamp;
    }
    return front;
}

}  // namespace vmac
