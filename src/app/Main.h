// Kestrune's entry point, run in its own process on the machine's main loop.
#pragma once

namespace kestrune {

int applicationMain();

}  // namespace kestrune
