#include "discovery/UnmatchedRetry.h"

#include <algorithm>
#include <cmath>

namespace kestrune {

std::optional<double> UnmatchedRetry::after(const std::set<WindowID>& unmatched) {
    if (unmatched != lastUnmatched_) {
        lastUnmatched_ = unmatched;
        repeats_ = 0;
    } else if (!unmatched.empty()) {
        // Past the cap the count stops, so that it never overflows however long the hang.
        if (kFirstDelay * std::exp2(repeats_) < kMaxDelay) ++repeats_;
    }
    if (unmatched.empty()) return std::nullopt;
    return std::min(kFirstDelay * std::exp2(repeats_), kMaxDelay);
}

}  // namespace kestrune
