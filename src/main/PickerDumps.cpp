// The driver's dumps of Kestrune's picker, read inside the running Kestrune process.
#include "main/PickerDumps.h"

#include "picker/PickerDump.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"

namespace kestrune::wiring {

void installPickerDumps(vmac::Machine& machine, vmac::Driver& driver) {
    driver.addDump("picker", [&machine]() -> nlohmann::json {
        vmac::Guest* guest = machine.currentGuest();
        if (!guest) return {{"picker", nullptr}};
        runtime::Context::Scope scope(guest->context());
        return {{"picker", pickerDump()}};
    });
}

}  // namespace kestrune::wiring
