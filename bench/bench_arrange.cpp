// How long one apply holds the user's mouse on version 27 when one application answers its
// accessibility questions after 700 ms: one row moved in the order editor and applied, in
// virtual time. Prints the gate's time per drag (target under 3 s; every drag is still checked
// against a fresh layout), the time to the first drag and to "Done".
#include <cstdio>
#include <optional>

#include "BenchMachine.h"
#include "app/AppDelegate.h"
#include "arrange/ArrangeModel.h"
#include "main/Wiring.h"
#include "vmac/Guest.h"

namespace {

constexpr double kSlowAnswerMs = 700;
constexpr const char* kSlowApp = "Weatherly";
constexpr double kSampleSeconds = 0.01;  // virtual; the gate's time is summed at this grain
constexpr double kRunLimitSeconds = 300;

struct RunState {
    bool busy = false;
    bool gate = false;
};

std::optional<RunState> runState(vmac::Machine& machine) {
    auto* guest = machine.processTable().currentGuest();
    if (!guest) return std::nullopt;
    runtime::Context::Scope scope(guest->context());
    auto delegate = kestrune::applicationDelegate();
    auto model = delegate ? delegate->arrangeModel : nullptr;
    if (!model) return std::nullopt;
    return RunState{model->isBusy.get(), model->mouseGate.isEngaged()};
}

}  // namespace

int main() {
    auto scenario = bench::builtinScenario("modern");
    for (auto& app : scenario.apps)
        if (app.name == kSlowApp) app.latencyMs = kSlowAnswerMs;
    bench::KestruneMachine mac(scenario, runtime::Clock::Mode::simulated);
    kestrune::wiring::installKestruneDumps(mac.machine(), mac.driver());
    mac.boot();
    // The first launch asks for Screen Recording; the editor does without its images.
    auto ran = mac.run("wait 1\npress \"Not Now\"\nwait 0.5\nrpress Kestrune\nwait 0.3\npress \"Arrange Menu Bar Items\u2026\"\nwait 20\n"
                       "drag-row Cloudy Timebox\npress Apply");
    if (!ran) {
        std::fprintf(stderr, "bench_arrange: %s\n", ran.error().c_str());
        return 1;
    }
    auto& machine = mac.machine();
    auto& loop = machine.runtime().loop;
    runtime::Context::Scope scope(machine.systemContext());
    const auto start = loop.clock().now();
    double gateSeconds = 0, firstDrag = -1, done = -1;
    bool wasBusy = false;
    while (done < 0) {
        double now = runtime::toSeconds(loop.clock().now() - start);
        if (now > kRunLimitSeconds) break;
        loop.runUntil([] { return false; }, loop.clock().now() + runtime::seconds(kSampleSeconds));
        auto state = runState(machine);
        if (!state) continue;
        if (state->gate) gateSeconds += kSampleSeconds;
        if (firstDrag < 0 && machine.windowServer().dragsSeen() > 0) firstDrag = now;
        if (state->busy) wasBusy = true;
        else if (wasBusy) done = now;
    }
    int drags = machine.windowServer().dragsSeen();
    if (done < 0 || drags == 0) {
        std::fprintf(stderr, "bench_arrange: the run did not end with a drag (drags %d)\n", drags);
        return 1;
    }
    std::printf("figure arrange_gate_seconds_per_drag %.2f s\n", gateSeconds / drags);
    std::printf("figure arrange_first_drag_seconds %.2f s\n", firstDrag);
    std::printf("figure arrange_done_seconds %.2f s\n", done);
    std::printf("figure arrange_drags %d count\n", drags);
    return 0;
}
