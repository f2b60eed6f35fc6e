#include "vmac/Machine.h"

#include <filesystem>

#include "base/Memory.h"
#include "vmac/FrontApplication.h"
#include "vmac/Guest.h"
#include "vmac/MenuBarMenus.h"
#include "vmac/SystemSettings.h"
#include "vmac/appkit/AppKit.h"

namespace vmac {

Machine::Machine(Scenario scenario, std::string homeDir, runtime::Clock::Mode mode)
    : scenario_(std::move(scenario)), home_(std::move(homeDir)) {
    // Every process of the machine allocates from this one heap, as each Mac process has its
    // allocator keep what it freed.
    base::keepFreedMemory();
    runtime_ = std::make_unique<runtime::Runtime>(mode);
    systemContext_ = std::make_shared<runtime::Context>(*runtime_, "virtual Mac");
    namespace fs = std::filesystem;
    // The standard folders of a home, as the real system has them.
    for (const char* sub : {"Library/Preferences", "Library/Logs", "Library/Caches", "Applications"}) {
        std::error_code ec;
        fs::create_directories(fs::path(home_) / sub, ec);
    }
    bootTime_ = runtime_->clock.now();
    services_ = std::make_unique<SystemServices>(
        SystemServices::Neighbours{mutex_, scenario_, [this](const std::string& url) { systemSettings_->open(url); }},
        home_ + "/Library/Preferences");
    auto nextIdLocked = [this] { return nextId_++; };
    auto sinceBoot = [this] { return secondsSinceBoot(); };
    processes_ = std::make_unique<ProcessTable>(ProcessTable::Neighbours{
        .mutex = mutex_,
        .nextIdLocked = nextIdLocked,
        .runtime = *runtime_,
        .systemContext = systemContext_,
        .scenario = scenario_,
        .secondsSinceBoot = sinceBoot,
        .addItemsLocked = [this](const AppSpec& setup) { windows_->addItemsLocked(setup); },
        .removeOwnerLocked =
            [this](pid_t pid) {
                windows_->removeOwnerLocked(pid);
                events_->removeOwnerLocked(pid);
            },
        .frontMayHaveChanged = [this] { windows_->frontMayHaveChanged(); },
        .itemSpacingNow = [this] { return windows_->itemSpacingNow(); },
        .positionsLocked = [this](pid_t pid) { return windows_->positionsLocked(pid); },
        .makeGuest = [this](pid_t pid) { return std::make_shared<Guest>(guestNeighbours(), pid); },
        .startGuest = [](Guest& guest, const std::function<int()>& program) { guest.start(program); },
        .guestEnded = [](Guest& guest) { guest.ended(); },
    });
    windows_ = std::make_unique<WindowServer>(WindowServer::Neighbours{
        .mutex = mutex_,
        .scenario = scenario_,
        .runtime = *runtime_,
        .systemContext = systemContext_,
        .secondsSinceBoot = sinceBoot,
        .processes = *processes_,
        .defaults = services_->defaults(),
        .frontApplication = [this] { return frontApplication(scenario_, *windows_, *systemSettings_, *processes_); },
        .menusTakeKey = [this](const platform::CGEvent& event) { return menuBarMenus_->handleKey(event); },
        .menusTakeMouseAbove = [this](const platform::CGEvent& event) { return menuBarMenus_->handleMouseAbove(event); },
        .menusTakeMenuBarClick = [this](const platform::CGEvent& event) { return menuBarMenus_->handleMenuBarClick(event); },
    });
    events_ = std::make_unique<EventRouter>(EventRouter::Neighbours{
        .mutex = mutex_,
        .nextIdLocked = nextIdLocked,
        .runtime = *runtime_,
        .systemContext = systemContext_,
        .toWindows = [this](const platform::CGEvent& event) { windows_->handleEvent(event); },
        .frontMayHaveChanged = [this] { windows_->frontMayHaveChanged(); },
    });
    systemSettings_ = std::make_unique<SystemSettings>(SystemSettings::Neighbours{
        .scenario = scenario_,
        .runtime = *runtime_,
        .systemContext = systemContext_,
        .processes = *processes_,
        .windows = *windows_,
        .services = *services_,
        .frontApplication = [this] { return windows_->frontApplication(); },
        .guestWindowAbove = [this](std::optional<base::Point> p, std::uint64_t stamp) { return guestWindowAbove(*processes_, p, stamp); },
    });
    menuBarMenus_ = std::make_unique<MenuBarMenus>(MenuBarMenus::Neighbours{scenario_, *processes_, *windows_, *events_});
}

GuestSystem::Neighbours Machine::guestNeighbours() {
    return {
        .kit = {
            .scenario = scenario_,
            .runtime = *runtime_,
            .systemContext = systemContext_,
            .processes = *processes_,
            .windows = *windows_,
            .events = *events_,
            .services = *services_,
            .systemSettings = *systemSettings_,
            .processContext = nullptr,
        },
        .home = home_,
        .secondsSinceBoot = [this] { return secondsSinceBoot(); },
    };
}

Machine::~Machine() {
    std::vector<std::shared_ptr<Guest>> guests = processes_->guests();
    for (auto& g : guests) g->context()->terminate();
    // Their kits leave the window server now: work still queued may keep a kit past the machine.
    for (auto& g : guests) g->appKit().processEnded();
    for (auto& g : guests) g->context()->clearLocals();
    std::vector<TapRecord> taps;
    {
        std::lock_guard lock(mutex_);
        guests = processes_->takeGuestsLocked();  // destroyed below, outside the lock: guests unregister themselves
        taps = events_->takeAllLocked();
        processes_->dropObserversLocked();
    }
    guests.clear();
    systemSettings_.reset();
    systemContext_->terminate();
    // Work still queued may own guests, whose kits unregister from this machine as they go:
    // the run loop and the pool end while every member is still here.
    runtime_->loop.stop();
    systemContext_->clearLocals();
    // Workers woken by the clock's shutdown may still ask the machine (its clock, its
    // processes) until the pool has joined them, so `runtime_` keeps pointing at the runtime
    // while it is destroyed (a reset would empty it first).
    delete runtime_.get();
    (void)runtime_.release();
}

double Machine::secondsSinceBoot() const { return runtime::toSeconds(runtime_->clock.now() - bootTime_); }

void Machine::boot() {
    runtime::Context::Scope scope(systemContext_);
    processes_->startAtBoot();
    windows_->relayout();
    if (scenario_.kestrune.start && processes_->hasGuestProgram()) processes_->launchGuest();
}

}  // namespace vmac
