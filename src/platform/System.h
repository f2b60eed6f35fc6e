// The one place Kestrune reaches the system from: every facility of the platform, for the
// process whose code is running. Which implementation stands behind it is decided by whoever
// starts the process (the virtual Mac, or a test).
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/Accessibility.h"
#include "platform/AppKit.h"
#include "platform/Events.h"
#include "platform/ScreenCapture.h"
#include "platform/Screens.h"
#include "platform/Services.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "runtime/Context.h"

namespace platform {

class System {
public:
    virtual ~System() = default;
    virtual WindowServer& windowServer() = 0;
    virtual Accessibility& accessibility() = 0;
    virtual Workspace& workspace() = 0;
    virtual ScreenCapture& screenCapture() = 0;
    virtual Events& events() = 0;
    virtual HotKeys& hotKeys() = 0;
    virtual LoginItems& loginItems() = 0;
    virtual UserDefaults& userDefaults() = 0;
    // The user's global domain of this host (CFPreferences with kCFPreferencesAnyApplication
    // and kCFPreferencesCurrentHost), where the system's own keys for every application live;
    // nothing where there is none (the Linux desktop).
    virtual UserDefaults* globalDefaults() { return nullptr; }
    virtual Bundle& mainBundle() = 0;
    virtual Screens& screens() = 0;
    virtual Application& application() = 0;
    virtual Images& images() = 0;
    virtual Updater* updater() = 0;  // nothing when no software-update service is installed
    virtual int osMajorVersion() = 0;
    virtual pid_t processIdentifier() = 0;
    virtual std::string homeDirectory() = 0;
    virtual std::string cachesDirectory() = 0;
    // The program's own folder in the caches (the icon cache goes in it) and its log file;
    // the Mac's places unless the system keeps them elsewhere.
    virtual std::string programCachesDirectory() { return cachesDirectory() + "/Kestrune"; }
    virtual std::string logFilePath() { return homeDirectory() + "/Library/Logs/Kestrune.log"; }
    virtual std::optional<std::string> environment(const std::string& name) = 0;
};

// A process: its system, and the process-wide values of its code (runtime::Context::local).
class Process : public runtime::Context {
public:
    Process(runtime::Runtime& rt, std::string name, std::shared_ptr<System> system)
        : runtime::Context(rt, std::move(name)), system_(std::move(system)) {}
    System& system() { return *system_; }
    // The same system held: for the root, which hands it to work that may outlive the
    // process's objects (a scan on the pool, a press on a serial queue).
    const std::shared_ptr<System>& sharedSystem() const { return system_; }

private:
    std::shared_ptr<System> system_;
};

// The system of the process whose code runs on this thread. Calling it outside any process
// is a programming error and aborts.
System& current();
// The same, held (Process::sharedSystem).
std::shared_ptr<System> currentShared();

}  // namespace platform
