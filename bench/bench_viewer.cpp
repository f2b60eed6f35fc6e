// What the viewer window costs while nothing on the virtual Mac's screen changes: the default
// scenario with Kestrune started, shown in the viewer's window in real time. SDL draws with its
// dummy video driver (no X server needed) unless SDL_VIDEODRIVER names another.
// After a settling time the process's CPU time is taken over DURATION seconds (default 10), as
// a share of one core; the virtual Mac itself is included, so the figure is an upper bound of
// the viewer's own share.
//   bench_viewer [DURATION]
//   figure viewer_idle_cpu PERCENT %
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BenchMachine.h"
#include "viewer/Viewer.h"

namespace {

constexpr double kHeadlessSettleSeconds = 8;  // start-up sweeps and captures, before the window
constexpr double kWindowSettleSeconds = 2;    // the window's first frames

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    double duration = argc > 1 ? std::atof(argv[1]) : 10;
    if (!(duration > 0)) {
        std::fprintf(stderr, "usage: bench_viewer [DURATION-SECONDS]\n");
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 0);

    bench::KestruneMachine mac(bench::builtinScenario("default"), runtime::Clock::Mode::real);
    mac.boot();
    if (auto ran = mac.run("wait " + std::to_string(kHeadlessSettleSeconds) + "\n"); !ran) {
        std::fprintf(stderr, "bench_viewer: %s\n", ran.error().c_str());
        return 1;
    }
    auto& loop = mac.machine().runtime().loop;
    double cpuBefore = 0, percent = -1;
    std::chrono::steady_clock::time_point start;
    runtime::Timer begin, end;
    {
        runtime::Context::Scope scope(mac.machine().systemContext());
        begin = loop.after(runtime::seconds(kWindowSettleSeconds), [&] {
            cpuBefore = cpuSeconds();
            start = std::chrono::steady_clock::now();
        });
        end = loop.after(runtime::seconds(kWindowSettleSeconds + duration), [&] {
            double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            percent = 100 * (cpuSeconds() - cpuBefore) / wall;
            loop.stop();
        });
    }
    int status = viewer::runViewer(mac.machine(), mac.display(), {}, [](const std::string&) { return std::string(); });
    if (status != 0 || percent < 0) {
        std::fprintf(stderr, "bench_viewer: the viewer ended before the measurement (status %d)\n", status);
        return 1;
    }
    std::printf("figure viewer_idle_cpu %.3f %%\n", percent);
    return 0;
}
