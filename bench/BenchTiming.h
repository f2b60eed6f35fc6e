// A plain timing loop for the benches: the best of several rounds, each long enough to read.
#pragma once
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

namespace bench {

// Keeps the compiler from dropping work whose result is otherwise unused.
template <class T>
inline void keep(T const& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

// Seconds per call of `fn` in one round: the call repeated until at least `roundSeconds` have
// passed.
template <class F>
double roundSecondsPerCall(F& fn, double roundSeconds) {
    using clock = std::chrono::steady_clock;
    long calls = 0;
    auto start = clock::now();
    double elapsed = 0;
    do {
        fn();
        ++calls;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < roundSeconds);
    return elapsed / static_cast<double>(calls);
}

// Seconds per call of `fn`: the fastest of `rounds` rounds.
template <class F>
double secondsPerCall(F&& fn, int rounds = 7, double roundSeconds = 0.05) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) best = std::min(best, roundSecondsPerCall(fn, roundSeconds));
    return best;
}

// Seconds per call of each of `fns`, their rounds taken in turn (one round of each, then again)
// and each one's fastest kept. Work timed against a baseline (a memcpy of the same bytes) goes
// here with it: a load that comes and goes over the run falls on both alike, where rounds taken
// one function after the other would give one the quiet and the other the busy seconds.
template <class... F>
std::array<double, sizeof...(F)> secondsPerCallInTurn(int rounds, double roundSeconds, F&&... fns) {
    std::array<double, sizeof...(F)> best;
    best.fill(1e300);
    for (int r = 0; r < rounds; ++r) {
        std::size_t i = 0;
        ((best[i] = std::min(best[i], roundSecondsPerCall(fns, roundSeconds)), ++i), ...);
    }
    return best;
}

}  // namespace bench
