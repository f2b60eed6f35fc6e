// The classic scan on the virtual Mac.
//
// sweep_vs_ideal: one full sweep in real time over 60 applications, each with one status
// item: 10 hang, 10 answer every question in 100 ms and 40 in 5 ms. The ideal is the best
// possible schedule of the same per-application costs on the scanner's slots: the first pass
// on 8 slots (a hanging application costs the first timeout there), then the second chance
// of the hanging ones on 3 slots with the longer timeout. The cost of one application of
// each answering kind is measured by a sweep over that application alone.
//
// status_windows_40: the quick look at 40 status windows (window list, filter, order by left
// edge), as the overflow model runs it every few seconds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "BenchMachine.h"
#include "BenchTiming.h"
#include "discovery/ItemScanner.h"
#include "platform/System.h"
#include "vmac/Guest.h"

using kestrune::ItemScanner;
using kestrune::MenuBarItem;

namespace {

constexpr int kFirstSlots = 8, kRetrySlots = 3;
constexpr double kFirstTimeout = 0.4, kRetryTimeout = 1.0;  // seconds, as the scanner asks
constexpr int kSweepRounds = 3;

enum class Kind { quick, slow, hanging };

int idle() { return 0; }

vmac::AppSpec app(int index, Kind kind) {
    vmac::AppSpec a;
    a.pid = 600 + index;
    a.name = "App " + std::to_string(index);
    a.bundleId = "com.example.app" + std::to_string(index);
    a.latencyMs = kind == Kind::slow ? 100 : 5;
    a.hang = kind == Kind::hanging;
    vmac::ItemSpec item;
    item.symbol = "circle";
    item.width = 22;
    item.description = a.name;
    a.items.push_back(item);
    return a;
}

vmac::Scenario scenarioOf(const std::vector<Kind>& kinds) {
    vmac::Scenario s;
    s.name = "bench-sweep";
    s.osMajor = 26;
    s.defaultSystemItems = false;
    for (std::size_t i = 0; i < kinds.size(); ++i) s.apps.push_back(app(static_cast<int>(i), kinds[i]));
    return s;
}

// A machine with an idle Kestrune guest, whose scanner runs on the guest's pool.
class Bench {
public:
    Bench(vmac::Scenario scenario, runtime::Clock::Mode mode)
        : machine_(std::move(scenario), home_.string(), mode) {
        machine_.setGuestProgram(&idle);
        machine_.boot();
        machine_.runtime().loop.runFor(runtime::seconds(0.01));
    }
    runtime::Context::Scope inGuest() { return runtime::Context::Scope(machine_.currentGuest()->context()); }

    // Seconds of real time one full sweep of a fresh scanner takes.
    double sweep(std::size_t* items = nullptr, std::size_t* owned = nullptr) {
        auto scope = inGuest();
        ItemScanner scanner;
        auto& rt = machine_.runtime();
        std::atomic<bool> done{false};
        std::vector<MenuBarItem> found;
        auto start = std::chrono::steady_clock::now();
        rt.pool.submit([&] {
            found = scanner.scan();
            rt.loop.post([&] { done = true; });
        });
        rt.loop.runUntil([&] { return done.load(); });
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (items) *items = found.size();
        if (owned) *owned = std::count_if(found.begin(), found.end(), [](const MenuBarItem& i) { return i.owner.has_value(); });
        return seconds;
    }

private:
    bench::TempHome home_;
    vmac::Machine machine_;
};

// The shortest schedule of independent jobs on `slots` identical slots cannot be shorter than
// the longest job, nor the total spread evenly; and of the k·slots+1 longest jobs some slot
// holds k+1, each at least as long as the shortest of them. This bound is the ideal;
// `longestFirst` gets the length of the longest-first schedule, an actual schedule, which
// shows how close the bound is to one that can be had.
double bestMakespan(std::vector<double> jobs, int slots, double* longestFirst) {
    std::sort(jobs.begin(), jobs.end(), std::greater<>());
    double total = 0;
    for (double j : jobs) total += j;
    double bound = std::max(jobs.empty() ? 0.0 : jobs.front(), total / slots);
    for (std::size_t k = 1; k * slots < jobs.size(); ++k) bound = std::max(bound, (k + 1) * jobs[k * slots]);
    std::vector<double> load(slots, 0.0);
    for (double j : jobs) *std::min_element(load.begin(), load.end()) += j;
    *longestFirst = *std::max_element(load.begin(), load.end());
    return bound;
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Sweep cost of one application of a kind alone, above that of a sweep with none.
double alone(Kind kind, double baseline) {
    std::vector<double> runs;
    for (int r = 0; r < kSweepRounds; ++r) runs.push_back(Bench(scenarioOf({kind}), runtime::Clock::Mode::real).sweep());
    return std::max(0.0, medianOf(runs) - baseline);
}

void sweepFigure() {
    std::vector<Kind> kinds;
    for (int i = 0; i < 60; ++i) kinds.push_back(i % 6 == 1 ? Kind::hanging : i % 6 == 4 ? Kind::slow : Kind::quick);

    std::vector<double> empty;
    for (int r = 0; r < kSweepRounds; ++r) empty.push_back(Bench(scenarioOf({}), runtime::Clock::Mode::real).sweep());
    double baseline = medianOf(empty);
    double quick = alone(Kind::quick, baseline), slow = alone(Kind::slow, baseline);

    std::vector<double> first, retry;
    for (Kind k : kinds) {
        first.push_back(k == Kind::quick ? quick : k == Kind::slow ? slow : kFirstTimeout);
        if (k == Kind::hanging) retry.push_back(kRetryTimeout);
    }
    double firstLPT = 0, retryLPT = 0;
    double firstBest = bestMakespan(first, kFirstSlots, &firstLPT);
    double retryBest = bestMakespan(retry, kRetrySlots, &retryLPT);
    double ideal = baseline + firstBest + retryBest;

    Bench full(scenarioOf(kinds), runtime::Clock::Mode::real);
    std::vector<double> runs;
    std::size_t items = 0, owned = 0;
    for (int r = 0; r < kSweepRounds; ++r) runs.push_back(full.sweep(&items, &owned));
    double sweep = medianOf(runs);

    std::printf("sweep alone: none %.4f s, one 5 ms application +%.4f s, one 100 ms application +%.4f s\n", baseline,
                quick, slow);
    std::printf("sweep of 60 applications: %zu items, %zu with owners; runs", items, owned);
    for (double r : runs) std::printf(" %.3f", r);
    std::printf(" s; ideal %.3f s (first pass %.3f s, longest-first %.3f s; retry %.3f s, longest-first %.3f s)\n",
                ideal, firstBest, firstLPT, retryBest, retryLPT);
    std::printf("figure sweep_vs_ideal %.3f x\n", sweep / ideal);
}

void statusWindowsFigure() {
    std::vector<Kind> kinds(40, Kind::quick);
    Bench bench(scenarioOf(kinds), runtime::Clock::Mode::simulated);
    auto scope = bench.inGuest();
    ItemScanner scanner;
    std::size_t count = scanner.scanWindows().size();
    auto perCall = bench::secondsPerCall([&] { bench::keep(scanner.scanWindows()); }, 9, 0.1);
    // Its parts: the window list alone, and the filter over a list already had.
    auto& windowServer = platform::current().windowServer();
    auto listing = bench::secondsPerCall(
        [&] { bench::keep(windowServer.copyWindowInfo(platform::WindowListOption::all)); }, 9, 0.1);
    auto list = *windowServer.copyWindowInfo(platform::WindowListOption::all);
    auto filtering = bench::secondsPerCall([&] {
        std::size_t n = 0;
        for (const auto& w : list) n += kestrune::scanning::statusItem(w, 0, {}).has_value();
        bench::keep(n);
    }, 9, 0.1);
    std::printf("status windows listed: %zu of %zu windows; window list %.1f us, filter %.1f us\n", count,
                list.size(), listing * 1e6, filtering * 1e6);
    std::printf("figure status_windows_40 %.1f us\n", perCall * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    bool windowsOnly = argc > 1 && std::string(argv[1]) == "--windows";
    statusWindowsFigure();
    if (!windowsOnly) sweepFigure();
}
