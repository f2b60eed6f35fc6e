// The driver's dumps of Kestrune's picker, read inside the running Kestrune process.
#include "main/PickerDumps.h"

#include "app/AppDelegate.h"
#include "main/Wiring.h"
#include "picker/PickerDump.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"

namespace kestrune::wiring {

void installPickerDumps(vmac::Machine& machine, vmac::Driver& driver) {
    driver.addDump("picker", [&machine]() -> nlohmann::json {
        vmac::Guest* guest = machine.processTable().currentGuest();
        if (!guest) return {{"picker", nullptr}};
        runtime::Context::Scope scope(guest->context());
        auto* root = kestruneRoot(*guest);
        return {{"picker", pickerDump(root ? root->panel : nullptr, guest->system().screens())}};
    });
}

}  // namespace kestrune::wiring
