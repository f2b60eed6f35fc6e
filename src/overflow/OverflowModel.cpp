#include "overflow/OverflowModel.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "diag/Diag.h"
#include "discovery/AXRead.h"
#include "overflow/DebugFormat.h"
#include "platform/System.h"
#include "runtime/Runtime.h"

namespace kestrune {

using runtime::seconds;

namespace {

constexpr double kWarmInterval = 3.0;          // seconds between cheap refreshes
constexpr double kSweepThrottle = 5.0;         // an unforced sweep waits this long after the last one
constexpr double kClassicStaleSweep = 30.0;    // classic: an unforced sweep once the last is older
constexpr double kModernStaleSweep = 15.0;     // modern: the same
constexpr double kUnresolvedRetry = 4.0;       // modern: a forced sweep this long after new unresolved hosts
constexpr double kLaunchSweepDelay = 1.5;      // a launched application needs a moment for its items
constexpr const char* kDebugVariable = "KESTRUNE_DEBUG";

bool longerAgoThan(runtime::TimePoint since, double limit) {
    return runtime::now() - since > seconds(limit);
}

std::set<pid_t> ownerPIDs(const std::vector<MenuBarItem>& items) {
    std::set<pid_t> pids;
    for (const auto& item : items)
        if (item.owner) pids.insert(item.owner->pid);
    return pids;
}

// Old owners whose element still sits inside the window they were matched to.
std::map<WindowID, ItemOwner> carryOver(const std::vector<MenuBarItem>& windows,
                                        const std::map<WindowID, ItemOwner>& fresh,
                                        const std::map<WindowID, ItemOwner>& old) {
    std::map<WindowID, ItemOwner> kept;
    for (const auto& window : windows) {
        if (fresh.count(window.windowID)) continue;
        auto previous = old.find(window.windowID);
        if (previous == old.end()) continue;
        auto frame = axFrame(previous->second.element);
        if (frame && window.frame.contains(frame->center())) kept.emplace(window.windowID, previous->second);
    }
    return kept;
}

void giveOwners(std::vector<MenuBarItem>& windows, const std::map<WindowID, ItemOwner>& owners) {
    for (auto& window : windows) {
        auto owner = owners.find(window.windowID);
        if (owner != owners.end())
            window.owner = owner->second;
        else
            window.owner.reset();
    }
}

std::set<WindowID> withoutOwner(const std::vector<MenuBarItem>& items) {
    std::set<WindowID> ids;
    for (const auto& item : items)
        if (!item.owner) ids.insert(item.windowID);
    return ids;
}

std::set<WindowID> onScreenIDs(const std::vector<MenuBarItem>& items) {
    std::set<WindowID> ids;
    for (const auto& item : items)
        if (item.isOnScreen) ids.insert(item.windowID);
    return ids;
}

// A forced sweep after a delay (none: at once), on the main loop, if the model is still there.
runtime::Task<> sweepAfter(std::weak_ptr<OverflowModel> weak, double delay) {
    // An interrupted wait still sweeps.
    if (delay > 0) co_await runtime::sleepFor(seconds(delay));
    if (auto model = weak.lock()) model->sweep(true);
}

}  // namespace

OverflowModel::OverflowModel(const OverflowPreferences& preferences)
    : screenRecordingGranted(platform::current().screenCapture().preflightAccess(), &objectWillChange, kOnChange),
      preferences(preferences),
      isModern(MenuBarLayout::isModern()),
      ownPID(platform::current().processIdentifier()),
      scanner(std::make_shared<ItemScanner>()),
      capturer(isModern, [] { return MenuBarLayout::menuBarIsVisible(); }),
      debug(platform::current().environment(kDebugVariable).has_value()) {}

OverflowModel::~OverflowModel() {
    warmTimer.invalidate();
    unmatchedRetryTimer.invalidate();
    for (auto* task : {&sweepTask, &captureTask, &refreshTask})
        if (*task) (*task)->cancel();
    if (workspace)
        for (const auto& observer : workspaceObservers) workspace->removeObserver(observer);
}

// ---- Entry points -----------------------------------------------------------------------

void OverflowModel::startWarming() {
    sweep(true);
    std::weak_ptr<OverflowModel> weak = weak_from_this();
    warmTimer = runtime::mainLoop().every(seconds(kWarmInterval), [weak] {
        if (auto model = weak.lock()) model->refreshWindows();
    });
    if (isModern) installWorkspaceObservers();
}

void OverflowModel::sweep(bool force) {
    if (sweepTask) return;
    if (!force && !longerAgoThan(lastSweep, kSweepThrottle)) return;
    lastSweep = runtime::now();
    Diag::log([force] { return std::string("sweep start (force=") + (force ? "true" : "false") + ")"; });
    sweepTask = runtime::spawn(runSweep(force));
}

std::function<void()> OverflowModel::forcedSweeper() {
    std::weak_ptr<OverflowModel> weak = weak_from_this();
    return [weak] {
        if (auto model = weak.lock()) model->sweep(true);
    };
}

void OverflowModel::refresh() {
    refreshWindows();
    refreshImages();
}

void OverflowModel::refreshWindows() {
    if (!isModern) {
        refreshClassic();
        return;
    }
    if (refreshTask) return;
    refreshTask = runtime::spawn(refreshModern());
}

void OverflowModel::refreshImages() {
    if (captureTask || !usesLiveIcons() || listedItems().empty()) return;
    captureTask = runtime::spawn(captureImages(++captureRun));
}

std::vector<MenuBarItem> OverflowModel::listedItems() const {
    bool onlyHidden = preferences.onlyHiddenItems();
    std::vector<MenuBarItem> listed;
    for (const auto& item : items.get()) {
        auto kind = item.systemKind();
        if (kind == MenuBarItem::SystemKind::clock || kind == MenuBarItem::SystemKind::controlCenter) continue;
        if (item.owner && item.owner->pid == ownPID) continue;
        if (onlyHidden && item.isOnScreen) continue;
        listed.push_back(item);
    }
    return listed;
}

bool OverflowModel::usesLiveIcons() const { return preferences.liveIcons() && screenRecordingGranted.get(); }

// ---- Sweeps -----------------------------------------------------------------------------

runtime::Task<> OverflowModel::runSweep(bool force) {
    if (isModern)
        co_await sweepModern(force);
    else
        co_await sweepClassic(force);
    sweepTask.reset();
}

runtime::Task<> OverflowModel::sweepClassic(bool force) {
    // The awaiters are named: a temporary holding copies inside a co_await is destroyed
    // twice by the compiler this builds with.
    auto windowScan = runtime::background([s = scanner] { return s->scanWindows(); });
    auto windows = co_await windowScan;
    if (force) scanner->forgetEmptyApps();
    Diag::log([n = windows.size()] { return "sweep: " + std::to_string(n) + " windows"; });
    auto ownerScan = runtime::background([s = scanner, windows] { return s->scanOwners(windows); });
    auto fresh = co_await ownerScan;
    if (co_await runtime::cancelled()) co_return;

    knownWindowIDs.clear();
    for (const auto& window : windows) knownWindowIDs.insert(window.windowID);

    auto carrying = runtime::background([windows, fresh, old = owners] { return carryOver(windows, fresh, old); });
    auto kept = co_await carrying;
    owners = std::move(kept);
    owners.insert(fresh.begin(), fresh.end());

    giveOwners(windows, owners);
    items = windows;
    hasScanned = true;
    retryUnmatched(unmatchedRetry.after(withoutOwner(items.get())));
    printDebug(items.get(), std::nullopt);
    refreshImages();
}

runtime::Task<> OverflowModel::sweepModern(bool force) {
    if (force) scanner->forgetEmptyApps();
    auto scan = runtime::background([s = scanner] { return s->scan(); });
    auto scanned = co_await scan;
    if (co_await runtime::cancelled()) co_return;
    auto snapshot = scanner->latestSnapshot();
    ++sweepGeneration;
    items = std::move(scanned);
    hasScanned = true;

    std::set<pid_t> hostPIDs;
    if (snapshot) {
        std::size_t count = 0;
        for (const auto& host : snapshot->hosts) {
            if (host.pid == 0) continue;
            hostPIDs.insert(host.pid);
            ++count;
        }
        lastHostCount = count;
    }
    std::set<pid_t> unresolved;
    auto owned = ownerPIDs(items.get());
    std::set_difference(hostPIDs.begin(), hostPIDs.end(), owned.begin(), owned.end(),
                        std::inserter(unresolved, unresolved.end()));
    if (!unresolved.empty() && unresolved != unresolvedHostPIDs) sweepLater(kUnresolvedRetry);
    unresolvedHostPIDs = std::move(unresolved);

    printDebug(items.get(), snapshot);
    refreshImages();
}

void OverflowModel::retryUnmatched(std::optional<double> delay) {
    // One retry pending at a time: the sweep that ends last decides when it comes.
    unmatchedRetryTimer.invalidate();
    if (delay) unmatchedRetryTimer = sweepLater(*delay);
}

runtime::Timer OverflowModel::sweepLater(double delay) {
    std::weak_ptr<OverflowModel> weak = weak_from_this();
    return runtime::mainLoop().after(seconds(delay), [weak] {
        if (auto model = weak.lock()) model->sweep(true);
    });
}

// ---- Refreshes --------------------------------------------------------------------------

// Only the window list and the owners already known: this runs on the main thread.
void OverflowModel::refreshClassic() {
    auto windows = scanner->scanWindows();
    giveOwners(windows, owners);
    items = windows;
    hasScanned = true;
    screenRecordingGranted = platform::current().screenCapture().preflightAccess();

    bool unknown = std::any_of(windows.begin(), windows.end(),
                               [&](const MenuBarItem& w) { return knownWindowIDs.count(w.windowID) == 0; });
    if (unknown)
        sweep(true);
    else if (longerAgoThan(lastSweep, kClassicStaleSweep))
        sweep(false);
}

runtime::Task<> OverflowModel::refreshModern() {
    std::int64_t generation = sweepGeneration;
    auto quickScan = runtime::background([s = scanner] { return s->scanWindows(); });
    auto fresh = co_await quickScan;
    auto snapshot = scanner->latestSnapshot();
    screenRecordingGranted = platform::current().screenCapture().preflightAccess();
    // Until a full sweep has delivered owners, the cache holds nothing worth showing.
    if (sweepGeneration < 1) {
        refreshTask.reset();
        co_return;
    }
    // A sweep that completed meanwhile knows better than this refresh.
    if (sweepGeneration == generation) {
        if (debug && onScreenIDs(items.get()) != onScreenIDs(fresh)) printRefresh(fresh);
        items = std::move(fresh);
        hasScanned = true;
    }

    bool hadHosts = snapshot && !snapshot->hosts.empty();
    bool changed = false;
    std::size_t hostCount = 0;
    if (hadHosts) {
        auto owned = ownerPIDs(items.get());
        for (const auto& host : snapshot->hosts) {
            if (host.pid == 0) continue;
            ++hostCount;
            if (!owned.count(host.pid) && !unresolvedHostPIDs.count(host.pid)) changed = true;
        }
        if (lastHostCount && *lastHostCount != hostCount) changed = true;
    }
    bool invalidated = scanner->takeInvalidation();
    if (hadHosts) lastHostCount = hostCount;

    refreshTask.reset();
    if (!changed && !invalidated && !longerAgoThan(lastSweep, kModernStaleSweep)) co_return;
    sweep(changed || invalidated);
}

void OverflowModel::installWorkspaceObservers() {
    workspace = &platform::current().workspace();
    std::weak_ptr<OverflowModel> weak = weak_from_this();
    // Handlers run on the posting thread; the sweeps start from the main loop.
    auto sweepingAfter = [weak](double delay) {
        return [weak, delay](const platform::RunningApplication&) {
            runtime::mainLoop().post([weak, delay] { runtime::spawn(sweepAfter(weak, delay)); });
        };
    };
    workspaceObservers.push_back(
        workspace->addObserver(platform::WorkspaceNotification::didLaunchApplication, sweepingAfter(kLaunchSweepDelay)));
    workspaceObservers.push_back(
        workspace->addObserver(platform::WorkspaceNotification::didTerminateApplication, sweepingAfter(0)));
}

// ---- Images -----------------------------------------------------------------------------

runtime::Task<> OverflowModel::captureImages(std::uint64_t run) {
    auto capture = capturer.capture(listedItems());
    auto captured = co_await capture;
    if (!co_await runtime::cancelled()) {
        std::vector<base::Image> pictures;
        pictures.reserve(captured.size());
        for (const auto& [id, image] : captured) pictures.push_back(image);
        images = std::move(captured);
        if (auto light = ItemCapturer::glyphsAreLight(pictures)) glyphsAreLight = *light;
    }
    // The panel may have cleared a cancelled capture and started another meanwhile.
    if (run == captureRun) captureTask.reset();
}

// ---- Debug output -----------------------------------------------------------------------

namespace {

// By length, not as a C string: a name may hold a NUL, and the text after it is still written.
void writeDebug(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

void OverflowModel::printDebug(const std::vector<MenuBarItem>& shown,
                               const std::optional<MenuBarLayout::Snapshot>& snapshot) const {
    if (!debug) return;
    std::string out;
    for (const auto& item : shown) out += debugformat::itemLine(item) + "\n";
    if (isModern) out += debugformat::layoutLine(snapshot) + "\n";
    out += debugformat::listedLine(listedItems().size(), usesLiveIcons()) + "\n";
    writeDebug(out);
}

void OverflowModel::printRefresh(const std::vector<MenuBarItem>& fresh) const {
    writeDebug(debugformat::refreshLine(fresh) + "\n");
}

}  // namespace kestrune
