// How long an apply holds the user's mouse, in virtual time, from Apply to the list read again.
//
// First as it was always measured: version 27 with Weatherly answering its accessibility
// questions after 700 ms, one row moved (`arrange_gate_seconds_per_drag`, target under 3 s; every
// drag still checked against a fresh layout), with the time to the first drag and to "Done".
//
// Then a table of hostile menu bars, each on both paths where the path has the trouble: an
// application that never answers beside the slow one, a menu bar agent that answers slowly
// (version 27 only: the older system has none), and 60 items of which 5 answer slowly. For each,
// the gate's seconds per drag and its longest unbroken hold; `arrange_gate_worst_s` is the
// longest hold of the whole table (target under 5 s), `arrange_gate_seconds_per_drag_worst` the
// highest seconds per drag (target under 3 s). A run that does not end "Done" fails the bench.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchMachine.h"
#include "CrowdedScenario.h"
#include "app/AppDelegate.h"
#include "arrange/ArrangeModel.h"
#include "main/Wiring.h"
#include "vmac/Guest.h"

namespace {

constexpr double kSlowAnswerMs = 700;
constexpr double kSlowAgentMs = 100;      // per answer: a snapshot asks the agent some 80 questions
constexpr double kSampleSeconds = 0.01;   // virtual; the gate's time is summed at this grain
constexpr double kRunLimitSeconds = 900;

using Edit = std::function<std::vector<kestrune::ArrangeEntry>(std::vector<kestrune::ArrangeEntry> movable)>;

struct Measured {
    double gateSeconds = 0;
    double longestHold = 0;
    double firstDrag = -1;
    double done = -1;
    int drags = 0;
    std::string message;
};

std::shared_ptr<kestrune::ArrangeModel> modelOf(vmac::Machine& machine) {
    auto* guest = machine.processTable().currentGuest();
    if (!guest) return nullptr;
    auto* root = kestrune::wiring::kestruneRoot(*guest);
    return root ? root->arrangeModel : nullptr;
}

// Boots the scenario, opens the editor, lets it read the menu bar, makes the edit and presses
// Apply; then samples the gate until the run has read the menu bar again.
std::optional<Measured> measure(vmac::Scenario scenario, const Edit& edit, std::string& error) {
    bench::KestruneMachine mac(std::move(scenario), runtime::Clock::Mode::simulated);
    kestrune::wiring::installKestruneDumps(mac.machine(), mac.driver());
    mac.boot();
    // The first launch asks for Screen Recording; the editor does without its images.
    auto opened = mac.run("wait 1\npress \"Not Now\"\nwait 0.5\nrpress Kestrune\nwait 0.3\n"
                          "press \"Arrange Menu Bar Items\u2026\"\nwait 30");
    if (!opened) {
        error = opened.error();
        return std::nullopt;
    }
    auto& machine = mac.machine();
    {
        auto* guest = machine.processTable().currentGuest();
        if (!guest) {
            error = "Kestrune is not running";
            return std::nullopt;
        }
        runtime::Context::Scope scope(guest->context());
        auto model = modelOf(machine);
        if (!model) {
            error = "no order editor";
            return std::nullopt;
        }
        auto wanted = edit(model->movable());
        auto pinned = model->pinned();
        wanted.insert(wanted.end(), pinned.begin(), pinned.end());
        model->desired = wanted;
    }
    if (auto pressed = mac.run("press Apply"); !pressed) {
        error = pressed.error();
        return std::nullopt;
    }
    auto& loop = machine.runtime().loop;
    runtime::Context::Scope scope(machine.systemContext());
    const auto start = loop.clock().now();
    Measured m;
    double hold = 0;
    bool wasBusy = false;
    while (m.done < 0) {
        double now = runtime::toSeconds(loop.clock().now() - start);
        if (now > kRunLimitSeconds) break;
        loop.runUntil([] { return false; }, loop.clock().now() + runtime::seconds(kSampleSeconds));
        auto* guest = machine.processTable().currentGuest();
        if (!guest) continue;
        runtime::Context::Scope in(guest->context());
        auto model = modelOf(machine);
        if (!model) continue;
        if (model->mouseGate.isEngaged()) {
            m.gateSeconds += kSampleSeconds;
            hold += kSampleSeconds;
            m.longestHold = std::max(m.longestHold, hold);
        } else {
            hold = 0;
        }
        if (m.firstDrag < 0 && machine.windowServer().dragsSeen() > 0) m.firstDrag = now;
        if (model->isBusy.get()) {
            wasBusy = true;
        } else if (wasBusy) {
            m.done = now;
            m.message = model->lastError.get().value_or(model->status.get().value_or(""));
        }
    }
    m.drags = machine.windowServer().dragsSeen();
    if (m.done < 0) {
        error = "the run did not end within " + std::to_string(static_cast<int>(kRunLimitSeconds)) + " s";
        return std::nullopt;
    }
    return m;
}

vmac::Scenario builtin(const char* name) { return bench::builtinScenario(name); }

void slowDown(vmac::Scenario& s, const std::string& app, double ms) {
    for (auto& a : s.apps)
        if (a.name == app) a.latencyMs = ms;
}

void hang(vmac::Scenario& s, const std::string& app) {
    for (auto& a : s.apps)
        if (a.name == app) a.hang = true;
}

// The system's own items as the scenario would have them, the menu bar agent answering slowly.
void slowAgent(vmac::Scenario& s, double ms) {
    s.systemItems = vmac::defaultSystemApps(s.osMajor);
    s.defaultSystemItems = false;
    for (auto& a : s.systemItems)
        if (a.bundleId == "com.apple.MenuBarAgent") a.latencyMs = ms;
}

// 60 items, the system's own counted; five of the added applications answer slowly.
vmac::Scenario sixtyItems(const char* base) {
    auto s = testing_support::withItems(builtin(base), 60);
    int slowed = 0;
    for (auto& a : s.apps)
        if (a.name.rfind("Extra ", 0) == 0 && slowed < 5 && a.pid % 7 == 0) {
            a.latencyMs = kSlowAnswerMs;
            ++slowed;
        }
    return s;
}

std::vector<kestrune::ArrangeEntry> drawn(const std::vector<kestrune::ArrangeEntry>& rows) {
    std::vector<kestrune::ArrangeEntry> out;
    for (const auto& e : rows)
        if (e.isOnScreen) out.push_back(e);
    return out;
}

// The rightmost five rows reversed: four drags.
std::vector<kestrune::ArrangeEntry> fourMoves(std::vector<kestrune::ArrangeEntry> movable) {
    if (movable.size() >= 5) std::reverse(movable.end() - 5, movable.end());
    return movable;
}

// Six drawn rows, picked by a fixed seed, each put at a random place among the drawn rows.
std::vector<kestrune::ArrangeEntry> randomMoves(std::vector<kestrune::ArrangeEntry> movable) {
    std::mt19937 random(61);
    for (int k = 0; k < 6; ++k) {
        auto shown = drawn(movable);
        if (shown.size() < 2) break;
        auto pick = shown[std::uniform_int_distribution<std::size_t>(0, shown.size() - 1)(random)];
        auto from = std::find(movable.begin(), movable.end(), pick);
        movable.erase(from);
        std::size_t firstDrawn = 0;
        while (firstDrawn < movable.size() && !movable[firstDrawn].isOnScreen) ++firstDrawn;
        auto to = std::uniform_int_distribution<std::size_t>(firstDrawn, movable.size())(random);
        movable.insert(movable.begin() + static_cast<std::ptrdiff_t>(to), pick);
    }
    return movable;
}

// Cloudy put where Timebox is, as a person drags its row onto Timebox's.
std::vector<kestrune::ArrangeEntry> cloudyOntoTimebox(std::vector<kestrune::ArrangeEntry> movable) {
    auto named = [&](const char* name) {
        return std::find_if(movable.begin(), movable.end(), [&](const kestrune::ArrangeEntry& e) { return e.name == name; });
    };
    auto cloudy = named("Cloudy");
    if (cloudy == movable.end()) return movable;
    auto row = *cloudy;
    movable.erase(cloudy);
    auto timebox = named("Timebox");
    // The list shows right to left: a row dropped on Timebox's takes its place, Timebox moving
    // one row down, which is one place to the left.
    movable.insert(timebox == movable.end() ? movable.end() : std::next(timebox), row);
    return movable;
}

struct Case {
    const char* name;
    std::function<vmac::Scenario()> scenario;
    Edit edit;
};

}  // namespace

int main() {
    std::string error;
    auto today = builtin("modern");
    slowDown(today, "Weatherly", kSlowAnswerMs);
    auto first = measure(today, cloudyOntoTimebox, error);
    if (!first || first->drags == 0) {
        std::fprintf(stderr, "bench_arrange: %s\n", first ? "the run made no drag" : error.c_str());
        return 1;
    }
    std::printf("figure arrange_gate_seconds_per_drag %.2f s\n", first->gateSeconds / first->drags);
    std::printf("figure arrange_first_drag_seconds %.2f s\n", first->firstDrag);
    std::printf("figure arrange_done_seconds %.2f s\n", first->done);
    std::printf("figure arrange_drags %d count\n", first->drags);

    const Case cases[] = {
        {"hung_slow_27",
         [] {
             auto s = builtin("modern");
             hang(s, "Tunes");
             slowDown(s, "Weatherly", kSlowAnswerMs);
             return s;
         },
         fourMoves},
        {"hung_slow_26",
         [] {
             auto s = builtin("default");
             hang(s, "Tunes");
             slowDown(s, "Weatherly", kSlowAnswerMs);
             return s;
         },
         fourMoves},
        {"slow_agent_27",
         [] {
             auto s = builtin("modern");
             slowAgent(s, kSlowAgentMs);
             return s;
         },
         fourMoves},
        {"sixty_items_27", [] { return sixtyItems("modern"); }, randomMoves},
        {"sixty_items_26", [] { return sixtyItems("default"); }, randomMoves},
    };
    double worstHold = first->longestHold, worstPerDrag = first->gateSeconds / first->drags;
    bool allDone = first->message == "Done";
    for (const auto& c : cases) {
        auto m = measure(c.scenario(), c.edit, error);
        if (!m) {
            std::fprintf(stderr, "bench_arrange: %s: %s\n", c.name, error.c_str());
            return 1;
        }
        double perDrag = m->drags > 0 ? m->gateSeconds / m->drags : 0;
        std::printf("figure arrange_gate_seconds_per_drag_%s %.2f s\n", c.name, perDrag);
        std::printf("figure arrange_longest_hold_%s %.2f s\n", c.name, m->longestHold);
        std::printf("figure arrange_drags_%s %d count\n", c.name, m->drags);
        std::printf("figure arrange_done_seconds_%s %.2f s\n", c.name, m->done);
        if (m->message != "Done") {
            std::fprintf(stderr, "bench_arrange: %s ended \"%s\"\n", c.name, m->message.c_str());
            allDone = false;
        }
        worstHold = std::max(worstHold, m->longestHold);
        worstPerDrag = std::max(worstPerDrag, perDrag);
    }
    std::printf("figure arrange_gate_worst_s %.2f s\n", worstHold);
    std::printf("figure arrange_gate_seconds_per_drag_worst %.2f s\n", worstPerDrag);
    return allDone ? 0 : 1;
}
