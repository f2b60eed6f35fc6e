#include "discovery/MacTracking.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "diag/Diag.h"
#include "discovery/AXRead.h"
#include "discovery/ItemScanner.h"
#include "discovery/ScanProgress.h"
#include "discovery/UnmatchedRetry.h"
#include "platform/System.h"
#include "platform/Workspace.h"
#include "runtime/Runtime.h"

namespace kestrune {

using runtime::seconds;

namespace {

constexpr double kWarmInterval = 3.0;          // seconds between cheap refreshes
constexpr double kClassicStaleSweep = 30.0;    // classic: an unforced sweep once the last is older
constexpr double kModernStaleSweep = 15.0;     // modern: the same
constexpr double kUnresolvedRetry = 4.0;       // modern: a forced sweep this long after new unresolved hosts
constexpr double kLaunchSweepDelay = 1.5;      // a launched application needs a moment for its items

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
std::map<WindowID, ItemOwner> carryOver(platform::Accessibility& ax, const std::vector<MenuBarItem>& windows,
                                        const std::map<WindowID, ItemOwner>& fresh,
                                        const std::map<WindowID, ItemOwner>& old) {
    std::map<WindowID, ItemOwner> kept;
    for (const auto& window : windows) {
        if (fresh.count(window.windowID)) continue;
        auto previous = old.find(window.windowID);
        if (previous == old.end()) continue;
        auto frame = axFrame(ax, previous->second.element);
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
runtime::Task<> sweepAfter(std::weak_ptr<TrackedModel> weak, double delay) {
    // An interrupted wait still sweeps.
    if (delay > 0) co_await runtime::sleepFor(seconds(delay));
    if (auto model = weak.lock()) model->sweep(true);
}

// Reads the window list and gives each window the owner a sweep matched it to.
class ClassicTracking final : public ItemTracking {
public:
    using ItemTracking::ItemTracking;
    void start() override { model_.refreshEvery(kWarmInterval); }
    void stopTimers() override { unmatchedRetryTimer_.invalidate(); }
    runtime::Task<> sweep(bool force) override;
    void refresh() override;
    void trustGained() override {
        unmatchedRetry_ = UnmatchedRetry{};
        retryUnmatched(std::nullopt);
    }
    void progress(const std::shared_ptr<ScanProgress>& progress) override;

private:
    // (Re)schedules the forced sweep for items without owner, or cancels it.
    void retryUnmatched(std::optional<double> delay);

    // A window no application has answered for yet keeps the owner the last sweep gave it.
    void keepOwner(MenuBarItem& window) const {
        if (window.owner) return;
        if (auto owner = owners_.find(window.windowID); owner != owners_.end()) window.owner = owner->second;
    }

    std::map<WindowID, ItemOwner> owners_;
    std::set<WindowID> knownWindowIDs_;
    // The running sweep's progress, as far as it was shown.
    std::shared_ptr<ScanProgress> shownProgress_;
    std::uint64_t shownVersion_ = 0;
    UnmatchedRetry unmatchedRetry_;
    runtime::Timer unmatchedRetryTimer_;
};

// Takes the path's modern scan and watches the agent's hosts and the applications that come
// and go.
class ModernTracking final : public ItemTracking {
public:
    ModernTracking(TrackedModel& model, platform::Workspace& workspace) : ItemTracking(model), workspace_(workspace) {}
    ~ModernTracking() override {
        for (const auto& observer : workspaceObservers_) workspace_.removeObserver(observer);
    }
    void start() override;
    void cancelRefresh() override {
        if (refreshTask_) refreshTask_->cancel();
    }
    runtime::Task<> sweep(bool force) override;
    void refresh() override {
        if (refreshTask_) return;
        refreshTask_ = runtime::spawn(refreshInBackground());
    }
    bool isRefreshing() const override { return refreshTask_.has_value(); }
    void progress(const std::shared_ptr<ScanProgress>& progress) override { model_.showProgress(progress->items().items); }

private:
    runtime::Task<> refreshInBackground();

    std::optional<runtime::TaskHandle<>> refreshTask_;
    std::int64_t sweepGeneration_ = 0;
    std::optional<std::size_t> lastHostCount_;
    std::set<pid_t> unresolvedHostPIDs_;
    std::vector<std::shared_ptr<platform::WorkspaceObserver>> workspaceObservers_;
    platform::Workspace& workspace_;  // the path's system's, where the observers are added
};

// The windows keep their places all through a sweep: after the first show only those whose
// owner changed are shown again.
void ClassicTracking::progress(const std::shared_ptr<ScanProgress>& progress) {
    if (progress == shownProgress_)
        if (auto changes = progress->changedSince(shownVersion_)) {
            for (auto& [place, window] : changes->items) keepOwner(window);
            if (model_.showProgressChanges(changes->items)) {
                shownVersion_ = changes->version;
                return;
            }
        }
    auto read = progress->items();
    for (auto& window : read.items) keepOwner(window);
    model_.showProgress(std::move(read.items));
    shownProgress_ = progress;
    shownVersion_ = read.version;
}

runtime::Task<> ClassicTracking::sweep(bool force) {
    auto scanner = model_.trackingScanner();
    // The awaiters are named: a temporary holding copies inside a co_await is destroyed
    // twice by the compiler this builds with.
    auto windowScan = runtime::background([s = scanner] { return s->scanWindows(); });
    auto windows = co_await windowScan;
    if (force) scanner->forgetEmptyApps();
    Diag::log([n = windows.size()] { return "sweep: " + std::to_string(n) + " windows"; });
    auto ownerScan = runtime::background([s = scanner, windows] { return s->scanOwners(windows); });
    auto fresh = co_await ownerScan;
    shownProgress_.reset();
    if (co_await runtime::cancelled()) co_return;

    knownWindowIDs_.clear();
    for (const auto& window : windows) knownWindowIDs_.insert(window.windowID);

    // The scanner's path holds the system for as long as the work runs.
    auto carrying = runtime::background([s = scanner, windows, fresh, old = owners_] {
        return carryOver(s->path().system().accessibility(), windows, fresh, old);
    });
    auto kept = co_await carrying;
    owners_ = std::move(kept);
    owners_.insert(fresh.begin(), fresh.end());

    giveOwners(windows, owners_);
    model_.noteAnsweredApps(scanner->answeredApps());
    model_.deliver(windows);
    retryUnmatched(unmatchedRetry_.after(withoutOwner(model_.currentItems())));
    model_.printDebug(model_.currentItems(), nullptr);
    model_.refreshImages();
}

void ClassicTracking::retryUnmatched(std::optional<double> delay) {
    // One retry pending at a time: the sweep that ends last decides when it comes.
    unmatchedRetryTimer_.invalidate();
    if (delay) unmatchedRetryTimer_ = model_.sweepLater(*delay);
}

// Only the window list and the owners already known: this runs on the main thread.
void ClassicTracking::refresh() {
    auto windows = model_.trackingScanner()->scanWindows();
    giveOwners(windows, owners_);
    model_.deliver(windows);
    model_.recheckScreenRecording();

    bool unknown = std::any_of(windows.begin(), windows.end(),
                               [&](const MenuBarItem& w) { return knownWindowIDs_.count(w.windowID) == 0; });
    if (unknown)
        model_.sweep(true);
    else if (longerAgoThan(model_.lastSweepStart(), kClassicStaleSweep))
        model_.sweep(false);
}

runtime::Task<> ModernTracking::sweep(bool force) {
    auto scanner = model_.trackingScanner();
    if (force) scanner->forgetEmptyApps();
    auto scan = runtime::background([s = scanner] { return s->scan(); });
    auto scanned = co_await scan;
    if (co_await runtime::cancelled()) co_return;
    auto snapshot = scanner->latestSnapshot();
    ++sweepGeneration_;
    model_.noteAnsweredApps(scanner->answeredApps());
    model_.deliver(std::move(scanned));

    std::set<pid_t> hostPIDs;
    if (snapshot) {
        std::size_t count = 0;
        for (const auto& host : snapshot->hosts) {
            if (host.pid == 0) continue;
            hostPIDs.insert(host.pid);
            ++count;
        }
        lastHostCount_ = count;
    }
    std::set<pid_t> unresolved;
    auto owned = ownerPIDs(model_.currentItems());
    std::set_difference(hostPIDs.begin(), hostPIDs.end(), owned.begin(), owned.end(),
                        std::inserter(unresolved, unresolved.end()));
    if (!unresolved.empty() && unresolved != unresolvedHostPIDs_) model_.sweepLater(kUnresolvedRetry);
    unresolvedHostPIDs_ = std::move(unresolved);

    model_.printDebug(model_.currentItems(), &snapshot);
    model_.refreshImages();
}

runtime::Task<> ModernTracking::refreshInBackground() {
    std::int64_t generation = sweepGeneration_;
    auto scanner = model_.trackingScanner();
    auto quickScan = runtime::background([s = scanner] { return s->scanWindows(); });
    auto fresh = co_await quickScan;
    auto snapshot = scanner->latestSnapshot();
    model_.recheckScreenRecording();
    // Until a full sweep has delivered owners, the cache holds nothing worth showing.
    if (sweepGeneration_ < 1) {
        refreshTask_.reset();
        co_return;
    }
    // A sweep that completed meanwhile knows better than this refresh.
    if (sweepGeneration_ == generation) {
        if (model_.debugging() && onScreenIDs(model_.currentItems()) != onScreenIDs(fresh)) model_.printRefresh(fresh);
        model_.deliver(std::move(fresh));
    }

    bool hadHosts = snapshot && !snapshot->hosts.empty();
    bool changed = false;
    std::size_t hostCount = 0;
    if (hadHosts) {
        auto owned = ownerPIDs(model_.currentItems());
        for (const auto& host : snapshot->hosts) {
            if (host.pid == 0) continue;
            ++hostCount;
            if (!owned.count(host.pid) && !unresolvedHostPIDs_.count(host.pid)) changed = true;
        }
        if (lastHostCount_ && *lastHostCount_ != hostCount) changed = true;
    }
    bool invalidated = scanner->takeInvalidation();
    if (hadHosts) lastHostCount_ = hostCount;

    refreshTask_.reset();
    if (!changed && !invalidated && !longerAgoThan(model_.lastSweepStart(), kModernStaleSweep)) co_return;
    model_.sweep(changed || invalidated);
}

void ModernTracking::start() {
    model_.refreshEvery(kWarmInterval);
    std::weak_ptr<TrackedModel> weak = model_.weakModel();
    // Handlers run on the posting thread; the sweeps start from the main loop.
    auto sweepingAfter = [weak](double delay) {
        return [weak, delay](const platform::RunningApplication&) {
            runtime::mainLoop().post([weak, delay] { runtime::spawn(sweepAfter(weak, delay)); });
        };
    };
    workspaceObservers_.push_back(workspace_.addObserver(platform::WorkspaceNotification::didLaunchApplication,
                                                         sweepingAfter(kLaunchSweepDelay)));
    workspaceObservers_.push_back(
        workspace_.addObserver(platform::WorkspaceNotification::didTerminateApplication, sweepingAfter(0)));
}

}  // namespace

std::unique_ptr<ItemTracking> classicTracking(TrackedModel& model) { return std::make_unique<ClassicTracking>(model); }
std::unique_ptr<ItemTracking> modernTracking(TrackedModel& model, platform::Workspace& workspace) {
    return std::make_unique<ModernTracking>(model, workspace);
}

}  // namespace kestrune
