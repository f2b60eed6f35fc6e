// A virtual Mac with Kestrune started at boot, as the kestrune executable runs it (display and
// driver included), for the whole-program benches.
#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include "app/Main.h"
#include "base/Expected.h"
#include "main/KestruneGuest.h"
#include "runtime/Runtime.h"
#include "vmac/Driver.h"
#include "vmac/Machine.h"
#include "vmac/Scenario.h"
#include "vmac/display/Display.h"

namespace bench {

// A fresh home folder under the system's temporary folder, removed at the end.
class TempHome {
public:
    TempHome() {
        path_ = std::filesystem::temp_directory_path() /
                ("kestrune-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(path_);
    }
    ~TempHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string string() const { return path_.string(); }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path path_;
};

inline vmac::Scenario builtinScenario(const std::string& name) {
    return *kestrune::wiring::parseKestruneScenario(*vmac::builtinScenarioJSON(name));
}

class KestruneMachine {
public:
    KestruneMachine(vmac::Scenario scenario, runtime::Clock::Mode mode)
        : machine_(std::make_unique<vmac::Machine>(std::move(scenario), home_.string(), mode)),
          driver_(std::make_unique<vmac::Driver>(*machine_, out_)),
          display_(std::make_unique<vmac::Display>(*machine_)) {
        machine_->processTable().setGuestProgram(&kestrune::applicationMain);
        display_->install(*driver_);
    }
    ~KestruneMachine() {
        display_.reset();
        driver_.reset();
        machine_.reset();
    }

    void boot() { machine_->boot(); }
    vmac::Machine& machine() { return *machine_; }
    vmac::Display& display() { return *display_; }
    vmac::Driver& driver() { return *driver_; }
    // Runs a script through the driver, or says why it failed.
    base::Expected<void> run(const std::string& script) {
        auto parsed = driver_->parse(script);
        if (!parsed) return base::Expected<void>::failure(parsed.error());
        return driver_->run(*parsed);
    }
    std::string output() const { return out_.str(); }
    const TempHome& home() const { return home_; }

private:
    TempHome home_;
    std::ostringstream out_;
    std::unique_ptr<vmac::Machine> machine_;
    std::unique_ptr<vmac::Driver> driver_;
    std::unique_ptr<vmac::Display> display_;
};

}  // namespace bench
