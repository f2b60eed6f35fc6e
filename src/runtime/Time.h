// Time values of the runtime's clocks: nanosecond durations and points on a monotonic line.
#pragma once
#include <chrono>
#include <cstdint>

namespace runtime {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

inline Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}
inline Duration milliseconds(double ms) { return seconds(ms / 1000.0); }
inline double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// A moment long before any clock started; differences with it do not overflow.
inline constexpr TimePoint distantPast() {
    return TimePoint(Duration(-(std::int64_t{1} << 60)));
}

}  // namespace runtime
