// The driver's view of the overflow model: `dump items`, and `activate TEXT`, which presses a
// listed item as the picker does.
#pragma once

namespace vmac {
class Machine;
class Driver;
}  // namespace vmac

namespace kestrune::wiring {

void installOverflowDumps(vmac::Machine& machine, vmac::Driver& driver);

}  // namespace kestrune::wiring
