#include "overflow/OverflowModel.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>

#include "diag/Diag.h"
#include "overflow/DebugFormat.h"
#include "platform/System.h"
#include "runtime/Runtime.h"

namespace kestrune {

using runtime::seconds;

namespace {

constexpr double kSweepThrottle = 5.0;         // an unforced sweep waits this long after the last one
constexpr double kTrustPollInterval = 0.5;     // how often an untrusted Kestrune looks for the grant
constexpr const char* kDebugVariable = "KESTRUNE_DEBUG";

bool longerAgoThan(runtime::TimePoint since, double limit) {
    return runtime::now() - since > seconds(limit);
}

}  // namespace

OverflowModel::OverflowModel(platform::System& system, const OverflowPreferences& preferences,
                             std::shared_ptr<const MenuBarPath> path)
    : screenRecordingGranted(system.screenCapture().preflightAccess(), &objectWillChange, kOnChange),
      preferences(preferences),
      system_(system),
      path_(std::move(path)),
      ownPID_(system.processIdentifier()),
      scanner_(std::make_shared<ItemScanner>(path_)),
      capturer_(path_),
      debug_(system.environment(kDebugVariable).has_value()),
      tracking_(path_->tracking(*this)) {}

OverflowModel::~OverflowModel() {
    warmTimer_.invalidate();
    trustTimer_.invalidate();
    tracking_->stopTimers();
    for (auto* task : {&sweepTask_, &captureTask})
        if (*task) (*task)->cancel();
    tracking_->cancelRefresh();
    tracking_.reset();
}

// ---- Entry points -----------------------------------------------------------------------

void OverflowModel::startWarming() {
    // The picker fills as the applications answer, not only when the slowest has.
    // Answers that come close together reach the main thread as one: the latest is shown.
    struct Pending {
        std::mutex lock;
        std::shared_ptr<ScanProgress> progress;
    };
    auto pending = std::make_shared<Pending>();
    std::weak_ptr<OverflowModel> progressing = weak_from_this();
    scanner_->setProgress([progressing, pending](const std::shared_ptr<ScanProgress>& progress) {
        std::lock_guard lock(pending->lock);
        bool posted = pending->progress != nullptr;
        pending->progress = progress;
        if (posted) return;
        runtime::mainLoop().post([progressing, pending] {
            std::shared_ptr<ScanProgress> latest;
            {
                std::lock_guard lock(pending->lock);
                latest.swap(pending->progress);
            }
            if (auto model = progressing.lock(); model && latest) model->sweepProgress(latest);
        });
    });
    // An application the sweep went on without has answered since: its items follow at once.
    scanner_->setLateAnswer([progressing] {
        runtime::mainLoop().post([progressing] {
            if (auto model = progressing.lock()) model->sweep(true);
        });
    });
    sweep(true);
    tracking_->start();
    watchTrust();
}

// Only while Accessibility is missing does the model look for it often; the warm timer sees it
// go again (revoked, a later grant is watched for the same way).
void OverflowModel::watchTrust() {
    if (trustTimer_.isValid() || system_.accessibility().isProcessTrusted()) return;
    std::weak_ptr<OverflowModel> weak = weak_from_this();
    trustTimer_ = runtime::mainLoop().every(seconds(kTrustPollInterval), [weak] {
        auto model = weak.lock();
        if (!model || !model->system_.accessibility().isProcessTrusted()) return;
        model->trustTimer_.invalidate();
        model->trustGained();
    });
}

// Posted by the scan before it returns, so never after the sweep it belongs to has ended.
void OverflowModel::sweepProgress(const std::shared_ptr<ScanProgress>& progress) {
    if (!sweepTask_) return;
    tracking_->progress(progress);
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
    // A forced request while a sweep runs (something changed that it may not have seen) gets
    // one forced sweep after it, however many come; an unforced one is as fresh as the running one.
    if (sweepTask_) {
        if (force) sweepAgain_ = true;
        return;
    }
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
    if (captureTask || !usesLiveIcons()) return;
    bool onlyHidden = preferences.onlyHiddenItems();
    if (std::none_of(items->begin(), items->end(), [&](const MenuBarItem& item) { return isListed(item, onlyHidden); }))
        return;
    captureTask = runtime::spawn(captureImages(++captureRun_));
}

bool OverflowModel::isListed(const MenuBarItem& item, bool onlyHidden) const {
    auto kind = item.systemKind();
    if (kind == MenuBarItem::SystemKind::clock || kind == MenuBarItem::SystemKind::controlCenter) return false;
    if (item.owner && item.owner->pid == ownPID_) return false;
    return !(onlyHidden && item.isOnScreen);
}

std::vector<MenuBarItem> OverflowModel::listedItems() const {
    bool onlyHidden = preferences.onlyHiddenItems();
    std::vector<MenuBarItem> listed;
    for (const auto& item : items.get())
        if (isListed(item, onlyHidden)) listed.push_back(item);
    return listed;
}

bool OverflowModel::usesLiveIcons() const {
    return (preferences.liveIcons() || !path_->capturesPictures()) && screenRecordingGranted.get();
}

// ---- Sweeps -----------------------------------------------------------------------------

runtime::Task<> OverflowModel::runSweep(bool force) {
    // No scan runs between sweeps: the pauses are the scanner's own to change here.
    if (std::exchange(pausesToForget_, false)) scanner_->forgetPauses();
    co_await tracking_->sweep(force);
    // A forced request came while this sweep ran (Accessibility granted, an application
    // launched or ended, a late answer): another follows, once this task has ended.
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

// ---- What the path's tracking hands back ------------------------------------------------

void OverflowModel::deliver(std::vector<MenuBarItem> found) {
    items = std::move(found);
    hasScanned = true;
}

void OverflowModel::showProgress(std::vector<MenuBarItem> found) {
    items = std::move(found);
    progressShown_ = items->data();
}

bool OverflowModel::showProgressChanges(const std::vector<std::pair<std::size_t, MenuBarItem>>& changed) {
    if (!progressShown_ || progressShown_ != items->data()) return false;  // set otherwise since
    // Only the places listed can differ from the list shown last, which `items` still holds.
    std::vector<const std::pair<std::size_t, MenuBarItem>*> differing;
    for (const auto& change : changed) {
        if (change.first >= items->size()) return false;
        if (!(items.get()[change.first] == change.second)) differing.push_back(&change);
    }
    if (differing.empty()) return true;
    items.modify([&](std::vector<MenuBarItem>& shown) {
        for (const auto* change : differing) shown[change->first] = change->second;
    });
    return true;
}

void OverflowModel::recheckScreenRecording() {
    screenRecordingGranted = system_.screenCapture().preflightAccess();
}

void OverflowModel::refreshEvery(double interval) {
    std::weak_ptr<OverflowModel> weak = weak_from_this();
    warmTimer_ = runtime::mainLoop().every(seconds(interval), [weak] {
        if (auto model = weak.lock()) {
            model->watchTrust();
            model->refreshWindows();
        }
    });
}

std::weak_ptr<TrackedModel> OverflowModel::weakModel() {
    auto self = shared_from_this();
    TrackedModel* tracked = self.get();
    return std::shared_ptr<TrackedModel>(self, tracked);
}

// ---- Images -----------------------------------------------------------------------------

runtime::Task<> OverflowModel::captureImages(std::uint64_t run) {
    auto capture = capturer_.capture(listedItems());
    auto captured = co_await capture;
    if (!co_await runtime::cancelled()) {
        std::vector<base::Image> pictures;
        for (auto it = captured.begin(); it != captured.end() && pictures.size() < ItemCapturer::kGlyphImagesConsidered; ++it)
            pictures.push_back(it->second);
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
