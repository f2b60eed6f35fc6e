// The smallest system a guest can run on: a home folder, in-memory user defaults, a main
// bundle and its login item. Every other facility aborts, so a test learns at once if the
// code under test reaches further.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/System.h"
#include "runtime/Runtime.h"

namespace kestrune::testing {

// Keeps the defaults in a map that a test can fill or inspect directly through `values`. Filling
// it that way leaves `writes` at zero, so the counter shows just what went through set().
class MemoryDefaults : public platform::UserDefaults {
public:
    // Looks the key up with find() because operator[] would insert an empty entry for a missing
    // key, which a test inspecting `values` would then see. The caller gets a copy, so changing it
    // does not change the store.
    std::optional<base::Value> object(const std::string& key) override {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void set(const std::string& key, base::Value value) override {
        // Counts a call even when it stores the value already there, so a test can catch redundant
        // writes. remove() is not counted.
        ++writes;
        values[key] = std::move(value);
    }
    void remove(const std::string& key) override { values.erase(key); }
    base::Expected<void> synchronize() override { return {}; }

    std::map<std::string, base::Value> values;
    int writes = 0;
};

class StubBundle : public platform::Bundle {
public:
    std::string bundlePath() override { return path; }
    std::optional<base::Value> infoDictionaryValue(const std::string& key) override {
        auto it = info.find(key);
        if (it == info.end()) return std::nullopt;
        return it->second;
    }
    std::string path = "/Applications/Kestrune.app";
    std::map<std::string, base::Value> info;
};

// The login-item service of the main application; registering may be made to fail.
class StubLoginItems : public platform::LoginItems {
public:
    platform::ServiceStatus mainAppStatus() override { return status; }
    base::Expected<void> registerMainApp() override {
        // Counted before the failure check, so refused attempts show too: with `failure` set, two
        // calls leave `registrations` at 2 and `status` unchanged.
        ++registrations;
        if (failure) return base::Expected<void>::failure(*failure);
        status = platform::ServiceStatus::enabled;
        return {};
    }
    base::Expected<void> unregisterMainApp() override {
        ++unregistrations;
        if (failure) return base::Expected<void>::failure(*failure);
        status = platform::ServiceStatus::notRegistered;
        return {};
    }
    platform::ServiceStatus status = platform::ServiceStatus::notRegistered;
    // While this holds a text, registering and unregistering both fail with it. Neither call
    // clears it, so a test must reset it before a later call can succeed.
    std::optional<std::string> failure;
    int registrations = 0, unregistrations = 0;
};

class StubSystem : public platform::System {
public:
    explicit StubSystem(std::string home) : home_(std::move(home)) {}

    std::string homeDirectory() override { return home_; }
    // Hands out the public member itself, so a test reading `defaults` sees what the guest wrote,
    // and values put there beforehand are what the guest finds.
    platform::UserDefaults& userDefaults() override { return defaults; }
    platform::Bundle& mainBundle() override { return bundle; }
    platform::LoginItems& loginItems() override { return login; }

    platform::WindowServer& windowServer() override { unreachable("windowServer"); }
    platform::Accessibility& accessibility() override { unreachable("accessibility"); }
    platform::Workspace& workspace() override { unreachable("workspace"); }
    platform::ScreenCapture& screenCapture() override { unreachable("screenCapture"); }
    platform::Events& events() override { unreachable("events"); }
    platform::HotKeys& hotKeys() override { unreachable("hotKeys"); }
    platform::Screens& screens() override { unreachable("screens"); }
    platform::Application& application() override { unreachable("application"); }
    platform::Images& images() override { unreachable("images"); }
    platform::Updater* updater() override { unreachable("updater"); }
    int osMajorVersion() override { unreachable("osMajorVersion"); }
    pid_t processIdentifier() override { unreachable("processIdentifier"); }
    std::string cachesDirectory() override { unreachable("cachesDirectory"); }
    std::optional<std::string> environment(const std::string&) override { unreachable("environment"); }

    MemoryDefaults defaults;
    StubBundle bundle;
    StubLoginItems login;

private:
    // Being [[noreturn]] lets the overrides above, which return references, pointers and values,
    // do without a return statement. The facility's name is printed first because abort() alone
    // would not tell which one was reached.
    [[noreturn]] static void unreachable(const char* what) {
        std::fprintf(stderr, "StubSystem: %s is not part of this test's system\n", what);
        std::abort();
    }
    std::string home_;
};

// A virtual-time runtime and one guest process on a StubSystem, current on the test's thread.
struct StubProcess {
    // The default home is a path that is not meant to exist; a test whose code reads or writes
    // files has to pass a real folder.
    explicit StubProcess(std::string home = "/nonexistent")
        : system(std::make_shared<StubSystem>(std::move(home))),
          process(std::make_shared<platform::Process>(rt, "guest", system)) {}
    // The destructor's body runs before any member is destroyed, so during clearLocals() the
    // process is still current and its runtime still exists.
    ~StubProcess() { process->clearLocals(); }

    // Lets queued work (the log's writes among it) finish.
    void settle() { rt.loop.runFor(runtime::milliseconds(1)); }

    // The order of these members matters: `process` is built from `rt` and `system`, and `scope`
    // from `process`. Destruction runs the other way, so the scope ends first and the runtime goes
    // last.
    runtime::Runtime rt{runtime::Clock::Mode::simulated};
    std::shared_ptr<StubSystem> system;
    std::shared_ptr<platform::Process> process;
    runtime::Context::Scope scope{process};
};

}  // namespace kestrune::testing
