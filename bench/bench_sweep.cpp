// A full classic sweep on the virtual Mac in real time: 60 applications, 10 of which hang,
// 10 answer in 100 ms and 40 in 5 ms. The sweep is compared with the ideal schedule of the
// same work on 8 slots: each application's questions cost what the virtual Mac charges
// (every accessibility answer takes the application's latency; a hanging one costs the
// 0.4 s timeout of its first question), and the applications start in the scanner's order,
// each on the first slot that comes free, with no cost of its own for threads or waiting.
//
// Also: the main-thread cost of reading the status windows from a window list of 40 items, and
// how the CPU of ten virtual minutes with Kestrune running grows from 60 to 600 applications of
// the same mix (linear growth is 10), and that CPU at 1,200 applications.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include "BenchMachine.h"
#include "BenchTiming.h"
#include "discovery/ItemScanner.h"
#include "main/KestruneGuest.h"
#include "platform/System.h"
#include "runtime/Runtime.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"
#include "vmac/Scenario.h"

namespace {

constexpr int kSlots = 8;
constexpr double kFirstPassTimeout = 0.4;
// Questions per answering application: its extras bar and that bar's children, then for each
// item its position, size, title, description and identifier.
constexpr int kQuestionsPerApp = 2;
constexpr int kQuestionsPerItem = 5;
constexpr double kOtherLatency = 0.005;  // processes the scenario does not describe

enum class Kind { hangs, slow, fast };

vmac::AppSpec app(int index, Kind kind, bool withItem) {
    vmac::AppSpec a;
    a.pid = 1000 + index;
    a.name = "App " + std::to_string(index);
    a.bundleId = "com.example.app" + std::to_string(index);
    a.policy = platform::ActivationPolicy::accessory;
    a.latencyMs = kind == Kind::slow ? 100 : 5;
    a.hang = kind == Kind::hangs;
    if (withItem) {
        vmac::ItemSpec item;
        item.symbol = "cloud";
        item.width = 22;
        item.description = a.name;
        a.items.push_back(item);
    }
    return a;
}

// Applications mixed evenly: in every six, one hangs, one is slow and four are fast.
vmac::Scenario sweepScenario(bool hangingAppsHaveItems, int count = 60) {
    vmac::Scenario s;
    s.kestrune = kestrune::wiring::kestruneGuest();
    s.name = "bench-sweep";
    s.osMajor = 26;
    s.defaultSystemItems = false;
    const Kind pattern[] = {Kind::hangs, Kind::fast, Kind::slow, Kind::fast, Kind::fast, Kind::fast};
    for (int i = 0; i < count; ++i) {
        Kind kind = pattern[i % 6];
        s.apps.push_back(app(i, kind, kind != Kind::hangs || hangingAppsHaveItems));
    }
    return s;
}

// 40 applications with one item each, all answering at once.
vmac::Scenario windowsScenario() {
    vmac::Scenario s;
    s.kestrune = kestrune::wiring::kestruneGuest();
    s.name = "bench-windows";
    s.defaultSystemItems = false;
    s.display.width = 3000;  // room for all of them
    for (int i = 0; i < 40; ++i) s.apps.push_back(app(i, Kind::fast, true));
    return s;
}

// What one application's first-pass question costs on the virtual Mac, in seconds.
double firstPassCost(const vmac::Scenario& s, platform::pid_t pid) {
    for (const auto& a : s.apps) {
        if (a.pid != pid) continue;
        if (a.hang) return kFirstPassTimeout;
        return (kQuestionsPerApp + kQuestionsPerItem * static_cast<double>(a.items.size())) * a.latencyMs / 1000.0;
    }
    return kQuestionsPerApp * kOtherLatency;  // Finder, Kestrune itself: an empty extras bar
}

// Jobs started in order, each on the slot that comes free first.
double listSchedule(const std::vector<double>& jobs, int slots) {
    std::vector<double> freeAt(static_cast<std::size_t>(slots), 0.0);
    for (double job : jobs) {
        auto slot = std::min_element(freeAt.begin(), freeAt.end());
        *slot += job;
    }
    return *std::max_element(freeAt.begin(), freeAt.end());
}

int rank(const platform::RunningApplication& app) { return kestrune::scanning::candidateRank(app); }

std::string freshHome(const char* what) {
    auto dir = std::filesystem::temp_directory_path() / (std::string("kestrune-bench-") + what + "-" +
                                                         std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir / "Library/Logs");
    return dir.string();
}

int idle() { return 0; }

struct Sweep {
    double seconds = 0;  // the sweep as it ran
    double ideal = 0;    // the ideal first pass
    double retryIdeal = 0;
};

// Runs one full sweep in a fresh Kestrune guest and measures it on the machine's own clock.
Sweep runSweep(const vmac::Scenario& s, runtime::Clock::Mode mode) {
    std::string home = freshHome("sweep");
    Sweep result;
    {
        vmac::Machine machine(s, home, mode);
        machine.processTable().setGuestProgram(&idle);
        machine.boot();
        auto& rt = machine.runtime();
        {
            runtime::Context::Scope system(machine.systemContext());
            rt.loop.runFor(runtime::seconds(0.05));
        }
        runtime::Context::Scope guest(machine.processTable().currentGuest()->context());

        // The ideal schedule, in the scanner's order: by rank, ties in the workspace's order.
        auto apps = platform::current().workspace().runningApplications();
        std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return rank(a) > rank(b); });
        std::vector<double> jobs, retryJobs;
        for (const auto& a : apps) {
            jobs.push_back(firstPassCost(s, a.pid));
            if (jobs.back() == kFirstPassTimeout) retryJobs.push_back(1.0);
        }
        result.ideal = listSchedule(jobs, kSlots);
        retryJobs.resize(std::min<std::size_t>(retryJobs.size(), 12));
        result.retryIdeal = listSchedule(retryJobs, 3);

        kestrune::ItemScanner scanner(
            kestrune::MenuBarPath::ofSystem(machine.processTable().currentGuest()->context()->sharedSystem()));
        std::atomic<bool> done{false};
        runtime::TimePoint start = rt.clock.now(), end;
        rt.pool.submit([&] {
            scanner.scan();
            end = rt.clock.now();
            rt.loop.post([&] { done = true; });
        });
        rt.loop.runUntil([&] { return done.load(); });
        result.seconds = runtime::toSeconds(end - start);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds of every thread while Kestrune, booted with the machine, runs ten virtual minutes
// among `count` applications of the sweep's mix.
double wait600CpuSeconds(int count) {
    bench::KestruneMachine mac(sweepScenario(false, count), runtime::Clock::Mode::simulated);
    mac.boot();
    double start = processCpuSeconds();
    if (auto ran = mac.run("wait 600\n"); !ran) {
        std::fprintf(stderr, "bench_sweep: wait 600 failed at %d applications: %s\n", count, ran.error().c_str());
        std::exit(1);
    }
    return processCpuSeconds() - start;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // `bench_sweep cpu COUNT`: only the ten virtual minutes among COUNT applications, for a profiler.
    if (argc == 3 && std::string(argv[1]) == "cpu") {
        int count = std::atoi(argv[2]);
        if (count <= 0) {
            std::fprintf(stderr, "usage: bench_sweep [cpu COUNT]\n");
            return 2;
        }
        std::printf("wait 600 at %d applications: %.3f s of CPU\n", count, wait600CpuSeconds(count));
        return 0;
    }
    // The sweep where every window is matched in the first pass (the hanging applications
    // own no items, so nothing is retried): the concurrent first pass against its ideal.
    auto scenario = sweepScenario(false);
    auto check = runSweep(scenario, runtime::Clock::Mode::simulated);
    std::printf("virtual time: sweep %.3f s, ideal %.3f s (the cost model matches the virtual Mac when equal)\n",
                check.seconds, check.ideal);
    std::vector<double> ratios;
    for (int round = 0; round < 5; ++round) {
        auto run = runSweep(scenario, runtime::Clock::Mode::real);
        std::printf("real time: sweep %.3f s, ideal %.3f s\n", run.seconds, run.ideal);
        ratios.push_back(run.seconds / run.ideal);
    }
    std::printf("figure sweep_vs_ideal %.3f x\n", median(ratios));

    // The same applications when the hanging ones own items: their windows stay unmatched, so
    // they are asked again, three at a time with 1.0 s; the ideal adds that retry on 3 slots.
    auto withRetry = runSweep(sweepScenario(true), runtime::Clock::Mode::real);
    std::printf("real time with retry: sweep %.3f s, ideal %.3f + %.3f s\n", withRetry.seconds, withRetry.ideal,
                withRetry.retryIdeal);
    std::printf("figure sweep_with_retry_vs_ideal %.3f x\n", withRetry.seconds / (withRetry.ideal + withRetry.retryIdeal));

    // The status windows of a window list with 40 items, read on the main thread.
    {
        std::string home = freshHome("windows");
        {
            vmac::Machine machine(windowsScenario(), home, runtime::Clock::Mode::simulated);
            machine.processTable().setGuestProgram(&idle);
            machine.boot();
            runtime::Context::Scope guest(machine.processTable().currentGuest()->context());
            kestrune::ItemScanner scanner(
                kestrune::MenuBarPath::ofSystem(machine.processTable().currentGuest()->context()->sharedSystem()));
            std::size_t found = scanner.scanWindows().size();
            double perCall = bench::secondsPerCall([&] { bench::keep(scanner.scanWindows().size()); });
            double listOnly = bench::secondsPerCall([&] {
                bench::keep(platform::current().windowServer().copyWindowInfo(platform::WindowListOption::all)->size());
            });
            // The filter alone, over a list already had.
            auto list = *platform::current().windowServer().copyWindowInfo(platform::WindowListOption::all);
            double filterOnly = bench::secondsPerCall([&] {
                std::size_t kept = 0;
                for (const auto& w : list) kept += kestrune::scanning::statusItem(w, 0, {}).has_value();
                bench::keep(kept);
            });
            std::printf("status windows found: %zu; the window list alone costs %.1f us, the filter alone %.1f us\n",
                        found, listOnly * 1e6, filterOnly * 1e6);
            std::printf("figure status_windows_40 %.1f us\n", perCall * 1e6);
        }
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    // Ten virtual minutes at 60, 200 and 600 applications: the growth of the CPU they cost.
    {
        const int counts[] = {60, 200, 600, 1200};
        double cpu[4] = {};
        for (int i = 0; i < 4; ++i) {
            cpu[i] = wait600CpuSeconds(counts[i]);
            std::printf("wait 600 at %d applications: %.3f s of CPU\n", counts[i], cpu[i]);
        }
        std::printf("growth exponent from 200 to 600 applications: %.2f\n", std::log(cpu[2] / cpu[1]) / std::log(3.0));
        std::printf("figure sweep_cpu_growth_60_to_600 %.2f x\n", cpu[2] / cpu[0]);
        std::printf("figure sweep_cpu_1200_per_10min_s %.3f s\n", cpu[3]);
    }
    return 0;
}
