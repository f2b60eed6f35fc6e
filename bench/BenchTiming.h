// A plain timing loop for the benches: the best of several rounds, each long enough to read.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace bench {

// Keeps the compiler from dropping work whose result is otherwise unused.
template <class T>
inline void keep(T const& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

// Seconds per call of `fn`: the fastest of `rounds` rounds, each repeating the call until at
// least `roundSeconds` have passed.
template <class F>
double secondsPerCall(F&& fn, int rounds = 7, double roundSeconds = 0.05) {
    using clock = std::chrono::steady_clock;
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        long calls = 0;
        auto start = clock::now();
        double elapsed = 0;
        do {
            fn();
            ++calls;
            elapsed = std::chrono::duration<double>(clock::now() - start).count();
        } while (elapsed < roundSeconds);
        best = std::min(best, elapsed / static_cast<double>(calls));
    }
    return best;
}

}  // namespace bench
