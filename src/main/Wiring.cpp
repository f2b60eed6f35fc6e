#include "main/Wiring.h"

#include <iostream>

#include "app/Main.h"
#include "vmac/Machine.h"
#include "vmac/display/Display.h"

namespace kestrune::wiring {

void installKestruneDumps(vmac::Machine&, vmac::Driver&) {}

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
