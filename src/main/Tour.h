// The tour: a built-in walk through what Kestrune does, run headless on the virtual Mac. Each
// step is a few script lines, a check of what they did, and a numbered screenshot with a
// one-line caption; a step whose part of Kestrune is not in this build says so and shows
// nothing.
#pragma once
#include <ostream>
#include <string>

#include "vmac/Scenario.h"

namespace kestrune::tour {

// Runs the tour on `scenario` and then on the built-in version-27 default (unless the scenario
// already is one), each on a fresh simulated home of its own. Writes NN-name.png and
// captions.txt into `dir`; prints each step's "NN caption" line and what it did to `out`.
// Returns 0, or 1 with a message on standard error when the screenshots cannot be written.
int run(const vmac::Scenario& scenario, const std::string& dir, bool realtime, std::ostream& out);

}  // namespace kestrune::tour
