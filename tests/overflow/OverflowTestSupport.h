// A virtual Mac with Kestrune running in it, for the overflow model's and the activator's tests:
// the first-run Screen Recording prompt already answered, "KESTRUNE_DEBUG" set or not, and
// access to the running model in the guest's process.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/Main.h"
#include "overflow/OverflowModel.h"
#include "support/VirtualMacFixture.h"
#include "vmac/GuestSystem.h"

namespace overflow_test {

inline vmac::AppSpec app(int pid, const std::string& name, std::vector<std::string> itemDescriptions = {"*"}) {
    vmac::AppSpec setup;
    setup.pid = pid;
    setup.name = name;
    setup.bundleId = "com.example.test" + std::to_string(pid);
    for (auto& description : itemDescriptions) {
        vmac::ItemSpec item;
        item.symbol = "cloud";
        item.description = description == "*" ? name : description;
        item.menu = {"Open " + item.description};
        setup.items.push_back(item);
    }
    return setup;
}

struct Options {
    bool debug = false;
    std::unique_ptr<platform::ScreenCapture> capture;  // replaces the display's capture service
};

class KestruneMac {
public:
    explicit KestruneMac(vmac::Scenario scenario, Options options = {})
        : mac(std::move(scenario), &kestrune::applicationMain, /*boot=*/false) {
        mac.machine().boot();
        // As after an earlier launch that asked once: no modal prompt holds the main loop.
        {
            auto in = mac.inGuest();
            platform::current().userDefaults().set(kestrune::kAskedScreenRecordingKey, true);
        }
        auto& system = mac.guest()->system();
        system.setEnvironmentOverride("KESTRUNE_DEBUG",
                                      options.debug ? std::optional<std::string>("") : std::nullopt);
        if (options.capture) system.setScreenCapture(std::move(options.capture));
        mac.wait(0);
    }

    // The machine cannot be torn down while a background thread sleeps on its clock: let the
    // model's work in flight end first.
    ~KestruneMac() {
        if (!mac.guest()) return;
        waitFor([&] { return !model().isSweeping() && !model().isRefreshing() && !model().captureTask; });
        mac.wait(0.01);
    }

    // The running model; call it with the guest in scope (see guest()).
    kestrune::OverflowModel& model() { return *mac.root()->model; }
    runtime::Context::Scope guest() { return mac.inGuest(); }

    int logCount(const std::string& text) const {
        std::string log = mac.readFile("Library/Logs/Kestrune.log");
        int n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
        return n;
    }
    int forcedSweeps() const { return logCount("sweep start (force=true)"); }
    int unforcedSweeps() const { return logCount("sweep start (force=false)"); }

    // Runs the machine in small steps until the condition holds (at most `limit` seconds).
    template <class F>
    bool waitFor(F condition, double limit = 30) {
        for (double t = 0; t < limit; t += kStep) {
            {
                auto in = guest();
                if (condition()) return true;
            }
            mac.wait(kStep);
        }
        auto in = guest();
        return condition();
    }
    bool waitUntilSweepEnds() {
        return waitFor([&] { return !model().isSweeping(); });
    }

    std::vector<std::string> pressedItems() {
        std::vector<std::string> names;
        for (auto& press : mac.machine().windowServer().presses()) names.push_back(press.item);
        return names;
    }

    testing_support::VirtualMacFixture mac;
    static constexpr double kStep = 0.01;
};

}  // namespace overflow_test
