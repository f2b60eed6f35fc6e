// The driver's `dump picker`, which needs Kestrune's own objects.
#pragma once
#include "vmac/Driver.h"
#include "vmac/Machine.h"

namespace kestrune::wiring {

void installPickerDumps(vmac::Machine& machine, vmac::Driver& driver);

}  // namespace kestrune::wiring
