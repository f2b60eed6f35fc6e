// Kestrune started on a virtual Mac for a picker test, with the reads those tests share.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/Main.h"
#include "settings/SettingsStore.h"
#include "support/VirtualMacFixture.h"

namespace picker_test {

using testing_support::VirtualMacFixture;
using testing_support::scenarioNamed;

// Starts Kestrune on a virtual Mac and runs it for half a second before a test's first step. Each
// read takes a new dump, so a result kept across a later run or wait shows the older state.
struct Kestrune : VirtualMacFixture {
    explicit Kestrune(vmac::Scenario s = scenarioNamed("default")) : VirtualMacFixture(std::move(s), &kestrune::applicationMain) {
        wait(0.5);
    }
    kestrune::AppDelegate* delegate() { return root(); }
    nlohmann::json picker() { return dump("picker")["picker"]; }
    std::vector<std::string> cellNames() {
        std::vector<std::string> names;
        // Held in a local because looping over picker()["cells"] directly would leave the loop
        // with a reference into a destroyed temporary.
        auto shown = picker();
        for (auto& cell : shown["cells"]) names.push_back(cell["name"]);
        return names;
    }
    bool pickerVisible() { return dump("picker")["picker"]["visible"].get<bool>(); }
    std::vector<double> pickerFrame() { return dump("picker")["picker"]["frame"].get<std::vector<double>>(); }
    std::vector<double> statusFrame() { return dump("status")["status"]["frame"].get<std::vector<double>>(); }
    void setLiveIcons(bool on) {
        // Opened before shared() and kept through the assignment, so both happen inside the guest.
        auto scope = inGuest();
        auto& store = kestrune::SettingsStore::shared();
        // Changes a copy and assigns it back whole, which keeps the other settings as they were.
        auto s = store.settings.get();
        s.liveIcons = on;
        store.settings = s;
    }
};

}  // namespace picker_test
