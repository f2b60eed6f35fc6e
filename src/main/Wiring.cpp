#include "main/Wiring.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "app/Main.h"
#include "base/Unicode.h"
#include "main/OverflowDumps.h"
#include "main/PickerDumps.h"
#include "main/Tour.h"
#include "settings/SettingsStore.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"
#include "vmac/display/Display.h"
#if KESTRUNE_HAS_VIEWER
#include "viewer/ControlFolder.h"
#include "viewer/VideoDriver.h"
#include "viewer/Viewer.h"
#endif

namespace kestrune::wiring {

base::Expected<void> windowCanOpen() {
#if KESTRUNE_HAS_VIEWER
    return viewer::checkDisplay();
#else
    return base::Expected<void>::failure("the viewer window is not part of this build (SDL2 was not found)");
#endif
}

int run(RunSpec setup) {
    // The tour boots machines of its own, each on a fresh home.
    if (setup.tour) return tour::run(setup.scenario, setup.tourDir, setup.realtime, std::cout);

    vmac::Machine machine(setup.scenario, setup.home, setup.realtime ? runtime::Clock::Mode::real : runtime::Clock::Mode::simulated);
    machine.processTable().setGuestProgram(&kestrune::applicationMain);
    vmac::Driver driver(machine, std::cout);
    vmac::Display display(machine);
    display.install(driver);
    installKestruneDumps(machine, driver);
    machine.boot();
    if (setup.window) {
#if KESTRUNE_HAS_VIEWER
        viewer::ViewerOptions options;
        options.title = "Kestrune — " + (setup.scenario.name.empty() ? std::string("virtual Mac") : setup.scenario.name);
        if (const char* folder = std::getenv(viewer::ControlFolder::kEnvironmentVariable)) options.controlFolder = folder;
        // Scripts from the control folder run with a driver of their own, so that their output
        // goes back to whoever asked.
        auto runScript = [&](const std::string& text) -> std::string {
            std::ostringstream out;
            vmac::Driver scripted(machine, out);
            display.install(scripted);
            installKestruneDumps(machine, scripted);
            auto parsed = scripted.parse(text);
            if (!parsed) return "error: " + parsed.error() + "\n";
            if (auto ran = scripted.run(*parsed); !ran) out << "error: " << ran.error() << "\n";
            return out.str();
        };
        return viewer::runViewer(machine, display, options, runScript);
#else
        std::cerr << "kestrune: the viewer window is not part of this build (SDL2 was not found); use --script or --tour\n";
        return 2;
#endif
    }
    if (auto ran = driver.run(setup.commands); !ran) {
        // Quoted text of the script, a name in it, is shown with its control characters
        // visible (ESC, BEL), as a scenario's errors are.
        std::cerr << base::withVisibleControls(setup.scriptName + ": " + ran.error()) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace kestrune::wiring
