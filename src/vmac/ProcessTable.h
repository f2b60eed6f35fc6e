// The process table of the virtual Mac: Finder, the system's processes, the scenario's
// applications (started at boot or later, quitting when told), and the guests (Kestrune, one
// process per launch), in launch order; and the workspace's notifications of launches and
// terminations.
//
// Its state is under the machine's one mutex, held only for moments; observers and guests are
// called with no lock held.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "platform/Workspace.h"
#include "runtime/Runtime.h"
#include "vmac/Scenario.h"
#include "vmac/ItemSpacing.h"

namespace vmac {

class Guest;

// A simulated process: an application of the scenario, a system process, or a guest.
struct ProcessInfo {
    pid_t pid = 0;
    std::string name;
    std::string bundleId;
    std::string bundlePath;
    platform::ActivationPolicy policy = platform::ActivationPolicy::regular;
    bool running = true;
    bool isGuest = false;
    AppSpec setup;  // how a simulated application behaves (unused for guests)
    double launchedAt = 0;  // seconds after boot
    ItemSpacing itemSpacing;  // read from the global defaults at launch
    // Where its items stood when it last quit (preferred positions by ordinal): the system
    // keeps them, and a relaunch through the workspace puts them back there.
    std::vector<double> lastPositions;
};

// What a process's accessibility tree answers.
struct AXProcessState {
    bool running = false;
    std::string name;
    std::string bundleId;
    bool extras = true;
    bool hang = false;
    std::optional<double> hangUntil;       // seconds after boot
    double latencyMs = 0;
    std::optional<double> answersAfterMs;
};

using LaunchObserver = std::function<void(platform::WorkspaceNotification, const platform::RunningApplication&)>;

class ProcessTable {
public:
    // What the table is handed: the machine's mutex and its count of ids (taken with the mutex
    // held), the runtime whose main loop runs the timed launches and quits, the machine's own
    // context, the scenario, and the time since boot. Then what lies above it: the menu bar,
    // which a started process's items join and an ended process's leave (with the mutex held),
    // and which lays out again when a guest that may have been in front ends; and the guests
    // themselves, made for a pid (their kits join the window server), started with the guest
    // program and told when their process has ended.
    struct Neighbours {
        std::mutex& mutex;
        std::function<std::uint64_t()> nextIdLocked;
        runtime::Runtime& runtime;
        std::shared_ptr<runtime::Context> systemContext;
        const Scenario& scenario;
        std::function<double()> secondsSinceBoot;
        std::function<void(const AppSpec& setup)> addItemsLocked;
        std::function<void(pid_t pid)> removeOwnerLocked;
        std::function<void()> frontMayHaveChanged;
        // What an application launching now reads from the global defaults, and (with the
        // mutex held) where a process's items stand, by ordinal.
        std::function<ItemSpacing()> itemSpacingNow;
        std::function<std::vector<double>(pid_t pid)> positionsLocked;
        std::function<std::shared_ptr<Guest>(pid_t pid)> makeGuest;
        std::function<void(Guest& guest, const std::function<int()>& program)> startGuest;
        std::function<void(Guest& guest)> guestEnded;
    };
    explicit ProcessTable(Neighbours neighbours);
    ProcessTable(const ProcessTable&) = delete;
    ProcessTable& operator=(const ProcessTable&) = delete;

    // Finder, the system's processes and the scenario's applications, with their timed launches.
    void startAtBoot();
    // What a guest runs when it starts: the guest program's entry point.
    void setGuestProgram(std::function<int()> program) { guestProgram_ = std::move(program); }
    bool hasGuestProgram() const { return static_cast<bool>(guestProgram_); }
    Guest* launchGuest();
    Guest* currentGuest();
    std::vector<std::shared_ptr<Guest>> guests();
    void terminate(pid_t pid);

    pid_t launchApp(AppSpec setup);
    // Opens the application at `bundlePath` again after it quit, as the workspace does: a new
    // process without the timed events of its description, its items where they stood. False
    // when no application that quit has that path, or it is running.
    bool relaunchApp(const std::string& bundlePath);
    base::Expected<void> quitApp(const std::string& bundleId);
    std::vector<ProcessInfo> processes(bool runningOnly = true);
    std::optional<ProcessInfo> process(pid_t pid);
    std::optional<AXProcessState> axProcess(pid_t pid);
    void setActivationPolicy(pid_t pid, platform::ActivationPolicy policy);

    std::uint64_t addWorkspaceObserver(LaunchObserver fn);
    void removeWorkspaceObserver(std::uint64_t id);

    // With the machine's mutex held: a process, if the table has it.
    const ProcessInfo* findLocked(pid_t pid) const;
    // With the machine's mutex held, as the machine ends: the guests, which leave the table,
    // and the observers, which hear nothing more.
    std::vector<std::shared_ptr<Guest>> takeGuestsLocked();
    void dropObserversLocked() { workspaceObservers_.clear(); }

private:
    void startProcess(const AppSpec& setup, bool notify);
    void scheduleTimedEvents(const AppSpec& setup);
    void notifyWorkspace(platform::WorkspaceNotification name, const ProcessInfo& p);

    Neighbours neighbours_;
    std::mutex& mutex_;
    std::map<pid_t, ProcessInfo> processes_;
    std::vector<pid_t> launchOrder_;
    // Every guest launched, in launch order, with its pid (the table calls nothing of a guest
    // but through its neighbours).
    struct GuestEntry {
        pid_t pid = 0;
        std::shared_ptr<Guest> guest;
    };
    std::vector<GuestEntry> guests_;
    std::function<int()> guestProgram_;
    pid_t nextGuestPid_ = 0;
    pid_t nextAppPid_ = 9000;
    std::map<std::uint64_t, LaunchObserver> workspaceObservers_;
};

}  // namespace vmac
