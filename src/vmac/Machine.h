// The virtual Mac: one machine runs on one runtime; Kestrune runs in it as a guest process
// (possibly several over time: a relaunch starts a new one). The machine makes and owns its
// services, and callers ask the service that answers for what they want:
//   - the process table (`ProcessTable`): processes, guests, workspace notifications;
//   - the window server (`WindowServer`): the menu bar and its status items on both layouts,
//     the window list, item menus, Command-drags, and the routing of events to windows;
//   - the event router (`EventRouter`): the pointer, event taps, hot keys;
//   - the system services (`SystemServices`): permissions, the login item, opened addresses,
//     the user defaults of the simulated home and the software-update service;
//   - System Settings (`SystemSettings`) and the menus the system opens from the menu bar
//     (`MenuBarMenus`).
//
// Each service is handed only the neighbours it uses (its `Neighbours`): references to the
// services made before it, and functions for what lies above it. The machine makes them in
// that order and wires the functions; it passes no call on itself.
//
// Every service's state is guarded by the machine's one mutex, held only for moments:
// simulated latencies and messaging timeouts are spent with the runtime's clock on the
// calling thread, outside the lock, and no service calls out (into a guest, an observer, a
// tap) while it holds it. A service that needs another's state under the lock calls its
// `…Locked` members, so the one mutex is never taken twice and never in two orders.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/System.h"
#include "runtime/Runtime.h"
#include "base/Defaults.h"
#include "vmac/EventRouter.h"
#include "vmac/GuestSystem.h"
#include "vmac/ProcessTable.h"
#include "vmac/Scenario.h"
#include "vmac/SystemServices.h"
#include "vmac/WindowServer.h"

namespace vmac {

class Guest;
class AppKit;
class SystemSettings;
class MenuBarMenus;

class Machine {
public:
    Machine(Scenario scenario, std::string homeDir, runtime::Clock::Mode mode);
    ~Machine();
    Machine(const Machine&) = delete;

    runtime::Runtime& runtime() { return *runtime_; }
    const Scenario& scenario() const { return scenario_; }
    // The machine's own code runs in this context (the driver, timers of applications).
    const std::shared_ptr<runtime::Context>& systemContext() const { return systemContext_; }
    const std::string& home() const { return home_; }
    double secondsSinceBoot() const;

    // The services.
    ProcessTable& processTable() { return *processes_; }
    WindowServer& windowServer() { return *windows_; }
    EventRouter& eventRouter() { return *events_; }
    SystemServices& systemServices() { return *services_; }
    // The privacy panes that opened addresses show.
    SystemSettings& systemSettings() { return *systemSettings_; }
    // The menus the system opens from the menu bar: item menus and the overflow drop-down.
    MenuBarMenus& menuBarMenus() { return *menuBarMenus_; }

    // Starts the scenario's applications, their timed events, and the guest (unless told not to).
    void boot();

private:
    // What a guest's System is made from.
    GuestSystem::Neighbours guestNeighbours();

    Scenario scenario_;
    std::string home_;
    std::unique_ptr<runtime::Runtime> runtime_;
    std::shared_ptr<runtime::Context> systemContext_;
    runtime::TimePoint bootTime_;

    // The one mutex of every service's state, and the one count of the ids of taps, hot keys,
    // handlers and observers (taken with the mutex held).
    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::unique_ptr<SystemServices> services_;
    std::unique_ptr<ProcessTable> processes_;
    std::unique_ptr<WindowServer> windows_;
    std::unique_ptr<EventRouter> events_;
    std::unique_ptr<SystemSettings> systemSettings_;
    std::unique_ptr<MenuBarMenus> menuBarMenus_;
};

}  // namespace vmac
