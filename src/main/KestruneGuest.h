// Kestrune as the virtual Mac's guest: the name, bundle, defaults domain and status item the
// machine knows it by, and the version its bundle carries (this build's). Every scenario that
// runs Kestrune is parsed with it.
#pragma once
#include "base/Version.h"
#include "vmac/Scenario.h"

namespace kestrune::wiring {

inline vmac::GuestSpec kestruneGuest() {
    vmac::GuestSpec guest;
    guest.name = "Kestrune";
    guest.bundleId = "org.kestrune.Kestrune";
    guest.statusItemName = "Kestrune.main";
    guest.bundlePath = "/Applications/Kestrune.app";
    guest.shortVersion = base::kKestruneVersion;
    return guest;
}

// A scenario's text as a machine running Kestrune reads it.
inline base::Expected<vmac::Scenario> parseKestruneScenario(const std::string& json) {
    return vmac::parseScenario(json, kestruneGuest());
}

}  // namespace kestrune::wiring
