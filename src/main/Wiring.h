// Wires Kestrune under the virtual Mac: the guest program, the driver's Kestrune-side dumps
// and commands, and what runs the machine (a script, the tour, or the viewer).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "vmac/Driver.h"
#include "vmac/Scenario.h"

namespace vmac {
class Guest;
}

namespace kestrune {
class AppDelegate;
class ArrangeModel;
}

namespace kestrune::wiring {

struct RunSpec {
    vmac::Scenario scenario;
    std::string home;
    bool realtime = false;
    bool window = false;
    bool tour = false;
    std::string tourDir;
    std::vector<vmac::ScriptCommand> commands;
    std::string scriptName;  // how messages name the script: its path, or "stdin"
};

// Everything the driver offers that needs Kestrune's own objects.
void installKestruneDumps(vmac::Machine& machine, vmac::Driver& driver);
// What `dump` may name in a script for a machine wired with Kestrune, for checking a script
// before any machine is made: the machine's dumps and those installKestruneDumps adds.
std::vector<std::string> scriptDumps();
// Kestrune's root object in the guest: the delegate its application was given when it
// launched, as the guest's kit holds it. None when the guest is not Kestrune or has not
// launched yet. Call it inside the guest's process.
AppDelegate* kestruneRoot(vmac::Guest& guest);

// The order editor's model of the guest, asked inside its process; none when it has no
// settings window yet.
using ArrangeModelSource = std::function<std::shared_ptr<ArrangeModel>(vmac::Guest& guest)>;
// `dump arrange` and `drag-row` (ArrangeDumps.cpp), on the model that `model` finds.
void installArrangeDumps(vmac::Machine& machine, vmac::Driver& driver, ArrangeModelSource model);
int run(RunSpec setup);
// Whether the viewer window could be opened now, or why not.
base::Expected<void> windowCanOpen();

}  // namespace kestrune::wiring
