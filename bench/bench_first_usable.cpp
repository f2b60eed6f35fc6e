// How soon after launch the picker's cells can be opened when one application answers slowly:
// eight ordinary applications of one item each beside one that answers every accessibility
// question in 450 ms and owns 5 items, in virtual time, on version 26 and on version 27. The
// figure is the time until every item of the ordinary applications has its owner (its cell is
// enabled), the larger of the two versions (target under 1.5 s); the time until the slow
// application's own items follow is printed beside it, and how long the first sweep lasts (a
// sweep asks no application for longer than its budget). The worst neighbours are measured the
// same way: a hung application beside the slow one, and on version 27 a menu bar agent that
// answers in 300 ms.
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BenchMachine.h"
#include "app/AppDelegate.h"
#include "overflow/OverflowModel.h"
#include "vmac/Guest.h"
#include "vmac/appkit/AppKit.h"

namespace {

constexpr double kSampleSeconds = 0.01;  // virtual
constexpr double kLimitSeconds = 120;
constexpr platform::pid_t kSlowPID = 590;
constexpr platform::pid_t kHungPID = 591;

vmac::AppSpec application(platform::pid_t pid, const std::string& name, int items) {
    vmac::AppSpec a;
    a.pid = pid;
    a.name = name;
    a.bundleId = "com.example.bench" + std::to_string(pid);
    for (int i = 0; i < items; ++i) {
        vmac::ItemSpec item;
        item.symbol = "cloud";
        item.width = 28;
        item.description = name + " " + std::to_string(i + 1);
        item.menu = {"Open " + name};
        a.items.push_back(item);
    }
    return a;
}

struct Case {
    const char* what;
    int osMajor;
    double slowMs;     // the slow application's answers
    bool hungBeside;   // and an application that never answers, owning an item
    double agentMs;    // the menu bar agent's answers (version 27); 0: as usual
};

vmac::Scenario scenarioFor(const Case& c) {
    auto s = bench::builtinScenario(c.osMajor > 26 ? "modern" : "default");
    s.accessibility = true;
    s.screenRecording = true;  // no first-launch prompt
    s.apps.clear();
    for (int i = 0; i < 8; ++i) s.apps.push_back(application(580 + i, "Ordinary " + std::to_string(i + 1), 1));
    auto slow = application(kSlowPID, "Slowpoke", 5);
    slow.latencyMs = c.slowMs;
    s.apps.push_back(slow);
    if (c.hungBeside) {
        auto hung = application(kHungPID, "Hung", 1);
        hung.hang = true;
        s.apps.push_back(hung);
    }
    if (c.agentMs > 0) {
        s.defaultSystemItems = false;
        s.systemItems = vmac::defaultSystemApps(c.osMajor);
        for (auto& a : s.systemItems)
            if (a.bundleId == "com.apple.MenuBarAgent") a.latencyMs = c.agentMs;
    }
    return s;
}

struct Times {
    std::optional<double> others;  // every ordinary item owned
    std::optional<double> slow;    // and the slow application's five
    std::optional<double> sweep;   // the first sweep's end
};

// Which of the listed items have their owner, by the application the window server says
// they belong to.
Times measure(const Case& c) {
    bench::KestruneMachine mac(scenarioFor(c), runtime::Clock::Mode::simulated);
    mac.boot();
    auto& machine = mac.machine();
    auto& loop = machine.runtime().loop;
    runtime::Context::Scope system(machine.systemContext());
    const auto start = loop.clock().now();
    Times times;
    bool sweeping = false;
    while (!times.slow || !times.sweep) {
        double now = runtime::toSeconds(loop.clock().now() - start);
        if (now > kLimitSeconds) break;
        loop.runUntil([] { return false; }, loop.clock().now() + runtime::seconds(kSampleSeconds));
        auto* guest = machine.processTable().currentGuest();
        if (!guest) continue;
        runtime::Context::Scope scope(guest->context());
        auto* delegate = dynamic_cast<kestrune::AppDelegate*>(guest->appKit().applicationDelegate());
        if (!delegate || !delegate->model) continue;
        int ordinary = 0, slow = 0;
        for (const auto& item : delegate->model->items.get()) {
            if (!item.owner) continue;
            if (item.owner->pid == kSlowPID) ++slow;
            else if (item.owner->pid >= 580 && item.owner->pid < 588) ++ordinary;
        }
        double t = runtime::toSeconds(loop.clock().now() - start);
        if (delegate->model->isSweeping()) sweeping = true;
        else if (sweeping && !times.sweep) times.sweep = t;
        if (!times.others && ordinary == 8) times.others = t;
        if (times.others && slow == 5) times.slow = t;
    }
    return times;
}

std::string seconds(const std::optional<double>& t) {
    char buf[32];
    if (!t) return "never";
    std::snprintf(buf, sizeof buf, "%.2f", *t);
    return buf;
}

}  // namespace

int main() {
    const Case cases[] = {
        {"26", 26, 450, false, 0},
        {"27", 27, 450, false, 0},
        {"26_hung_beside", 26, 450, true, 0},
        {"27_hung_beside", 27, 450, true, 0},
        {"27_slow_agent", 27, 0, false, 300},
    };
    double headline = 0;
    bool failed = false;
    for (const auto& c : cases) {
        auto t = measure(c);
        std::printf("figure first_usable_with_one_slow_app_s_%s %s s\n", c.what, seconds(t.others).c_str());
        std::printf("figure slow_app_usable_s_%s %s s\n", c.what, seconds(t.slow).c_str());
        std::printf("figure first_sweep_with_one_slow_app_s_%s %s s\n", c.what, seconds(t.sweep).c_str());
        if (!t.others) failed = true;
        if (c.osMajor && c.slowMs == 450 && !c.hungBeside && t.others) headline = std::max(headline, *t.others);
    }
    if (failed) {
        std::fprintf(stderr, "bench_first_usable: the ordinary items were never all usable\n");
        return 1;
    }
    std::printf("figure first_usable_with_one_slow_app_s %.2f s\n", headline);
    return 0;
}
