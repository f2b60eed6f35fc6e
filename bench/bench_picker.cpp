// What an open picker costs while nothing changes, in real time, as a share of one core.
//
// The picker is opened on the default scenario and left open for DURATION seconds (default
// 60) after its first captures have settled; then the same with Screen Recording granted and
// applications added until the menu bar holds 96 items, and again with 400 items. The process
// holds the whole virtual Mac as well (its window server, applications and display), so each
// figure is an upper bound of Kestrune's own share. With 400 items it also counts the threads
// alive in the process while the picker is open.
//   bench_picker [DURATION [ITEMS]]   (with ITEMS: only that many items, Screen Recording granted,
//                                      "measuring" on standard error when the measured time starts,
//                                      for a profiler to attach)
//   figure picker_open_cpu PERCENT %
//   figure picker_open_cpu_sr96 PERCENT %
//   figure picker_open_cpu_400 PERCENT %
//   figure picker_open_threads_400 COUNT count
#include <sys/resource.h>

#include <filesystem>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "BenchMachine.h"
#include "CrowdedScenario.h"
#include "main/Wiring.h"

namespace {

constexpr double kSettleSeconds = 10;  // real seconds for the start-up sweeps and the first captures
constexpr std::size_t kManyItems = 96;
constexpr std::size_t kCrowdedItems = 400;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The default scenario with Screen Recording granted and `items` items in the menu bar.
vmac::Scenario withItems(std::size_t items) {
    vmac::Scenario s = testing_support::withItems(bench::builtinScenario("default"), items);
    s.screenRecording = true;
    return s;
}

// The threads of this process now, the virtual Mac's and Kestrune's together.
std::size_t threadsAlive() {
    std::error_code ignored;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ignored), end; it != end; it.increment(ignored)) ++n;
    return n;
}

struct OpenCost {
    double percent = 0;
    std::size_t threads = 0;  // the most seen while it was measured
};

bool pickerIsOpen(bench::KestruneMachine& mac) {
    std::size_t from = mac.output().size();
    if (!mac.run("dump picker\n")) return false;
    return mac.output().find("\"visible\":true", from) != std::string::npos;
}

// Percent of one core over `duration` seconds with the picker open, or nothing on a failure.
std::optional<OpenCost> openPickerCost(vmac::Scenario scenario, double duration) {
    // Without Screen Recording the first launch asks for it once; "Not Now" leaves things as they are.
    std::string answer = scenario.screenRecording ? "" : "wait 1\npress \"Not Now\"\n";
    bench::KestruneMachine mac(std::move(scenario), runtime::Clock::Mode::real);
    kestrune::wiring::installKestruneDumps(mac.machine(), mac.driver());
    mac.boot();
    std::string open = answer + "wait " + std::to_string(kSettleSeconds) + "\npress Kestrune\nwait " +
                       std::to_string(kSettleSeconds) + "\n";
    if (auto ran = mac.run(open); !ran) {
        std::fprintf(stderr, "bench_picker: %s\n", ran.error().c_str());
        return std::nullopt;
    }
    if (!pickerIsOpen(mac)) {
        std::fprintf(stderr, "bench_picker: the picker did not open\n");
        return std::nullopt;
    }
    std::fprintf(stderr, "measuring\n");
    double before = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    // In steps of a second, counting the threads after each: the panel refreshes and captures
    // every 1.5 s, so the steps fall at every moment of its round.
    OpenCost cost;
    cost.threads = threadsAlive();
    for (double waited = 0; waited < duration; waited += 1) {
        if (auto ran = mac.run("wait " + std::to_string(std::min(1.0, duration - waited)) + "\n"); !ran) {
            std::fprintf(stderr, "bench_picker: %s\n", ran.error().c_str());
            return std::nullopt;
        }
        cost.threads = std::max(cost.threads, threadsAlive());
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.percent = 100 * (cpuSeconds() - before) / wall;
    if (!pickerIsOpen(mac)) {
        std::fprintf(stderr, "bench_picker: the picker closed while it was measured\n");
        return std::nullopt;
    }
    return cost;
}

}  // namespace

int main(int argc, char** argv) {
    double duration = argc > 1 ? std::atof(argv[1]) : 60;
    if (!(duration > 0)) {
        std::fprintf(stderr, "usage: bench_picker [DURATION-SECONDS [ITEMS]]\n");
        return 2;
    }
    if (argc > 2) {
        long items = std::atol(argv[2]);
        if (items <= 0) {
            std::fprintf(stderr, "usage: bench_picker [DURATION-SECONDS [ITEMS]]\n");
            return 2;
        }
        auto one = openPickerCost(withItems(static_cast<std::size_t>(items)), duration);
        if (!one) return 1;
        std::printf("%ld items: %.3f %% of a core, at most %zu threads\n", items, one->percent, one->threads);
        return 0;
    }
    auto plain = openPickerCost(bench::builtinScenario("default"), duration);
    if (!plain) return 1;
    std::printf("figure picker_open_cpu %.3f %%\n", plain->percent);
    std::fflush(stdout);
    auto many = openPickerCost(withItems(kManyItems), duration);
    if (!many) return 1;
    std::printf("threads alive with 96 items: at most %zu\n", many->threads);
    std::printf("figure picker_open_cpu_sr96 %.3f %%\n", many->percent);
    std::fflush(stdout);
    auto crowded = openPickerCost(withItems(kCrowdedItems), duration);
    if (!crowded) return 1;
    std::printf("figure picker_open_cpu_400 %.3f %%\n", crowded->percent);
    std::printf("figure picker_open_threads_400 %zu count\n", crowded->threads);
    return 0;
}
