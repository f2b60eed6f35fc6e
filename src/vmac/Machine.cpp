#include "vmac/Machine.h"

#include "vmac/appkit/AppKit.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "vmac/Guest.h"
#include "vmac/MenuBarMenus.h"
#include "vmac/SystemSettings.h"

namespace vmac {

using platform::CGEvent;
using platform::CGEventType;

namespace {
// Approximate widths of the menu bar's texts (13-point system font), for the front
// application's menus at the left: what decides where status items start to collide.
double textWidth(const std::string& s, bool bold) { return (bold ? 8.2 : 7.4) * static_cast<double>(s.size()); }
constexpr double kRightMargin = 8;
constexpr double kOverflowButtonWidth = 26;
// The "»" button keeps this much room from the leftmost drawn item.
constexpr double kOverflowButtonGap = 6;
}  // namespace

Machine::Machine(Scenario scenario, std::string homeDir, runtime::Clock::Mode mode)
    : scenario_(std::move(scenario)), home_(std::move(homeDir)) {
    runtime_ = std::make_unique<runtime::Runtime>(mode);
    systemContext_ = std::make_shared<runtime::Context>(*runtime_, "virtual Mac");
    namespace fs = std::filesystem;
    // The standard folders of a home, as the real system has them.
    for (const char* sub : {"Library/Preferences", "Library/Logs", "Library/Caches", "Applications"}) {
        std::error_code ec;
        fs::create_directories(fs::path(home_) / sub, ec);
    }
    defaults_ = std::make_unique<Defaults>(home_ + "/Library/Preferences");
    bootTime_ = runtime_->clock.now();
    axGranted_ = scenario_.accessibility;
    srGranted_ = scenario_.screenRecording;
    ignoreDrags_ = scenario_.ignoreDrags;
    nextGuestPid_ = scenario_.kestrune.pid;
    const std::string& li = scenario_.kestrune.loginItem;
    if (li == "enabled") loginStatus_ = platform::ServiceStatus::enabled;
    else if (li == "requiresApproval") loginStatus_ = platform::ServiceStatus::requiresApproval;
    else if (li == "notFound") loginStatus_ = platform::ServiceStatus::notFound;
    loginFails_ = li == "fails";
    menubarWindowNumber_ = allocateWindowNumber();
    desktopWindowNumber_ = allocateWindowNumber();
    systemSettings_ = std::make_unique<SystemSettings>(*this);
    menuBarMenus_ = std::make_unique<MenuBarMenus>(*this);
}

Machine::~Machine() {
    std::vector<std::shared_ptr<Guest>> guests;
    {
        std::lock_guard lock(mutex_);
        guests = guests_;
    }
    for (auto& g : guests) g->context()->terminate();
    // Their kits leave the window server now: work still queued may keep a kit past the machine.
    for (auto& g : guests) g->appKit().processEnded();
    for (auto& g : guests) g->context()->clearLocals();
    std::vector<Tap> taps;
    {
        std::lock_guard lock(mutex_);
        guests_.clear();  // destroyed below, outside the lock: guests unregister themselves
        taps.swap(taps_);
        hotKeyHandlers_.clear();
        workspaceObservers_.clear();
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
        processes_[finder.pid] = finder;
        launchOrder_.push_back(finder.pid);
    }
    auto system = scenario_.defaultSystemItems ? defaultSystemApps(scenario_.osMajor) : scenario_.systemItems;
    // Listed left to right; each one started stands left of the ones before, so start from the right.
    for (auto it = system.rbegin(); it != system.rend(); ++it) startProcess(*it, false);
    for (auto& a : scenario_.apps)
        if (!a.launchAt) startProcess(a, false);
    for (auto& a : scenario_.apps) {
        if (a.launchAt) {
            AppSpec setup = a;
            runtime_->loop.after(runtime::seconds(*a.launchAt), [this, setup] { startProcess(setup, true); });
        }
    }
    relayout();
    if (scenario_.kestrune.start && guestProgram_) launchGuest();
}

void Machine::startProcess(const AppSpec& setup, bool notify) {
    ProcessInfo p;
    p.pid = setup.pid;
    p.name = setup.name;
    p.bundleId = setup.bundleId;
    p.bundlePath = "/Applications/" + setup.name + ".app";
    p.policy = setup.policy;
    p.setup = setup;
    p.launchedAt = secondsSinceBoot();
    {
        std::lock_guard lock(mutex_);
        if (processes_.count(setup.pid) && processes_[setup.pid].running) return;
        processes_[setup.pid] = p;
        launchOrder_.erase(std::remove(launchOrder_.begin(), launchOrder_.end(), setup.pid), launchOrder_.end());
        launchOrder_.push_back(setup.pid);
        // Each application started stands left of those started before it (so a scenario
        // lists applications right to left); its own items stand left to right in its order,
        // unless an item's position is given.
        int ordinal = 0;
        double nextPosition = 1000;
        for (auto& s : slots_)
            if (!s.fixed && s.position >= nextPosition) nextPosition = s.position + 10;
        std::vector<StatusSlot> made;
        for (auto& item : setup.items) {
            StatusSlot s;
            s.id = nextSlotId_++;
            s.pid = setup.pid;
            s.autosaveName = "Item-" + std::to_string(ordinal);
            s.setup = item;
            s.ordinal = ordinal++;
            s.order = slotOrder_++;
            s.windowNumber = nextWindowNumber_++;
            s.fixed = setup.systemProcess && (item.windowName == "Clock" || item.windowName == "BentoBox-0");
            made.push_back(s);
        }
        // Positions: the rightmost of the app's items gets the smallest.
        double pos = nextPosition + 10.0 * static_cast<double>(made.size());
        for (auto& s : made) {
            s.position = s.setup.position ? *s.setup.position : pos;
            pos -= 10;
        }
        for (auto& s : made) addSlotLocked(std::move(s));
        relayoutLocked();
    }
    scheduleTimedEvents(setup);
    if (notify) notifyWorkspace(platform::WorkspaceNotification::didLaunchApplication, p);
}

void Machine::scheduleTimedEvents(const AppSpec& setup) {
    if (setup.quitAt) {
        std::string bundle = setup.bundleId;
        pid_t pid = setup.pid;
        double delay = std::max(0.0, *setup.quitAt - secondsSinceBoot());
        runtime_->loop.after(runtime::seconds(delay), [this, pid] { terminate(pid); });
        (void)bundle;
    }
}

pid_t Machine::launchApp(AppSpec setup) {
    runtime::Context::Scope scope(systemContext_);
    {
        std::lock_guard lock(mutex_);
        if (setup.pid == 0 || (processes_.count(setup.pid) && processes_[setup.pid].running)) setup.pid = nextAppPid_++;
    }
    // Times in a launched application's description count from its launch.
    double now = secondsSinceBoot();
    if (setup.quitAt) *setup.quitAt += now;
    if (setup.hangUntil) *setup.hangUntil += now;
    for (auto& it : setup.items)
        if (it.goneAt) *it.goneAt += now;
    setup.launchAt.reset();
    startProcess(setup, true);
    return setup.pid;
}

bool Machine::quitApp(const std::string& bundleId) {
    pid_t pid = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto& [p, info] : processes_)
            if (info.running && info.bundleId == bundleId) pid = p;
    }
    if (!pid) return false;
    terminate(pid);
    return true;
}

void Machine::terminate(pid_t pid) {
    ProcessInfo info;
    std::shared_ptr<Guest> guest;
    {
        std::lock_guard lock(mutex_);
        auto it = processes_.find(pid);
        if (it == processes_.end() || !it->second.running) return;
        it->second.running = false;
        info = it->second;
        eraseSlotsLocked([&](const StatusSlot& s) { return s.pid == pid; });
        if (openMenu_ && !findSlotLocked(openMenu_->slot)) openMenu_.reset();
        taps_.erase(std::remove_if(taps_.begin(), taps_.end(), [&](const Tap& t) { return t.owner == pid; }), taps_.end());
        hotKeys_.erase(std::remove_if(hotKeys_.begin(), hotKeys_.end(), [&](const HotKey& k) { return k.owner == pid; }),
                       hotKeys_.end());
        hotKeyHandlers_.erase(std::remove_if(hotKeyHandlers_.begin(), hotKeyHandlers_.end(),
                                             [&](const HotKeyHandler& h) { return h.owner == pid; }),
                              hotKeyHandlers_.end());
        for (auto& g : guests_)
            if (g->pid() == pid) guest = g;
        relayoutLocked();
    }
    if (guest) guest->ended();
    runtime::Context::Scope scope(systemContext_);
    notifyWorkspace(platform::WorkspaceNotification::didTerminateApplication, info);
}

Guest* Machine::launchGuest() {
    std::shared_ptr<Guest> guest;
    pid_t pid = 0;
    {
        std::lock_guard lock(mutex_);
        pid = nextGuestPid_++;
        ProcessInfo p;
        p.pid = pid;
        p.name = "Kestrune";
        p.bundleId = "org.kestrune.Kestrune";
        p.bundlePath = scenario_.kestrune.bundlePath;
        p.policy = platform::ActivationPolicy::regular;
        p.isGuest = true;
        p.setup.pid = pid;
        p.setup.name = "Kestrune";
        p.setup.bundleId = p.bundleId;
        p.setup.latencyMs = 0;
        p.launchedAt = secondsSinceBoot();
        processes_[pid] = p;
        launchOrder_.push_back(pid);
    }
    // Made outside the lock: the guest's app kit registers itself with the machine.
    guest = std::make_shared<Guest>(*this, pid);
    {
        std::lock_guard lock(mutex_);
        guests_.push_back(guest);
    }
    guest->start(guestProgram_);
    ProcessInfo info = *process(guest->pid());
    runtime::Context::Scope scope(systemContext_);
    notifyWorkspace(platform::WorkspaceNotification::didLaunchApplication, info);
    return guest.get();
}

Guest* Machine::currentGuest() {
    std::lock_guard lock(mutex_);
    for (auto it = guests_.rbegin(); it != guests_.rend(); ++it)
        if ((*it)->isRunning()) return it->get();
    return nullptr;
}

std::vector<std::shared_ptr<Guest>> Machine::guests() {
    std::lock_guard lock(mutex_);
    return guests_;
}

std::vector<ProcessInfo> Machine::processes(bool runningOnly) {
    std::lock_guard lock(mutex_);
    std::vector<ProcessInfo> out;
    for (pid_t pid : launchOrder_) {
        auto& p = processes_[pid];
        if (!runningOnly || p.running) out.push_back(p);
    }
    return out;
}

std::optional<ProcessInfo> Machine::process(pid_t pid) {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    return it->second;
}

void Machine::setActivationPolicy(pid_t pid, platform::ActivationPolicy policy) {
    std::lock_guard lock(mutex_);
    if (auto it = processes_.find(pid); it != processes_.end()) it->second.policy = policy;
}

std::uint64_t Machine::addWorkspaceObserver(LaunchObserver fn) {
    std::lock_guard lock(mutex_);
    auto id = nextId_++;
    workspaceObservers_[id] = std::move(fn);
    return id;
}

void Machine::removeWorkspaceObserver(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    workspaceObservers_.erase(id);
}

void Machine::notifyWorkspace(platform::WorkspaceNotification name, const ProcessInfo& p) {
    platform::RunningApplication app;
    app.pid = p.pid;
    app.activationPolicy = p.policy;
    app.bundleIdentifier = p.bundleId.empty() ? std::nullopt : std::optional(p.bundleId);
    app.localizedName = p.name.empty() ? std::nullopt : std::optional(p.name);
    app.bundlePath = p.bundlePath;
    std::vector<LaunchObserver> observers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, fn] : workspaceObservers_) observers.push_back(fn);
    }
    for (auto& fn : observers) fn(name, app);
}

bool Machine::accessibilityGranted() {
    std::lock_guard lock(mutex_);
    return axGranted_;
}

bool Machine::screenRecordingGranted() {
    std::lock_guard lock(mutex_);
    return srGranted_;
}

void Machine::setPermission(const std::string& which, bool granted) {
    std::lock_guard lock(mutex_);
    if (which == "accessibility") axGranted_ = granted;
    if (which == "screen-recording" || which == "screenRecording") srGranted_ = granted;
}

// --- The menu bar -------------------------------------------------------------------------

std::optional<base::Rect> Machine::notchRect() const {
    if (!scenario_.display.notch) return std::nullopt;
    const auto& n = *scenario_.display.notch;
    return base::Rect((scenario_.display.width - n.width) / 2, 0, n.width, menuBarHeight());
}

double Machine::frontMenusRightEdge() const {
    // The Apple menu, the application's name in bold, then its menus.
    double x = 12 + 20 + 14;
    x += textWidth(scenario_.frontmostApp.name, true) + 20;
    for (auto& m : scenario_.frontmostApp.menus) x += textWidth(m, false) + 18;
    return x;
}

std::vector<StatusSlot> Machine::statusSlots() {
    std::vector<StatusSlot> out;
    {
        std::lock_guard lock(mutex_);
        out.reserve(slots_.size());
        for (auto& s : slots_)
            if (s.visible) out.push_back(s);
    }
    std::stable_sort(out.begin(), out.end(), [](const StatusSlot& a, const StatusSlot& b) { return a.frame.x() < b.frame.x(); });
    return out;
}

std::uint32_t Machine::addStatusSlot(pid_t pid, const std::string& autosaveName, double width) {
    std::lock_guard lock(mutex_);
    StatusSlot s;
    s.id = nextSlotId_++;
    s.pid = pid;
    s.autosaveName = autosaveName;
    s.setup.width = width;
    s.order = slotOrder_++;
    s.windowNumber = nextWindowNumber_++;
    int ordinal = 0;
    for (auto& o : slots_)
        if (o.pid == pid) ++ordinal;
    s.ordinal = ordinal;
    // A new item without a remembered place stands left of every other one.
    double leftmost = 1000;
    for (auto& o : slots_)
        if (!o.fixed) leftmost = std::max(leftmost, o.position + 10);
    s.position = leftmost;
    std::uint32_t id = s.id;
    addSlotLocked(std::move(s));
    relayoutLocked();
    return id;
}

// A change keeps the slot's identity: its id, its owner and its place among the owner's items.
void Machine::updateStatusSlot(std::uint32_t id, const std::function<void(StatusSlot&)>& change) {
    std::lock_guard lock(mutex_);
    if (StatusSlot* s = findSlotLocked(id)) {
        pid_t owner = s->pid;
        int ordinal = s->ordinal;
        change(*s);
        s->id = id;
        s->pid = owner;
        s->ordinal = ordinal;
    }
    relayoutLocked();
}

void Machine::removeStatusSlot(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    eraseSlotsLocked([&](const StatusSlot& s) { return s.id == id; });
    relayoutLocked();
}

std::optional<StatusSlot> Machine::statusSlot(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    if (StatusSlot* s = findSlotLocked(id)) return *s;
    return std::nullopt;
}

StatusSlot* Machine::findSlotLocked(std::uint32_t id) {
    auto it = std::lower_bound(slots_.begin(), slots_.end(), id, [](const StatusSlot& s, std::uint32_t v) { return s.id < v; });
    return it != slots_.end() && it->id == id ? &*it : nullptr;
}

void Machine::addSlotLocked(StatusSlot slot) {
    auto& own = slotIdsByOwner_[slot.pid];
    // An owner's items are made in their order, so the new one nearly always goes last.
    auto before = std::find_if(own.rbegin(), own.rend(), [&](std::uint32_t other) {
        const StatusSlot* o = findSlotLocked(other);
        return o && o->ordinal <= slot.ordinal;
    });
    own.insert(before.base(), slot.id);
    slots_.push_back(std::move(slot));
}

void Machine::eraseSlotsLocked(const std::function<bool(const StatusSlot&)>& gone) {
    for (const auto& s : slots_) {
        if (!gone(s)) continue;
        auto owner = slotIdsByOwner_.find(s.pid);
        if (owner == slotIdsByOwner_.end()) continue;
        std::erase(owner->second, s.id);
        if (owner->second.empty()) slotIdsByOwner_.erase(owner);
    }
    std::erase_if(slots_, gone);
}

std::vector<std::uint32_t> Machine::ownSlotIds(pid_t pid) {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> out;
    auto owner = slotIdsByOwner_.find(pid);
    if (owner == slotIdsByOwner_.end()) return out;
    out.reserve(owner->second.size());
    for (std::uint32_t id : owner->second)
        if (const StatusSlot* s = findSlotLocked(id); s && s->visible) out.push_back(id);
    return out;
}

std::vector<std::uint32_t> Machine::onScreenSlotIds() {
    std::vector<std::pair<double, std::uint32_t>> drawn;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : slots_)
            if (s.visible && s.onScreen) drawn.emplace_back(s.frame.x(), s.id);
    }
    std::stable_sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::uint32_t> out;
    out.reserve(drawn.size());
    for (const auto& d : drawn) out.push_back(d.second);
    return out;
}

std::optional<Machine::AXProcess> Machine::axProcess(pid_t pid) {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    const ProcessInfo& p = it->second;
    return AXProcess{p.running,        p.name,           p.bundleId, p.setup.extras, p.setup.hang, p.setup.hangUntil,
                     p.setup.latencyMs, p.setup.answersAfterMs};
}

std::optional<Machine::AXItem> Machine::axItem(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    const StatusSlot* s = findSlotLocked(id);
    if (!s) return std::nullopt;
    return AXItem{s->pid, s->frame, s->onScreen, s->inOverflow, s->setup.title, s->setup.description,
                  s->setup.identifier, s->setup.goneAt};
}

void Machine::relayout() {
    std::lock_guard lock(mutex_);
    relayoutLocked();
}

// Items are laid out from the right edge: the system's fixed items rightmost in their own
// order, then every other item by its preferred position, smallest first. On version 26 and
// below an item that would sit under the notch, left of it, or over the front application's
// menus is not drawn; on 27 and above the menu bar agent draws what fits and puts the rest
// into its hidden overflow behind the "»" button.
void Machine::relayoutLocked() {
    std::vector<StatusSlot*> order;
    for (auto& s : slots_)
        if (s.visible && s.fixed) order.push_back(&s);
    std::sort(order.begin(), order.end(), [](StatusSlot* a, StatusSlot* b) { return a->order > b->order; });
    std::vector<StatusSlot*> movable;
    for (auto& s : slots_)
        if (s.visible && !s.fixed) movable.push_back(&s);
    std::stable_sort(movable.begin(), movable.end(), [](StatusSlot* a, StatusSlot* b) {
        if (a->position != b->position) return a->position < b->position;
        return a->order > b->order;
    });
    order.insert(order.end(), movable.begin(), movable.end());

    double height = menuBarHeight();
    double limit = frontMenusRightEdge();
    if (auto n = notchRect()) limit = std::max(limit, n->maxX());
    bool modern = isModernLayout();
    double cursor = scenario_.display.width - kRightMargin;
    bool full = false;
    for (StatusSlot* s : order) {
        double w = s->setup.width;
        double x = cursor - w;
        double need = modern ? limit + kOverflowButtonWidth + kOverflowButtonGap : limit;
        if (x < need) full = true;
        s->onScreen = !full;
        s->inOverflow = modern && full;
        s->frame = base::Rect(x, 0, w, height);
        cursor = x;
    }
}

std::optional<base::Rect> Machine::overflowButtonRect() {
    if (!isModernLayout()) return std::nullopt;
    std::lock_guard lock(mutex_);
    double leftmost = scenario_.display.width - kRightMargin;
    bool any = false;
    for (auto& s : slots_) {
        if (!s.visible) continue;
        if (s.inOverflow) any = true;
        else if (s.onScreen) leftmost = std::min(leftmost, s.frame.x());
    }
    if (!any) return std::nullopt;
    return base::Rect(leftmost - kOverflowButtonGap - kOverflowButtonWidth, 0, kOverflowButtonWidth, menuBarHeight());
}

std::optional<StatusSlot> Machine::drawnSlotAt(base::Point p) {
    std::lock_guard lock(mutex_);
    for (auto& s : slots_)
        if (s.visible && s.onScreen && s.frame.contains(p)) return s;
    return std::nullopt;
}

// --- The window list ------------------------------------------------------------------------

std::uint32_t Machine::allocateWindowNumber() {
    std::lock_guard lock(mutex_);
    return nextWindowNumber_++;
}

namespace {

// A window's entry in the window list, with the typed values the window server gives.
base::Dict windowEntry(const WindowRecord& w) {
    base::Dict d;
    d[platform::kCGWindowLayer] = base::Value(w.layer);
    d[platform::kCGWindowOwnerPID] = base::Value(w.ownerPid);
    d[platform::kCGWindowNumber] = base::Value(static_cast<std::int64_t>(w.number));
    d[platform::kCGWindowBounds] = base::Value(base::Dict{
        {"X", w.bounds.x()}, {"Y", w.bounds.y()}, {"Width", w.bounds.width()}, {"Height", w.bounds.height()}});
    d[platform::kCGWindowAlpha] = base::Value(w.alpha);
    if (!w.name.empty()) d[platform::kCGWindowName] = base::Value(w.name);
    d[platform::kCGWindowOwnerName] = base::Value(w.ownerName);
    if (w.onScreen) d[platform::kCGWindowIsOnscreen] = base::Value(true);
    return d;
}

}  // namespace

// The entry of a window, copied from the last list when the window has not changed since; the
// entry is kept in `built` for the next list. Called with windowListMutex_ held.
base::Dict Machine::listedEntry(const WindowRecord& w, std::map<std::uint32_t, ListedWindow>& built) {
    if (auto here = built.find(w.number); here != built.end())  // the same number twice in one list
        return here->second.record == w ? here->second.entry : windowEntry(w);
    auto node = listedWindows_.extract(w.number);
    if (node && node.mapped().record == w) return built.insert(std::move(node)).position->second.entry;
    return built.emplace(w.number, ListedWindow{w, windowEntry(w)}).first->second.entry;
}

std::vector<base::Dict> Machine::windowList(platform::WindowListOption option) {
    bool onScreenOnly = option == platform::WindowListOption::onScreenOnly;
    std::vector<WindowRecord> records;
    for (auto* layer : windowLayers())
        for (auto& w : layer->windowRecords()) records.push_back(std::move(w));
    {
        std::lock_guard lock(mutex_);
        records.reserve(records.size() + slots_.size() + 2);
        for (auto& s : slots_) {
            if (!s.visible) continue;
            WindowRecord& w = records.emplace_back();
            w.number = s.windowNumber;
            w.ownerPid = s.pid;
            auto p = processes_.find(s.pid);
            if (p != processes_.end()) w.ownerName = p->second.name;
            w.layer = 25;
            w.bounds = s.frame;
            w.name = s.setup.windowName;
            w.onScreen = s.onScreen;
        }
    }
    double width = scenario_.display.width;
    records.push_back(
        {menubarWindowNumber_, 0, "Window Server", 24, base::Rect(0, 0, width, menuBarHeight()), 1, "Menubar", true});
    records.push_back({desktopWindowNumber_, 0, "Window Server", -2147483624,
                       base::Rect(0, 0, width, scenario_.display.height), 1, "Desktop", true});

    std::vector<base::Dict> out;
    out.reserve(records.size());
    std::lock_guard lock(windowListMutex_);
    std::map<std::uint32_t, ListedWindow> built;
    for (const auto& w : records) {
        if (onScreenOnly && !w.onScreen) continue;
        out.push_back(listedEntry(w, built));
    }
    // A list of on-screen windows only leaves the others' entries for the next full list.
    if (onScreenOnly) built.merge(listedWindows_);
    listedWindows_ = std::move(built);
    return out;
}

void Machine::addWindowLayer(WindowLayer* layer) {
    std::lock_guard lock(mutex_);
    windowLayers_.insert(windowLayers_.begin(), layer);
}

void Machine::removeWindowLayer(WindowLayer* layer) {
    std::lock_guard lock(mutex_);
    windowLayers_.erase(std::remove(windowLayers_.begin(), windowLayers_.end(), layer), windowLayers_.end());
}

std::vector<WindowLayer*> Machine::windowLayers() {
    std::lock_guard lock(mutex_);
    return windowLayers_;
}

void Machine::openedURL(pid_t, const std::string& url) {
    {
        std::lock_guard lock(mutex_);
        openedURLs_.push_back(url);
    }
    systemSettings_->open(url);
}

std::vector<std::string> Machine::openedURLs() {
    std::lock_guard lock(mutex_);
    return openedURLs_;
}

// --- Item menus -----------------------------------------------------------------------------

std::vector<PressRecord> Machine::presses() {
    std::lock_guard lock(mutex_);
    return presses_;
}

std::optional<Machine::OpenMenu> Machine::openItemMenu() {
    std::lock_guard lock(mutex_);
    return openMenu_;
}

void Machine::closeItemMenu() {
    std::lock_guard lock(mutex_);
    openMenu_.reset();
}

void Machine::openMenuFor(std::uint32_t slotId, std::optional<base::Rect> anchor) {
    std::lock_guard lock(mutex_);
    if (StatusSlot* found = findSlotLocked(slotId)) {
        const StatusSlot& s = *found;
        auto p = processes_.find(s.pid);
        PressRecord r;
        r.t = secondsSinceBoot();
        r.pid = s.pid;
        r.app = p != processes_.end() ? p->second.name : "";
        r.item = !s.setup.description.empty() ? s.setup.description : r.app;
        presses_.push_back(r);
        OpenMenu m;
        m.slot = s.id;
        m.anchor = anchor.value_or(s.frame);
        m.entries = s.setup.menu;
        m.title = r.item;
        openMenu_ = m;
        return;
    }
}

// --- Events ---------------------------------------------------------------------------------

base::Point Machine::pointer() const {
    std::lock_guard lock(mutex_);
    return pointer_;
}

void Machine::warpPointer(base::Point p) {
    std::lock_guard lock(mutex_);
    pointer_ = p;
}

std::uint64_t Machine::addTap(Tap tap) {
    std::lock_guard lock(mutex_);
    if (refuseTaps) return 0;
    tap.id = nextId_++;
    taps_.push_back(std::move(tap));
    return taps_.back().id;
}

void Machine::setTapEnabled(std::uint64_t id, bool enabled) {
    std::lock_guard lock(mutex_);
    for (auto& t : taps_)
        if (t.id == id) t.enabled = enabled;
}

void Machine::removeTap(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    taps_.erase(std::remove_if(taps_.begin(), taps_.end(), [&](const Tap& t) { return t.id == id; }), taps_.end());
}

void Machine::callIn(const std::shared_ptr<runtime::Context>& context, std::function<void()> fn) {
    runtime::Context::Scope scope(context);
    runtime_->loop.post(std::move(fn));
}

void Machine::userEvent(const CGEvent& event) {
    if (runtime_->loop.isMainThread()) {
        deliver(event);
    } else {
        runtime::Context::Scope scope(systemContext_);
        runtime_->loop.post([this, event] { deliver(event); });
    }
}

void Machine::postEvent(const CGEvent& event) { userEvent(event); }

// Active taps see the event first, on the main run loop, in the order they were made; each
// may drop it. What is left reaches the window server.
void Machine::deliver(CGEvent event) {
    std::vector<Tap> taps;
    {
        std::lock_guard lock(mutex_);
        taps = taps_;
    }
    for (auto& t : taps) {
        if (!t.enabled || !(t.mask & platform::eventMaskBit(event.type))) continue;
        std::optional<CGEvent> result;
        {
            runtime::Context::Scope scope(t.context);
            if (t.context && t.context->isTerminated()) continue;
            result = t.callback(event.type, event);
        }
        if (!result) return;
        event = *result;
    }
    windowServerHandle(event);
}

void Machine::windowServerHandle(const CGEvent& event) {
    switch (event.type) {
        case CGEventType::mouseMoved:
        case CGEventType::leftMouseDragged:
        case CGEventType::rightMouseDragged:
        case CGEventType::otherMouseDragged:
        case CGEventType::leftMouseDown:
        case CGEventType::leftMouseUp:
        case CGEventType::rightMouseDown:
        case CGEventType::rightMouseUp:
        case CGEventType::otherMouseDown:
        case CGEventType::otherMouseUp: {
            std::lock_guard lock(mutex_);
            pointer_ = event.location;
            break;
        }
        default: break;
    }
    if (event.type == CGEventType::keyDown) {
        // Hot keys are the system's: they win over every window.
        std::uint32_t mods = 0;
        if (event.flags & platform::kCGEventFlagMaskCommand) mods |= platform::cmdKey;
        if (event.flags & platform::kCGEventFlagMaskAlternate) mods |= platform::optionKey;
        if (event.flags & platform::kCGEventFlagMaskControl) mods |= platform::controlKey;
        if (event.flags & platform::kCGEventFlagMaskShift) mods |= 0x200;
        std::vector<HotKeyHandler> handlers;
        {
            std::lock_guard lock(mutex_);
            for (auto& k : hotKeys_) {
                if (k.keyCode != event.keyCode || k.modifiers != mods) continue;
                for (auto& h : hotKeyHandlers_)
                    if (h.owner == k.owner && h.type.eventClass == platform::kEventClassKeyboard &&
                        h.type.eventKind == platform::kEventHotKeyPressed)
                        handlers.push_back(h);
            }
        }
        if (!handlers.empty()) {
            for (auto& h : handlers) {
                runtime::Context::Scope scope(h.context);
                if (h.context && h.context->isTerminated()) continue;
                h.proc(h.userData);
            }
            return;
        }
        if (menuBarMenus_->handleKey(event)) return;
        for (auto* layer : windowLayers())
            if (layer->handleKey(event)) return;
        return;
    }
    if (event.type == CGEventType::keyUp) {
        for (auto* layer : windowLayers())
            if (layer->handleKey(event)) return;
        return;
    }
    if (handleItemDrag(event)) return;
    if (menuBarMenus_->handleMouseAbove(event)) return;
    for (auto* layer : windowLayers())
        if (layer->handleMouse(event)) return;
    if (menuBarMenus_->handleMenuBarClick(event)) return;
    // A click elsewhere closes an open item menu; a click on a simulated application's item
    // opens its menu, as it would for a person; a click on the desktop brings the scenario's
    // front application forward.
    if (event.type == CGEventType::leftMouseDown || event.type == CGEventType::rightMouseDown) {
        if (event.location.y >= menuBarHeight()) {
            std::lock_guard lock(mutex_);
            desktopClickedAt_ = nextWindowOrderStamp();
        }
        auto slot = drawnSlotAt(event.location);
        bool guestOwned = false;
        if (slot) {
            auto p = process(slot->pid);
            guestOwned = p && p->isGuest;
        }
        auto open = openItemMenu();
        if (open && !(slot && slot->id == open->slot)) closeItemMenu();
        if (slot && !guestOwned) {
            std::lock_guard lock(mutex_);
            clickSlot_ = slot->id;
        }
    } else if (event.type == CGEventType::leftMouseUp || event.type == CGEventType::rightMouseUp) {
        std::optional<std::uint32_t> pressed;
        {
            std::lock_guard lock(mutex_);
            pressed = clickSlot_;
            clickSlot_.reset();
        }
        if (pressed) {
            auto slot = drawnSlotAt(event.location);
            if (slot && slot->id == *pressed) {
                auto open = openItemMenu();
                if (open && open->slot == *pressed) closeItemMenu();
                else openMenuFor(*pressed);
            }
        }
    }
}

// A Command-drag of a drawn item moves it to the gap nearest to where it is dropped; a press
// on a hidden item (under the notch, or in the overflow) grabs nothing.
bool Machine::handleItemDrag(const CGEvent& event) {
    bool command = event.flags & platform::kCGEventFlagMaskCommand;
    if (event.type == CGEventType::leftMouseDown && command) {
        auto slot = drawnSlotAt(event.location);
        std::lock_guard lock(mutex_);
        dragging_ = (slot && !slot->fixed) ? slot->id : 0;
        draggingIgnored_ = false;
        dragGrabX_ = slot ? event.location.x - slot->frame.x() : 0;
        if (slot && !slot->fixed) {
            ++dragsSeen_;
            if (ignoreDrags_ > 0) {
                --ignoreDrags_;
                draggingIgnored_ = true;
            }
        }
        return true;
    }
    std::optional<std::uint32_t> grabbed;
    bool ignored = false;
    {
        std::lock_guard lock(mutex_);
        grabbed = dragging_;
        ignored = draggingIgnored_;
    }
    if (!grabbed) return false;
    if (event.type == CGEventType::leftMouseDragged) return true;
    if (event.type == CGEventType::leftMouseUp) {
        {
            std::lock_guard lock(mutex_);
            dragging_.reset();
        }
        if (*grabbed && !ignored) moveSlotToGap(*grabbed, event.location.x);
        return true;
    }
    return false;
}

std::optional<Machine::ItemDrag> Machine::itemDrag() {
    std::lock_guard lock(mutex_);
    if (!dragging_ || !*dragging_ || draggingIgnored_) return std::nullopt;
    return ItemDrag{*dragging_, dragGrabX_};
}

std::uint64_t Machine::desktopClickedAt() {
    std::lock_guard lock(mutex_);
    return desktopClickedAt_;
}

void Machine::ignoreNextDrags(int count) {
    std::lock_guard lock(mutex_);
    ignoreDrags_ = count;
}

void Machine::moveSlotToGap(std::uint32_t slotId, double dropX) {
    std::lock_guard lock(mutex_);
    StatusSlot* moving = nullptr;
    for (auto& s : slots_)
        if (s.id == slotId) moving = &s;
    if (!moving || !moving->onScreen) return;
    // The drawn, movable items left to right without the one moved.
    std::vector<StatusSlot*> drawn;
    for (auto& s : slots_)
        if (s.visible && s.onScreen && !s.fixed && s.id != slotId) drawn.push_back(&s);
    std::sort(drawn.begin(), drawn.end(), [](StatusSlot* a, StatusSlot* b) { return a->frame.x() < b->frame.x(); });
    // Gaps: left of each drawn item, and right of the last one.
    std::size_t best = 0;
    double bestDistance = 1e18;
    for (std::size_t i = 0; i <= drawn.size(); ++i) {
        double gx = i < drawn.size() ? drawn[i]->frame.minX() : (drawn.empty() ? dropX : drawn.back()->frame.maxX());
        double d = std::abs(gx - dropX);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    drawn.insert(drawn.begin() + static_cast<std::ptrdiff_t>(best), moving);
    // New positions right to left: the drawn items in their new order, then the hidden ones
    // in their current order.
    std::vector<StatusSlot*> hidden;
    for (auto& s : slots_)
        if (s.visible && !s.onScreen && !s.fixed) hidden.push_back(&s);
    std::sort(hidden.begin(), hidden.end(), [](StatusSlot* a, StatusSlot* b) { return a->frame.x() > b->frame.x(); });
    double pos = 100;
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it, pos += 10) (*it)->position = pos;
    for (auto* s : hidden) {
        s->position = pos;
        pos += 10;
    }
    // The system remembers the new places in each owner's defaults, as it does for any item.
    for (auto& s : slots_) {
        auto p = processes_.find(s.pid);
        if (p != processes_.end() && p->second.isGuest && !s.autosaveName.empty())
            defaults_->set(guestDomain(), "NSStatusItem Preferred Position " + s.autosaveName, base::Value(s.position));
    }
    relayoutLocked();
}

// --- Hot keys ---------------------------------------------------------------------------------

std::uint64_t Machine::addHotKeyHandler(HotKeyHandler h) {
    std::lock_guard lock(mutex_);
    h.id = nextId_++;
    hotKeyHandlers_.push_back(h);
    return h.id;
}

void Machine::removeHotKeyHandler(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    hotKeyHandlers_.erase(std::remove_if(hotKeyHandlers_.begin(), hotKeyHandlers_.end(),
                                         [&](const HotKeyHandler& h) { return h.id == id; }),
                          hotKeyHandlers_.end());
}

std::uint64_t Machine::addHotKey(HotKey k) {
    std::lock_guard lock(mutex_);
    k.id = nextId_++;
    hotKeys_.push_back(k);
    return k.id;
}

void Machine::removeHotKey(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    hotKeys_.erase(std::remove_if(hotKeys_.begin(), hotKeys_.end(), [&](const HotKey& k) { return k.id == id; }),
                   hotKeys_.end());
}

std::vector<Machine::HotKey> Machine::hotKeys() {
    std::lock_guard lock(mutex_);
    return hotKeys_;
}

int Machine::hotKeyHandlerCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(hotKeyHandlers_.size());
}

// --- Login items ------------------------------------------------------------------------------

platform::ServiceStatus Machine::loginItemStatus() {
    std::lock_guard lock(mutex_);
    return loginStatus_;
}

base::Expected<void> Machine::registerLoginItem() {
    std::lock_guard lock(mutex_);
    if (loginFails_) return base::Expected<void>::failure("The operation couldn’t be completed. Operation not permitted");
    loginStatus_ = platform::ServiceStatus::enabled;
    return {};
}

base::Expected<void> Machine::unregisterLoginItem() {
    std::lock_guard lock(mutex_);
    if (loginFails_) return base::Expected<void>::failure("The operation couldn’t be completed. Operation not permitted");
    loginStatus_ = platform::ServiceStatus::notRegistered;
    return {};
}

}  // namespace vmac
