// Ten minutes of virtual time on the busiest built-in scenario ("troubled": applications that
// hang, answer slowly, quit and lose their items), from boot, in real seconds. The gate is two
// seconds: a scripted run must stay cheap enough to use everywhere.
//   figure wait600_busiest SECONDS s
#include <chrono>
#include <cstdio>

#include "BenchMachine.h"

int main() {
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    base::Expected<void> ran;
    {
        bench::KestruneMachine mac(bench::builtinScenario("troubled"), runtime::Clock::Mode::simulated);
        mac.boot();
        ran = mac.run("wait 600\n");
    }
    double seconds = std::chrono::duration<double>(clock::now() - start).count();
    if (!ran) {
        std::fprintf(stderr, "bench_virtual_time: the script failed: %s\n", ran.error().c_str());
        return 1;
    }
    std::printf("figure wait600_busiest %.3f s\n", seconds);
    return 0;
}
