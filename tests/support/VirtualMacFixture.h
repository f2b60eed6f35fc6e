// A virtual Mac for one test: a scenario, a fresh home folder, virtual time, and (when a
// program is given) a Kestrune guest started at boot. Scripts run through the real driver.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Expected.h"
#include "vmac/Driver.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"
#include "vmac/Scenario.h"
#include "vmac/display/Display.h"

namespace kestrune {
class AppDelegate;
class MenuBarPath;
}

namespace testing_support {

// A built-in scenario by name, changed by a function before the machine boots.
vmac::Scenario scenarioNamed(const std::string& name);

// "Slowpoke" (pid 590): five items, and every answer takes 450 ms, so that its questions
// together run far past a scan's budget for one application.
vmac::AppSpec slowApplication();
// The system's applications of version 27, the menu bar agent's every answer taking 300 ms:
// its layout, read whole, takes longer than a scan waits for it.
std::vector<vmac::AppSpec> systemAppsWithASlowAgent();

// A pixel as straight R, G, B.
struct RGB {
    int r, g, b;
};

class VirtualMacFixture {
public:
    explicit VirtualMacFixture(vmac::Scenario scenario, std::function<int()> program = nullptr, bool boot = true);
    explicit VirtualMacFixture(const std::string& builtinName = "default", std::function<int()> program = nullptr)
        : VirtualMacFixture(scenarioNamed(builtinName), std::move(program)) {}
    ~VirtualMacFixture();

    vmac::Machine& machine() { return *machine_; }
    vmac::Driver& driver() { return *driver_; }
    vmac::Display& display() { return *display_; }
    runtime::Runtime& runtime() { return machine_->runtime(); }
    const std::string& home() const { return home_; }
    void boot();

    // Runs a script, or says why it failed (as the program prints it, "line N: …" for a
    // command). Dump output collects in output().
    base::Expected<void> run(const std::string& script);
    // Lets the machine run for a while (virtual seconds).
    void wait(double seconds);
    // Runs the script and parses its last line as JSON.
    nlohmann::json dump(const std::string& what);
    std::string output() const { return out_.str(); }
    void clearOutput() { out_.str(""); }
    // The JSON lines the scripts' dumps printed since the last call, in order.
    std::vector<nlohmann::json> takeDumps();

    // The running Kestrune guest, and a scope that makes its process current on this thread.
    vmac::Guest* guest() { return machine_->processTable().currentGuest(); }
    runtime::Context::Scope inGuest();
    runtime::Context::Scope inMachine();
    // The root of the running Kestrune guest, as its kit reports its application delegate;
    // none when no guest runs or it has no root yet. Valid while that guest runs.
    kestrune::AppDelegate* root();
    // The Mac's menu bar path on the running guest's system, as its root chooses it.
    std::shared_ptr<const kestrune::MenuBarPath> guestPath();
    std::string readFile(const std::string& relativeToHome) const;
    // The display's pixel at a point (window-server coordinates), composed now; -1 each where
    // there is none.
    RGB drawnAt(base::Point p);

private:
    std::string home_;
    std::unique_ptr<vmac::Machine> machine_;
    std::ostringstream out_;
    std::unique_ptr<vmac::Driver> driver_;
    std::unique_ptr<vmac::Display> display_;
};

}  // namespace testing_support
