// The arranging planner on menu bars of 10 to 10,000 items in a random wanted order: the plan,
// one pass on the unsorted menu bar, and an apply's every pass (at most 200, each after the
// previous move has been carried out). The work should grow as n log n.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "BenchTiming.h"
#include "arrange/ArrangePlanning.h"

using namespace kestrune;
namespace P = kestrune::ArrangePlanning;

namespace {

constexpr std::size_t passLimit = 200;  // an apply drags at most this often

struct MenuBar {
    std::vector<ArrangeEntry> read;     // as last read, left to right
    std::vector<ArrangeEntry> desired;  // the user's order
    std::vector<ArrangeWin> layout;
};

MenuBar menuBar(std::size_t n, std::mt19937& random) {
    MenuBar m;
    for (std::size_t i = 0; i < n + 2; ++i) {
        ArrangeEntry e;
        e.id = static_cast<WindowID>(1000 + i);
        e.name = "Item " + std::to_string(i);
        e.kind = i < n ? ArrangeEntry::Kind::item : ArrangeEntry::Kind::fixed;  // Control Center, Clock
        m.read.push_back(e);
        m.layout.push_back({e.id, {30.0 * i, 0, 28, 24}, true});
    }
    m.desired = m.read;
    std::shuffle(m.desired.begin(), m.desired.begin() + static_cast<long>(n), random);
    return m;
}

void carryOut(const P::Move& move, std::vector<ArrangeWin>& layout) {
    auto from = std::find_if(layout.begin(), layout.end(), [&](const ArrangeWin& w) { return w.id == move.entry.id; });
    ArrangeWin dragged = *from;
    layout.erase(from);
    auto to = std::find_if(layout.begin(), layout.end(), [&](const ArrangeWin& w) { return w.id == move.anchor.id; });
    layout.insert(to, dragged);
}

struct Timing {
    double plan = 0, pass = 0, allPasses = 0;
    std::size_t passes = 0;
    double total() const { return plan + allPasses; }
};

Timing measure(std::size_t n) {
    std::mt19937 random(static_cast<unsigned>(n));
    MenuBar m = menuBar(n, random);
    std::vector<kestrune::ArrangeEntry> anchor;  // the entries that never move
    for (const auto& e : m.desired)
        if (e.kind != kestrune::ArrangeEntry::Kind::item) anchor.push_back(e);
    Timing t;
    t.plan = bench::secondsPerCall([&] { bench::keep(P::plan(m.desired, m.read, m.layout)); });
    auto plan = P::plan(m.desired, m.read, m.layout);
    t.pass = bench::secondsPerCall([&] { bench::keep(P::pass(plan, m.layout, false, anchor)); });

    // Every pass of one apply, timed pass by pass (carrying out a move is not timed).
    auto layout = m.layout;
    using clock = std::chrono::steady_clock;
    for (; t.passes < passLimit; ++t.passes) {
        auto start = clock::now();
        auto r = P::pass(plan, layout, false, anchor);
        t.allPasses += std::chrono::duration<double>(clock::now() - start).count();
        if (!r || !r.value()) break;
        carryOut(*r.value(), layout);
    }
    return t;
}

}  // namespace

int main() {
    const std::size_t sizes[] = {10, 100, 1000, 10000};
    std::vector<Timing> timings;
    std::printf("%8s %12s %12s %8s %16s %14s\n", "items", "plan us", "pass us", "passes", "all passes us",
                "total us");
    for (std::size_t n : sizes) {
        timings.push_back(measure(n));
        const Timing& t = timings.back();
        std::printf("%8zu %12.2f %12.2f %8zu %16.1f %14.1f\n", n, t.plan * 1e6, t.pass * 1e6, t.passes,
                    t.allPasses * 1e6, t.total() * 1e6);
    }
    std::printf("\n%-20s %10s %10s %10s %14s\n", "growth", "plan", "pass", "total", "n log n gives");
    for (std::size_t i = 1; i < timings.size(); ++i) {
        double n0 = static_cast<double>(sizes[i - 1]), n1 = static_cast<double>(sizes[i]);
        std::printf("%7zu to %-9zu %10.1f %10.1f %10.1f %14.1f\n", sizes[i - 1], sizes[i],
                    timings[i].plan / timings[i - 1].plan, timings[i].pass / timings[i - 1].pass,
                    timings[i].total() / timings[i - 1].total(), n1 * std::log(n1) / (n0 * std::log(n0)));
    }
    std::printf("figure plan_growth_1000_to_10000 %.1f x\n", timings[3].total() / timings[2].total());
    std::printf("figure pass_1000 %.1f us\n", timings[2].pass * 1e6);
}
