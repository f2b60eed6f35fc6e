// When the forced sweep after a sweep that left items without owner comes. An application that
// hangs keeps its item unmatched for as long as it hangs, and a full sweep costs seconds of
// asking every application, so the retry backs off: 4 s after the first such sweep, twice as
// long after each sweep that leaves the same windows unmatched, at most 2 minutes. A different
// set of unmatched windows (an item appeared, one found its owner) starts again from 4 s.
#pragma once
#include <optional>
#include <set>

#include "discovery/MenuBarItem.h"

namespace kestrune {

class UnmatchedRetry {
public:
    static constexpr double kFirstDelay = 4.0;  // seconds
    static constexpr double kMaxDelay = 120.0;  // seconds

    // Seconds from the end of this sweep to the forced retry, or none when every item has its
    // owner. Called once per sweep with the windows it left without owner.
    std::optional<double> after(const std::set<WindowID>& unmatched);

private:
    std::set<WindowID> lastUnmatched_;
    int repeats_ = 0;  // sweeps in a row that left exactly `lastUnmatched_`, less one
};

}  // namespace kestrune
