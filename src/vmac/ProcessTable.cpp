/*
 * Keeps the record of each process, the order of launches and the guests, and tells workspace
 * observers of launches and ends. Applications enter through startProcess() and guests through
 * launchGuest(); terminate() marks a record as ended but leaves it in place, which is what lets
 * relaunchApp() start the application again where its items stood. The state is guarded by the
 * mutex shared with the other services. Observers and guests are called only after it is released,
 * while the neighbours' functions ending in Locked are called with it held.
 */
#include "vmac/ProcessTable.h"

#include <algorithm>


namespace vmac {

// The mutex and the first guest pid are read from neighbours_, not from the moved-from argument,
// so neighbours_ has to be declared before both. Later guests count up from that pid.
ProcessTable::ProcessTable(Neighbours neighbours)
    : neighbours_(std::move(neighbours)), mutex_(neighbours_.mutex), nextGuestPid_(neighbours_.scenario.kestrune.pid) {}

void ProcessTable::startAtBoot() {
    const Scenario& scenario = neighbours_.scenario;
    {
        ProcessInfo finder;
        finder.pid = 200;
        finder.name = "Finder";
        finder.bundleId = "com.apple.finder";
        finder.bundlePath = "/System/Library/CoreServices/Finder.app";
        finder.policy = platform::ActivationPolicy::regular;
        finder.setup.pid = 200;
        finder.setup.name = "Finder";
        finder.setup.bundleId = finder.bundleId;
        finder.setup.policy = finder.policy;
        finder.setup.extras = false;
        std::lock_guard lock(mutex_);
        // Entered directly, as startProcess() would place the bundle under /Applications. It gets
        // no status items, and no observer is told.
        processes_[finder.pid] = finder;
        launchOrder_.push_back(finder.pid);
    }
    auto system = scenario.defaultSystemItems ? defaultSystemApps(scenario.osMajor) : scenario.systemItems;
    // Listed left to right; each one started stands left of the ones before, so start from the right.
    for (auto it = system.rbegin(); it != system.rend(); ++it) startProcess(*it, false);
    for (auto& a : scenario.apps)
        if (!a.launchAt) startProcess(a, false);
    for (auto& a : scenario.apps) {
        if (a.launchAt) {
            AppSpec setup = a;
            // The timer keeps its own copy of the description. Unlike the applications started at
            // boot, this one is announced to observers.
            neighbours_.runtime.loop.after(runtime::seconds(*a.launchAt), [this, setup] { startProcess(setup, true); });
        }
    }
}

// Does nothing if the pid is already running: no items, timers or notification. The pid of an
// ended process may be used again, and its old record is then replaced.
void ProcessTable::startProcess(const AppSpec& setup, bool notify) {
    ProcessInfo p;
    p.pid = setup.pid;
    p.name = setup.name;
    p.bundleId = setup.bundleId;
    p.bundlePath = "/Applications/" + setup.name + ".app";
    p.policy = setup.policy;
    p.setup = setup;
    p.launchedAt = neighbours_.secondsSinceBoot();
    // Read before the mutex is taken, and kept with the process because an application goes by the
    // spacing it found at launch.
    p.itemSpacing = neighbours_.itemSpacingNow();
    {
        std::lock_guard lock(mutex_);
        if (processes_.count(setup.pid) && processes_[setup.pid].running) return;
        processes_[setup.pid] = p;
        // A reused pid moves to the end, so the order holds each pid once, at its latest launch.
        launchOrder_.erase(std::remove(launchOrder_.begin(), launchOrder_.end(), setup.pid), launchOrder_.end());
        launchOrder_.push_back(setup.pid);
        // Added under the same lock as the record, so nobody sees the process running without its
        // items.
        neighbours_.addItemsLocked(setup);
    }
    scheduleTimedEvents(setup);
    if (notify) notifyWorkspace(platform::WorkspaceNotification::didLaunchApplication, p);
}

void ProcessTable::scheduleTimedEvents(const AppSpec& setup) {
    if (setup.quitAt) {
        pid_t pid = setup.pid;
        // quitAt counts from boot: 10 gives a delay of 6 when the machine has been up for 4
        // seconds, and 0 when it has been up for 12.
        double delay = std::max(0.0, *setup.quitAt - neighbours_.secondsSinceBoot());
        neighbours_.runtime.loop.after(runtime::seconds(delay), [this, pid] { terminate(pid); });
    }
}

pid_t ProcessTable::launchApp(AppSpec setup) {
    runtime::Context::Scope scope(neighbours_.systemContext);
    {
        std::lock_guard lock(mutex_);
        // A pid of 0 asks for a new one. A pid given by the caller is kept unless a running
        // process holds it.
        if (setup.pid == 0 || (processes_.count(setup.pid) && processes_[setup.pid].running)) setup.pid = nextAppPid_++;
    }
    // Times in a launched application's description count from its launch.
    double now = neighbours_.secondsSinceBoot();
    // From here on the times count from boot, as startProcess() expects: a quitAt of 5 in an
    // application launched at 20 becomes 25.
    if (setup.quitAt) *setup.quitAt += now;
    if (setup.hangUntil) *setup.hangUntil += now;
    for (auto& it : setup.items)
        if (it.goneAt) *it.goneAt += now;
    setup.launchAt.reset();
    startProcess(setup, true);
    return setup.pid;
}

// Starts the most recently launched application of that path again. Guests are passed over, and
// the answer is false if one with the path still runs or none was ever launched.
bool ProcessTable::relaunchApp(const std::string& bundlePath) {
    std::optional<ProcessInfo> quit;
    {
        std::lock_guard lock(mutex_);
        for (pid_t pid : launchOrder_) {
            const ProcessInfo& p = processes_[pid];
            if (p.isGuest || p.bundlePath != bundlePath) continue;
            if (p.running) return false;
            quit = p;  // the last one launched
        }
    }
    if (!quit) return false;
    AppSpec setup = quit->setup;
    setup.pid = 0;
    // The kept times already count from boot, and launchApp() would add the present to them: 25,
    // relaunched at 30, would become 55 and mean nothing.
    setup.quitAt.reset();
    setup.hangUntil.reset();
    for (std::size_t i = 0; i < setup.items.size(); ++i) {
        setup.items[i].goneAt.reset();
        // Positions are matched to items by index; an item without a recorded position keeps the
        // one in its description.
        if (i < quit->lastPositions.size()) setup.items[i].position = quit->lastPositions[i];
    }
    launchApp(setup);
    return true;
}

// Ends one process even if several running ones share the identifier. The pid is found under the
// lock and ended after it, because terminate() takes the same mutex.
base::Expected<void> ProcessTable::quitApp(const std::string& bundleId) {
    pid_t pid = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto& [p, info] : processes_)
            if (info.running && info.bundleId == bundleId) pid = p;
    }
    if (!pid) return base::Expected<void>::failure("no running application " + bundleId);
    terminate(pid);
    return {};
}

// A second call for the same pid, or one for an unknown pid, returns before anything is touched,
// so observers hear of each end once.
void ProcessTable::terminate(pid_t pid) {
    ProcessInfo info;
    std::shared_ptr<Guest> guest;
    {
        std::lock_guard lock(mutex_);
        auto it = processes_.find(pid);
        if (it == processes_.end() || !it->second.running) return;
        it->second.running = false;
        // Must come before removeOwnerLocked(), which takes away the items whose positions are
        // saved here.
        it->second.lastPositions = neighbours_.positionsLocked(pid);
        info = it->second;
        neighbours_.removeOwnerLocked(pid);
        for (auto& g : guests_)
            if (g.pid == pid) guest = g.guest;
    }
    // The guest is told once its record says it has ended, and outside the lock, since what it
    // does in reply may come back to this table.
    if (guest) neighbours_.guestEnded(*guest);
    runtime::Context::Scope scope(neighbours_.systemContext);
    notifyWorkspace(platform::WorkspaceNotification::didTerminateApplication, info);
    // A guest in front that ended leaves the menu bar's room to the application behind it.
    if (guest) neighbours_.frontMayHaveChanged();
}

// Works in steps: record the process, make the guest, list it, start its program, then notify. The
// record comes first so that the guest can be looked up by pid while it is made, and the listing
// precedes the start so that currentGuest() already finds it. The table keeps ownership; the
// returned pointer lasts until the guests are taken.
Guest* ProcessTable::launchGuest() {
    std::shared_ptr<Guest> guest;
    pid_t pid = 0;
    {
        const GuestSpec& identity = neighbours_.scenario.kestrune;
        ItemSpacing spacing = neighbours_.itemSpacingNow();
        std::lock_guard lock(mutex_);
        pid = nextGuestPid_++;
        ProcessInfo p;
        p.pid = pid;
        p.name = identity.name;
        p.bundleId = identity.bundleId;
        p.bundlePath = identity.bundlePath;
        p.policy = platform::ActivationPolicy::regular;
        p.isGuest = true;
        p.setup.pid = pid;
        p.setup.name = identity.name;
        p.setup.bundleId = p.bundleId;
        p.setup.latencyMs = 0;
        p.launchedAt = neighbours_.secondsSinceBoot();
        p.itemSpacing = spacing;
        processes_[pid] = p;
        launchOrder_.push_back(pid);
    }
    // Made outside the lock: the guest's app kit joins the window server.
    guest = neighbours_.makeGuest(pid);
    {
        std::lock_guard lock(mutex_);
        guests_.push_back({pid, guest});
    }
    neighbours_.startGuest(*guest, guestProgram_);
    // Read again after the start, so that the notification carries an activation policy the guest
    // may have set by then.
    ProcessInfo info = *process(pid);
    runtime::Context::Scope scope(neighbours_.systemContext);
    notifyWorkspace(platform::WorkspaceNotification::didLaunchApplication, info);
    return guest.get();
}

// Searches from the newest guest back, as ended ones stay in the list; null when none is running.
Guest* ProcessTable::currentGuest() {
    std::lock_guard lock(mutex_);
    // A guest runs until the table marks its process ended (and only then is it told).
    for (auto it = guests_.rbegin(); it != guests_.rend(); ++it)
        if (const ProcessInfo* p = findLocked(it->pid); p && p->running) return it->guest.get();
    return nullptr;
}

std::vector<std::shared_ptr<Guest>> ProcessTable::guests() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Guest>> out;
    for (auto& g : guests_) out.push_back(g.guest);
    return out;
}

// Empties the table's list. The caller holds the mutex and lets the returned guests go only after
// releasing it.
std::vector<std::shared_ptr<Guest>> ProcessTable::takeGuestsLocked() {
    std::vector<std::shared_ptr<Guest>> out;
    for (auto& g : std::exchange(guests_, {})) out.push_back(std::move(g.guest));
    return out;
}

// In order of launch; with runningOnly false, ended processes are included.
std::vector<ProcessInfo> ProcessTable::processes(bool runningOnly) {
    std::lock_guard lock(mutex_);
    std::vector<ProcessInfo> out;
    for (pid_t pid : launchOrder_) {
        auto& p = processes_[pid];
        if (!runningOnly || p.running) out.push_back(p);
    }
    return out;
}

// Returns a copy, which stays valid after the lock but does not follow later changes. An ended
// process is still found.
std::optional<ProcessInfo> ProcessTable::process(pid_t pid) {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    return it->second;
}

// The caller holds the mutex and must be done with the pointer before releasing it.
const ProcessInfo* ProcessTable::findLocked(pid_t pid) const {
    auto it = processes_.find(pid);
    return it != processes_.end() ? &it->second : nullptr;
}

// An ended process still gives a state, with running false; nothing is returned only for a pid the
// table never held.
std::optional<AXProcessState> ProcessTable::axProcess(pid_t pid) {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    const ProcessInfo& p = it->second;
    return AXProcessState{p.running,        p.name,           p.bundleId, p.setup.extras, p.setup.hang, p.setup.hangUntil,
                          p.setup.latencyMs, p.setup.answersAfterMs};
}

void ProcessTable::setActivationPolicy(pid_t pid, platform::ActivationPolicy policy) {
    std::lock_guard lock(mutex_);
    if (auto it = processes_.find(pid); it != processes_.end()) it->second.policy = policy;
}

std::uint64_t ProcessTable::addWorkspaceObserver(LaunchObserver fn) {
    std::lock_guard lock(mutex_);
    auto id = neighbours_.nextIdLocked();
    workspaceObservers_[id] = std::move(fn);
    return id;
}

void ProcessTable::removeWorkspaceObserver(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    workspaceObservers_.erase(id);
}

void ProcessTable::notifyWorkspace(platform::WorkspaceNotification name, const ProcessInfo& p) {
    platform::RunningApplication app;
    app.pid = p.pid;
    app.activationPolicy = p.policy;
    // Empty strings become absent values, so observers can tell a missing identifier or name.
    app.bundleIdentifier = p.bundleId.empty() ? std::nullopt : std::optional(p.bundleId);
    app.localizedName = p.name.empty() ? std::nullopt : std::optional(p.name);
    app.bundlePath = p.bundlePath;
    // Calling copies outside the lock lets an observer add or remove observers, or ask the table,
    // without deadlock. One removed after the copy is made can still be called this once.
    std::vector<LaunchObserver> observers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, fn] : workspaceObservers_) observers.push_back(fn);
    }
    for (auto& fn : observers) fn(name, app);
}

}  // namespace vmac
