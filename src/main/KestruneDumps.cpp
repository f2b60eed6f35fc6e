#include "app/AppDelegate.h"
#include "app/Main.h"
#include "main/OverflowDumps.h"
#include "main/PickerDumps.h"
#include "main/Wiring.h"
#include "settings/SettingsStore.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"

namespace kestrune::wiring {

void installKestruneDumps(vmac::Machine& machine, vmac::Driver& driver) {
    installArrangeDumps(machine, driver, []() -> std::shared_ptr<ArrangeModel> {
        auto delegate = applicationDelegate();
        return delegate ? delegate->arrangeModel : nullptr;
    });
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
    installPickerDumps(machine, driver);
}

}  // namespace kestrune::wiring
