#include "main/Wiring.h"

#include <iostream>

#include "app/Main.h"
#include "settings/SettingsStore.h"
#include "vmac/Guest.h"
#include "main/OverflowDumps.h"
#include "vmac/Machine.h"
#include "vmac/display/Display.h"

namespace kestrune::wiring {

void installKestruneDumps(vmac::Machine& machine, vmac::Driver& driver) {
    // The settings record as the running Kestrune's store holds it.
    driver.addDump("settings", [&machine] {
        auto* guest = machine.currentGuest();
        if (!guest) return nlohmann::json{{"settings", nullptr}};
        runtime::Context::Scope scope(guest->context());
        const Settings& s = SettingsStore::shared().settings.get();
        return nlohmann::json{{"settings",
                               {{"onlyHiddenItems", s.onlyHiddenItems},
                                {"liveIcons", s.liveIcons},
                                {"showLabels", s.showLabels},
                                {"hotkeyEnabled", s.hotkeyEnabled}}}};
    });
    installOverflowDumps(machine, driver);
}

int run(RunSpec spec) {
    vmac::Machine machine(spec.scenario, spec.home, spec.realtime ? runtime::Clock::Mode::real : runtime::Clock::Mode::simulated);
    machine.setGuestProgram(&kestrune::applicationMain);
    vmac::Driver driver(machine, std::cout);
    vmac::Display display(machine);
    display.install(driver);
    installKestruneDumps(machine, driver);
    machine.boot();
    if (spec.window) {
        std::cerr << "kestrune: the viewer window is not part of this build; use --script or --tour\n";
        return 2;
    }
    if (spec.tour) {
        std::cerr << "kestrune: the tour is not part of this build yet\n";
        return 2;
    }
    if (auto err = driver.run(spec.commands)) {
        std::cerr << *err << "\n";
        return 1;
    }
    return 0;
}

}  // namespace kestrune::wiring
