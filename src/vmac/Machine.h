// The virtual Mac: one machine runs on one runtime; Kestrune runs in it as a guest process
// (possibly several over time: a relaunch starts a new one). The machine owns its services
// and answers for them, so that every layer above asks one object:
//   - the process table (`ProcessTable`): processes, guests, workspace notifications;
//   - the window server (`WindowServer`): the menu bar and its status items on both layouts,
//     the window list, item menus, Command-drags, and the routing of events to windows;
//   - the event router (`EventRouter`): the pointer, event taps, hot keys;
//   - the system services (`SystemServices`): permissions, the login item, opened addresses,
//     the user defaults of the simulated home and the software-update service.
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
#include "vmac/Defaults.h"
#include "vmac/EventRouter.h"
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
    using LaunchObserver = vmac::LaunchObserver;
    using OpenMenu = OpenItemMenu;
    using Tap = TapRecord;
    using AXProcess = AXProcessState;
    using AXItem = AXItemState;
    using HotKey = vmac::HotKey;
    using HotKeyHandler = vmac::HotKeyHandler;
    using ItemDrag = vmac::ItemDrag;

    Machine(Scenario scenario, std::string homeDir, runtime::Clock::Mode mode);
    ~Machine();
    Machine(const Machine&) = delete;

    runtime::Runtime& runtime() { return *runtime_; }
    const Scenario& scenario() const { return scenario_; }
    // The machine's own code runs in this context (the driver, timers of applications).
    const std::shared_ptr<runtime::Context>& systemContext() const { return systemContext_; }
    const std::string& home() const { return home_; }
    double secondsSinceBoot() const;
    // The one mutex of every service's state.
    std::mutex& mutex() { return mutex_; }
    // Runs fn in a process's context on the main loop (callbacks into guests).
    void callIn(const std::shared_ptr<runtime::Context>& context, std::function<void()> fn);

    // The services.
    ProcessTable& processTable() { return *processes_; }
    WindowServer& windowServer() { return *windows_; }
    EventRouter& eventRouter() { return *events_; }
    SystemServices& systemServices() { return *services_; }
    // The privacy panes that opened addresses show.
    SystemSettings& systemSettings() { return *systemSettings_; }
    // The menus the system opens from the menu bar: item menus and the overflow drop-down.
    MenuBarMenus& menuBarMenus() { return *menuBarMenus_; }

    // Starts the scenario's applications, their timed events, and Kestrune (unless told not to).
    void boot();
    // What a guest runs when it starts: Kestrune's entry point.
    void setGuestProgram(std::function<int()> program) { guestProgram_ = std::move(program); }
    Guest* launchGuest() { return processes_->launchGuest(guestProgram_); }
    Guest* currentGuest() { return processes_->currentGuest(); }  // the newest running guest, if any
    std::vector<std::shared_ptr<Guest>> guests() { return processes_->guests(); }
    void terminate(pid_t pid) { processes_->terminate(pid); }

    // Applications.
    pid_t launchApp(AppSpec setup) { return processes_->launchApp(std::move(setup)); }
    base::Expected<void> quitApp(const std::string& bundleId) { return processes_->quitApp(bundleId); }
    std::vector<ProcessInfo> processes(bool runningOnly = true) { return processes_->processes(runningOnly); }
    std::optional<ProcessInfo> process(pid_t pid) { return processes_->process(pid); }
    void setActivationPolicy(pid_t pid, platform::ActivationPolicy policy) { processes_->setActivationPolicy(pid, policy); }
    std::uint64_t addWorkspaceObserver(LaunchObserver fn) { return processes_->addWorkspaceObserver(std::move(fn)); }
    void removeWorkspaceObserver(std::uint64_t id) { processes_->removeWorkspaceObserver(id); }

    // Permissions (of Kestrune, whichever instance).
    bool accessibilityGranted() { return services_->accessibilityGranted(); }
    bool screenRecordingGranted() { return services_->screenRecordingGranted(); }
    // "accessibility" | "screen-recording"
    void setPermission(const std::string& which, bool granted) { services_->setPermission(which, granted); }

    // The menu bar.
    std::vector<StatusSlot> statusSlots() { return windows_->statusSlots(); }  // left to right
    std::uint32_t addStatusSlot(pid_t pid, const std::string& autosaveName, double width) {
        return windows_->addStatusSlot(pid, autosaveName, width);
    }
    void updateStatusSlot(std::uint32_t id, const std::function<void(StatusSlot&)>& change) {
        windows_->updateStatusSlot(id, change);
    }
    void removeStatusSlot(std::uint32_t id) { windows_->removeStatusSlot(id); }
    std::optional<StatusSlot> statusSlot(std::uint32_t id) { return windows_->statusSlot(id); }
    // The visible items of one process, by their place among its own items.
    std::vector<std::uint32_t> ownSlotIds(pid_t pid) { return windows_->ownSlotIds(pid); }
    // The items drawn in the bar, left to right.
    std::vector<std::uint32_t> onScreenSlotIds() { return windows_->onScreenSlotIds(); }
    double menuBarHeight() const { return windows_->menuBarHeight(); }
    std::optional<base::Rect> notchRect() const { return windows_->notchRect(); }  // window-server coordinates
    std::optional<base::Rect> overflowButtonRect() { return windows_->overflowButtonRect(); }  // version 27: "»"
    // Where the menus of the application in front end: items left of it are not drawn.
    double frontMenusRightEdge() const { return windows_->frontMenusRightEdge(); }
    bool isModernLayout() const { return windows_->isModernLayout(); }
    // The frames of the item under the point, if it is drawn.
    std::optional<StatusSlot> drawnSlotAt(base::Point p) { return windows_->drawnSlotAt(p); }
    void relayout() { windows_->relayout(); }

    // The window list as the window server gives it.
    std::vector<base::Dict> windowList(platform::WindowListOption option) { return windows_->windowList(option); }
    std::uint32_t allocateWindowNumber() { return windows_->allocateWindowNumber(); }
    // Each guest's app kit; the newest gets events first.
    void addWindowLayer(WindowLayer* layer) { windows_->addWindowLayer(layer); }
    void removeWindowLayer(WindowLayer* layer) { windows_->removeWindowLayer(layer); }
    std::vector<WindowLayer*> windowLayers() { return windows_->windowLayers(); }

    // Addresses opened with the workspace (System Settings panes, …), oldest first.
    void openedURL(pid_t by, const std::string& url) { services_->openedURL(by, url); }
    std::vector<std::string> openedURLs() { return services_->openedURLs(); }

    // Opened item menus (an "AXPress" or a click on an item).
    std::vector<PressRecord> presses() { return windows_->presses(); }
    std::optional<OpenMenu> openItemMenu() { return windows_->openItemMenu(); }
    void closeItemMenu() { windows_->closeItemMenu(); }
    // Below `anchor` when given (an item chosen where it is not drawn), else below the item.
    void openMenuFor(std::uint32_t slot, std::optional<base::Rect> anchor = std::nullopt) {
        windows_->openMenuFor(slot, anchor);
    }

    // Events. A user's event (the driver, the viewer) enters at the HID tap, as does a posted one.
    void userEvent(const platform::CGEvent& event) { events_->userEvent(event); }
    void postEvent(const platform::CGEvent& event) { events_->userEvent(event); }  // any thread
    base::Point pointer() const { return events_->pointer(); }
    void warpPointer(base::Point p) { events_->warpPointer(p); }
    std::uint64_t addTap(Tap tap) { return events_->addTap(std::move(tap), refuseTaps); }
    void setTapEnabled(std::uint64_t id, bool enabled) { events_->setTapEnabled(id, enabled); }
    void removeTap(std::uint64_t id) { events_->removeTap(id); }
    bool refuseTaps = false;  // tests: the system refuses to create taps
    int dragsSeen() const { return windows_->dragsSeen(); }
    // A Command-drag that holds a drawn item now.
    std::optional<ItemDrag> itemDrag() { return windows_->itemDrag(); }
    // When a click on the desktop last brought the scenario's front application forward, as a
    // stamp of the windows' stacking order (0: never).
    std::uint64_t desktopClickedAt() { return windows_->desktopClickedAt(); }
    // The window server ignores the next `count` Command-drags of items (as the scenario's
    // `ignoreDrags` does at boot).
    void ignoreNextDrags(int count) { windows_->ignoreNextDrags(count); }

    // Hot keys of the classic event manager.
    std::uint64_t addHotKeyHandler(HotKeyHandler h) { return events_->addHotKeyHandler(std::move(h)); }
    void removeHotKeyHandler(std::uint64_t id) { events_->removeHotKeyHandler(id); }
    std::uint64_t addHotKey(HotKey k) { return events_->addHotKey(k); }
    void removeHotKey(std::uint64_t id) { events_->removeHotKey(id); }
    std::vector<HotKey> hotKeys() { return events_->hotKeys(); }
    int hotKeyHandlerCount() { return events_->hotKeyHandlerCount(); }

    // Login items of the main application (Kestrune).
    platform::ServiceStatus loginItemStatus() { return services_->loginItemStatus(); }
    base::Expected<void> registerLoginItem() { return services_->registerLoginItem(); }
    base::Expected<void> unregisterLoginItem() { return services_->unregisterLoginItem(); }
    // The user defaults of the simulated home.
    Defaults& defaults() { return services_->defaults(); }

    // Accessibility: what a process's tree and an item's element answer, each read in one short
    // hold of the lock, without copying the rest of the machine.
    std::optional<AXProcess> axProcess(pid_t pid) { return processes_->axProcess(pid); }
    std::optional<AXItem> axItem(std::uint32_t id) { return windows_->axItem(id); }

    // The guest's identity: its name and the bundle (and defaults domain) it runs as.
    const std::string& guestName() const { return scenario_.kestrune.name; }
    const std::string& guestBundleId() const { return scenario_.kestrune.bundleId; }

    // Ids of taps, hot keys, handlers and observers, from one count. With the mutex held.
    std::uint64_t nextIdLocked() { return nextId_++; }

private:
    Scenario scenario_;
    std::string home_;
    std::unique_ptr<runtime::Runtime> runtime_;
    std::shared_ptr<runtime::Context> systemContext_;
    std::function<int()> guestProgram_;
    runtime::TimePoint bootTime_;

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
