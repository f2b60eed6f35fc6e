#include "overflow/OverflowModel.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>

#include "diag/Diag.h"
#include "discovery/AXRead.h"
#include "overflow/DebugFormat.h"
#include "overflow/UnmatchedRetry.h"
#include "platform/System.h"
#include "platform/Workspace.h"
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
constexpr double kTrustPollInterval = 0.5;     // how often an untrusted Kestrune looks for the grant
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

// ---- The paths --------------------------------------------------------------------------

class OverflowModel::Tracking {
public:
    explicit Tracking(OverflowModel& model) : model_(model) {}
    virtual ~Tracking() = default;
    Tracking(const Tracking&) = delete;
    Tracking& operator=(const Tracking&) = delete;

    // What the path watches besides the refresh timer, from startWarming() on.
    virtual void start() {}
    // The model ends: no timer of the path fires any more.
    virtual void stopTimers() {}
    virtual runtime::Task<> sweep(bool force) = 0;
    // The cheap refresh: the items moved, and a sweep when they say one is due.
    virtual void refresh() = 0;
    // Accessibility was just granted: what the path learnt while it was not says nothing.
    virtual void trustGained() {}
    // The items a sweep has found so far, while it still asks slower applications.
    virtual void progress(std::vector<MenuBarItem> items) = 0;

protected:
    OverflowModel& model_;
};

// Reads the window list and gives each window the owner a sweep matched it to.
class OverflowModel::ClassicTracking final : public OverflowModel::Tracking {
public:
    using Tracking::Tracking;
    void stopTimers() override { unmatchedRetryTimer_.invalidate(); }
    runtime::Task<> sweep(bool force) override;
    void refresh() override;
    void trustGained() override {
        unmatchedRetry_ = UnmatchedRetry{};
        retryUnmatched(std::nullopt);
    }
    // A window no application has answered for yet keeps the owner the last sweep gave it.
    void progress(std::vector<MenuBarItem> windows) override {
        for (auto& window : windows)
            if (!window.owner)
                if (auto owner = owners_.find(window.windowID); owner != owners_.end()) window.owner = owner->second;
        model_.items = std::move(windows);
    }

private:
    // (Re)schedules the forced sweep for items without owner, or cancels it.
    void retryUnmatched(std::optional<double> delay);

    std::map<WindowID, ItemOwner> owners_;
    std::set<WindowID> knownWindowIDs_;
    UnmatchedRetry unmatchedRetry_;
    runtime::Timer unmatchedRetryTimer_;
};

// Takes the scanner's modern scan and watches the agent's hosts and the applications that come
// and go.
class OverflowModel::ModernTracking final : public OverflowModel::Tracking {
public:
    using Tracking::Tracking;
    ~ModernTracking() override {
        if (workspace_)
            for (const auto& observer : workspaceObservers_) workspace_->removeObserver(observer);
    }
    void start() override;
    runtime::Task<> sweep(bool force) override;
    void refresh() override {
        if (model_.refreshTask_) return;
        model_.refreshTask_ = runtime::spawn(refreshInBackground());
    }
    void progress(std::vector<MenuBarItem> items) override { model_.items = std::move(items); }

private:
    runtime::Task<> refreshInBackground();

    std::int64_t sweepGeneration_ = 0;
    std::optional<std::size_t> lastHostCount_;
    std::set<pid_t> unresolvedHostPIDs_;
    std::vector<std::shared_ptr<platform::WorkspaceObserver>> workspaceObservers_;
    platform::Workspace* workspace_ = nullptr;  // where the observers were added
};

OverflowModel::OverflowModel(const OverflowPreferences& preferences, const MenuBarPath& path)
    : screenRecordingGranted(platform::current().screenCapture().preflightAccess(), &objectWillChange, kOnChange),
      preferences(preferences),
      path_(path),
      ownPID_(platform::current().processIdentifier()),
      scanner_(std::make_shared<ItemScanner>(path)),
      capturer_(path, [] { return MenuBarLayout::menuBarIsVisible(); }),
      debug_(platform::current().environment(kDebugVariable).has_value()),
      tracking_(trackingFor(path, *this)) {}

OverflowModel::~OverflowModel() {
    warmTimer_.invalidate();
    trustTimer_.invalidate();
    tracking_->stopTimers();
    for (auto* task : {&sweepTask_, &captureTask, &refreshTask_})
        if (*task) (*task)->cancel();
    tracking_.reset();
}

// ---- Entry points -----------------------------------------------------------------------

void OverflowModel::startWarming() {
    // The picker fills as the applications answer, not only when the slowest has.
    // Answers that come close together reach the main thread as one: the latest is shown.
    struct Pending {
        std::mutex lock;
        std::optional<std::vector<MenuBarItem>> items;
    };
    auto pending = std::make_shared<Pending>();
    std::weak_ptr<OverflowModel> progressing = weak_from_this();
    scanner_->setProgress([progressing, pending](std::vector<MenuBarItem> items) {
        std::lock_guard lock(pending->lock);
        bool posted = pending->items.has_value();
        pending->items = std::move(items);
        if (posted) return;
        runtime::mainLoop().post([progressing, pending] {
            std::optional<std::vector<MenuBarItem>> latest;
            {
                std::lock_guard lock(pending->lock);
                latest.swap(pending->items);
            }
            if (auto model = progressing.lock(); model && latest) model->sweepProgress(std::move(*latest));
        });
    });
    sweep(true);
    std::weak_ptr<OverflowModel> weak = weak_from_this();
    warmTimer_ = runtime::mainLoop().every(seconds(kWarmInterval), [weak] {
        if (auto model = weak.lock()) {
            model->watchTrust();
            model->refreshWindows();
        }
    });
    tracking_->start();
    watchTrust();
}

// Only while Accessibility is missing does the model look for it often; the warm timer sees it
// go again (revoked, a later grant is watched for the same way).
void OverflowModel::watchTrust() {
    if (trustTimer_.isValid() || platform::current().accessibility().isProcessTrusted()) return;
    std::weak_ptr<OverflowModel> weak = weak_from_this();
    trustTimer_ = runtime::mainLoop().every(seconds(kTrustPollInterval), [weak] {
        auto model = weak.lock();
        if (!model || !platform::current().accessibility().isProcessTrusted()) return;
        model->trustTimer_.invalidate();
        model->trustGained();
    });
}

// Posted by the scan before it returns, so never after the sweep it belongs to has ended.
void OverflowModel::sweepProgress(std::vector<MenuBarItem> items) {
    if (!sweepTask_) return;
    tracking_->progress(std::move(items));
}

void OverflowModel::trustGained() {
    Diag::log([] { return std::string("accessibility granted: asking every application again"); });
    pausesToForget_ = true;
    tracking_->trustGained();
    if (sweepTask_)
        sweepAgain_ = true;
    else
        sweep(true);
}

void OverflowModel::sweep(bool force) {
    if (sweepTask_) return;
    if (!force && !longerAgoThan(lastSweep_, kSweepThrottle)) return;
    lastSweep_ = runtime::now();
    Diag::log([force] { return std::string("sweep start (force=") + (force ? "true" : "false") + ")"; });
    sweepTask_ = runtime::spawn(runSweep(force));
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

void OverflowModel::refreshWindows() { tracking_->refresh(); }

void OverflowModel::refreshImages() {
    if (captureTask || !usesLiveIcons() || listedItems().empty()) return;
    captureTask = runtime::spawn(captureImages(++captureRun_));
}

std::vector<MenuBarItem> OverflowModel::listedItems() const {
    bool onlyHidden = preferences.onlyHiddenItems();
    std::vector<MenuBarItem> listed;
    for (const auto& item : items.get()) {
        auto kind = item.systemKind();
        if (kind == MenuBarItem::SystemKind::clock || kind == MenuBarItem::SystemKind::controlCenter) continue;
        if (item.owner && item.owner->pid == ownPID_) continue;
        if (onlyHidden && item.isOnScreen) continue;
        listed.push_back(item);
    }
    return listed;
}

bool OverflowModel::usesLiveIcons() const { return preferences.liveIcons() && screenRecordingGranted.get(); }

// ---- Sweeps -----------------------------------------------------------------------------

runtime::Task<> OverflowModel::runSweep(bool force) {
    // No scan runs between sweeps: the pauses are the scanner's own to change here.
    if (std::exchange(pausesToForget_, false)) scanner_->forgetPauses();
    co_await tracking_->sweep(force);
    // The sweep that ran while Accessibility was granted asked with the old answers: another
    // follows, once this task has ended.
    if (std::exchange(sweepAgain_, false) && !co_await runtime::cancelled()) {
        std::weak_ptr<OverflowModel> weak = weak_from_this();
        runtime::mainLoop().post([weak] {
            if (auto model = weak.lock()) model->sweep(true);
        });
    }
    // Last: the handle holds this task's frame.
    sweepTask_.reset();
}

runtime::Timer OverflowModel::sweepLater(double delay) {
    std::weak_ptr<OverflowModel> weak = weak_from_this();
    return runtime::mainLoop().after(seconds(delay), [weak] {
        if (auto model = weak.lock()) model->sweep(true);
    });
}

runtime::Task<> OverflowModel::ClassicTracking::sweep(bool force) {
    // The awaiters are named: a temporary holding copies inside a co_await is destroyed
    // twice by the compiler this builds with.
    auto windowScan = runtime::background([s = model_.scanner_] { return s->scanWindows(); });
    auto windows = co_await windowScan;
    if (force) model_.scanner_->forgetEmptyApps();
    Diag::log([n = windows.size()] { return "sweep: " + std::to_string(n) + " windows"; });
    auto ownerScan = runtime::background([s = model_.scanner_, windows] { return s->scanOwners(windows); });
    auto fresh = co_await ownerScan;
    if (co_await runtime::cancelled()) co_return;

    knownWindowIDs_.clear();
    for (const auto& window : windows) knownWindowIDs_.insert(window.windowID);

    auto carrying = runtime::background([windows, fresh, old = owners_] { return carryOver(windows, fresh, old); });
    auto kept = co_await carrying;
    owners_ = std::move(kept);
    owners_.insert(fresh.begin(), fresh.end());

    giveOwners(windows, owners_);
    model_.answeredApps = model_.scanner_->answeredApps();
    model_.items = windows;
    model_.hasScanned = true;
    retryUnmatched(unmatchedRetry_.after(withoutOwner(model_.items.get())));
    model_.printDebug(model_.items.get(), nullptr);
    model_.refreshImages();
}

void OverflowModel::ClassicTracking::retryUnmatched(std::optional<double> delay) {
    // One retry pending at a time: the sweep that ends last decides when it comes.
    unmatchedRetryTimer_.invalidate();
    if (delay) unmatchedRetryTimer_ = model_.sweepLater(*delay);
}

// Only the window list and the owners already known: this runs on the main thread.
void OverflowModel::ClassicTracking::refresh() {
    auto windows = model_.scanner_->scanWindows();
    giveOwners(windows, owners_);
    model_.items = windows;
    model_.hasScanned = true;
    model_.screenRecordingGranted = platform::current().screenCapture().preflightAccess();

    bool unknown = std::any_of(windows.begin(), windows.end(),
                               [&](const MenuBarItem& w) { return knownWindowIDs_.count(w.windowID) == 0; });
    if (unknown)
        model_.sweep(true);
    else if (longerAgoThan(model_.lastSweep_, kClassicStaleSweep))
        model_.sweep(false);
}

runtime::Task<> OverflowModel::ModernTracking::sweep(bool force) {
    if (force) model_.scanner_->forgetEmptyApps();
    auto scan = runtime::background([s = model_.scanner_] { return s->scan(); });
    auto scanned = co_await scan;
    if (co_await runtime::cancelled()) co_return;
    auto snapshot = model_.scanner_->latestSnapshot();
    ++sweepGeneration_;
    model_.answeredApps = model_.scanner_->answeredApps();
    model_.items = std::move(scanned);
    model_.hasScanned = true;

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
    auto owned = ownerPIDs(model_.items.get());
    std::set_difference(hostPIDs.begin(), hostPIDs.end(), owned.begin(), owned.end(),
                        std::inserter(unresolved, unresolved.end()));
    if (!unresolved.empty() && unresolved != unresolvedHostPIDs_) model_.sweepLater(kUnresolvedRetry);
    unresolvedHostPIDs_ = std::move(unresolved);

    model_.printDebug(model_.items.get(), &snapshot);
    model_.refreshImages();
}

runtime::Task<> OverflowModel::ModernTracking::refreshInBackground() {
    std::int64_t generation = sweepGeneration_;
    auto quickScan = runtime::background([s = model_.scanner_] { return s->scanWindows(); });
    auto fresh = co_await quickScan;
    auto snapshot = model_.scanner_->latestSnapshot();
    model_.screenRecordingGranted = platform::current().screenCapture().preflightAccess();
    // Until a full sweep has delivered owners, the cache holds nothing worth showing.
    if (sweepGeneration_ < 1) {
        model_.refreshTask_.reset();
        co_return;
    }
    // A sweep that completed meanwhile knows better than this refresh.
    if (sweepGeneration_ == generation) {
        if (model_.debug_ && onScreenIDs(model_.items.get()) != onScreenIDs(fresh)) model_.printRefresh(fresh);
        model_.items = std::move(fresh);
        model_.hasScanned = true;
    }

    bool hadHosts = snapshot && !snapshot->hosts.empty();
    bool changed = false;
    std::size_t hostCount = 0;
    if (hadHosts) {
        auto owned = ownerPIDs(model_.items.get());
        for (const auto& host : snapshot->hosts) {
            if (host.pid == 0) continue;
            ++hostCount;
            if (!owned.count(host.pid) && !unresolvedHostPIDs_.count(host.pid)) changed = true;
        }
        if (lastHostCount_ && *lastHostCount_ != hostCount) changed = true;
    }
    bool invalidated = model_.scanner_->takeInvalidation();
    if (hadHosts) lastHostCount_ = hostCount;

    model_.refreshTask_.reset();
    if (!changed && !invalidated && !longerAgoThan(model_.lastSweep_, kModernStaleSweep)) co_return;
    model_.sweep(changed || invalidated);
}

void OverflowModel::ModernTracking::start() {
    workspace_ = &platform::current().workspace();
    std::weak_ptr<OverflowModel> weak = model_.weak_from_this();
    // Handlers run on the posting thread; the sweeps start from the main loop.
    auto sweepingAfter = [weak](double delay) {
        return [weak, delay](const platform::RunningApplication&) {
            runtime::mainLoop().post([weak, delay] { runtime::spawn(sweepAfter(weak, delay)); });
        };
    };
    workspaceObservers_.push_back(
        workspace_->addObserver(platform::WorkspaceNotification::didLaunchApplication, sweepingAfter(kLaunchSweepDelay)));
    workspaceObservers_.push_back(
        workspace_->addObserver(platform::WorkspaceNotification::didTerminateApplication, sweepingAfter(0)));
}

std::unique_ptr<OverflowModel::Tracking> OverflowModel::trackingFor(const MenuBarPath& path, OverflowModel& model) {
    switch (path.kind()) {
        case MenuBarPath::Kind::classic: return std::make_unique<ClassicTracking>(model);
        case MenuBarPath::Kind::modern: return std::make_unique<ModernTracking>(model);
    }
    return std::make_unique<ClassicTracking>(model);
}


// ---- Images -----------------------------------------------------------------------------

runtime::Task<> OverflowModel::captureImages(std::uint64_t run) {
    auto capture = capturer_.capture(listedItems());
    auto captured = co_await capture;
    if (!co_await runtime::cancelled()) {
        std::vector<base::Image> pictures;
        pictures.reserve(captured.size());
        for (const auto& [id, image] : captured) pictures.push_back(image);
        images = std::move(captured);
        if (auto light = ItemCapturer::glyphsAreLight(pictures)) glyphsAreLight = *light;
    }
    // The panel may have cleared a cancelled capture and started another meanwhile.
    if (run == captureRun_) captureTask.reset();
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
                               const std::optional<MenuBarLayout::Snapshot>* layout) const {
    if (!debug_) return;
    std::string out;
    for (const auto& item : shown) out += debugformat::itemLine(item) + "\n";
    if (layout) out += debugformat::layoutLine(*layout) + "\n";
    out += debugformat::listedLine(listedItems().size(), usesLiveIcons()) + "\n";
    writeDebug(out);
}

void OverflowModel::printRefresh(const std::vector<MenuBarItem>& fresh) const {
    writeDebug(debugformat::refreshLine(fresh) + "\n");
}

}  // namespace kestrune
