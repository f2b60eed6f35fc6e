// The hub of the picker: the current menu bar items with their owners, their captured images
// and a few status flags, all observable, kept fresh by sweeps (full scans), cheap refreshes
// every 3 seconds and captures while the picker is open. It decides which items the picker
// lists. One per process, created at start-up; all of it lives on the main thread.
//
// How sweeps and refreshes keep the items is the menu bar path's: the model asks its path for
// that part (its tracking) once and drives it; the entry points are the same on every path.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "base/Image.h"
#include "discovery/ItemScanner.h"
#include "platform/System.h"
#include "discovery/ItemTracking.h"
#include "discovery/MenuBarItem.h"
#include "discovery/MenuBarLayout.h"
#include "discovery/MenuBarPath.h"
#include "overflow/ItemCapturer.h"
#include "overflow/OverflowPreferences.h"
#include "runtime/Observable.h"
#include "runtime/RunLoop.h"
#include "runtime/Task.h"
#include "runtime/Time.h"

namespace kestrune {

// Hold it in a std::shared_ptr: timers and observers reach it weakly.
class OverflowModel : public std::enable_shared_from_this<OverflowModel>, private TrackedModel {
public:
    // Starts nothing until startWarming(). `system` (the process's) outlives the model, which
    // asks it on the main thread only; `path` is held by the model and its scans.
    OverflowModel(platform::System& system, const OverflowPreferences& preferences,
                  std::shared_ptr<const MenuBarPath> path);
    ~OverflowModel();
    OverflowModel(const OverflowModel&) = delete;
    OverflowModel& operator=(const OverflowModel&) = delete;

    // Announced before a change of any observable field below; views redraw on it. A sweep,
    // refresh or capture that finds what is already there announces nothing.
    runtime::ChangeSignal objectWillChange;
    static constexpr runtime::Notify kOnChange = runtime::Notify::onChange;

    // Every item of the last sweep or refresh, in scanner order, each with its owner if known.
    runtime::Observable<std::vector<MenuBarItem>> items{{}, &objectWillChange, kOnChange};
    // The last captured image of each listed item, by windowID.
    runtime::Observable<std::map<WindowID, base::Image>> images{{}, &objectWillChange, kOnChange};
    // Whether the captured glyphs are light (drawn for a dark menu bar); none until a capture could tell.
    runtime::Observable<std::optional<bool>> glyphsAreLight{std::nullopt, &objectWillChange, kOnChange};
    // The applications that answered the last sweep that asked them, with items or without:
    // an item of one of them without owner is not the fault of silence.
    runtime::Observable<std::set<pid_t>> answeredApps{{}, &objectWillChange, kOnChange};
    // A sweep or refresh has delivered items at least once.
    runtime::Observable<bool> hasScanned{false, &objectWillChange, kOnChange};
    // The Screen Recording permission as last checked.
    runtime::Observable<bool> screenRecordingGranted;  // made in the constructor, announcing only changes

    const OverflowPreferences& preferences;
    // The menu bar path the model scans and captures by.
    const MenuBarPath& path() const { return *path_; }

    // The image capture in progress. The panel cancels and clears it when it hides.
    std::optional<runtime::TaskHandle<>> captureTask;

    // The first sweep, then whatever the path watches (the Mac's paths: a refresh every 3
    // seconds; modern, also the workspace's launches and terminations).
    void startWarming();
    // A full sweep, unless one is running or, unforced, the last one started 5 seconds ago or less.
    // A forced request while one runs brings one forced sweep after it.
    void sweep(bool force) override;
    // A call that forces a sweep, holding the model weakly: for callbacks that may outlive it,
    // such as a press that found the listed item gone.
    std::function<void()> forcedSweeper();
    // The panel's refresh: refreshWindows() and then refreshImages().
    void refresh();
    // The cheap refresh, also run by the warm timer.
    void refreshWindows();
    // Starts an image capture of the listed items if none is running and live icons are in use.
    void refreshImages() override;

    // The items the picker shows, in order: no clock, no Control Center, none of this
    // process's own, and only hidden ones when the setting says so.
    std::vector<MenuBarItem> listedItems() const;
    // The setting "liveIcons" is on (or the path's items bring their own pictures) and Screen
    // Recording is granted.
    bool usesLiveIcons() const;

    // Whether a sweep or a refresh in the background is in progress (tests and the driver).
    bool isSweeping() const { return sweepTask_.has_value(); }
    bool isRefreshing() const { return tracking_->isRefreshing(); }

private:
    // Whether the picker shows the item (see listedItems).
    bool isListed(const MenuBarItem& item, bool onlyHidden) const;
    // What the path's tracking reads and hands back.
    std::shared_ptr<ItemScanner> trackingScanner() const override { return scanner_; }
    const std::vector<MenuBarItem>& currentItems() const override { return items.get(); }
    void noteAnsweredApps(std::set<pid_t> answered) override { answeredApps = std::move(answered); }
    void deliver(std::vector<MenuBarItem> found) override;
    void showProgress(std::vector<MenuBarItem> found) override;
    bool showProgressChanges(const std::vector<std::pair<std::size_t, MenuBarItem>>& changed) override;
    void recheckScreenRecording() override;
    void refreshEvery(double interval) override;
    runtime::Timer sweepLater(double delay) override;
    runtime::TimePoint lastSweepStart() const override { return lastSweep_; }
    std::weak_ptr<TrackedModel> weakModel() override;
    bool debugging() const override { return debug_; }

    // Watches for Accessibility to be granted while it is not; the moment it is, every pause
    // is forgotten and a forced sweep runs (after the one running, if any).
    void watchTrust();
    void trustGained();
    // What the running sweep has learnt so far, on the main thread.
    void sweepProgress(const std::shared_ptr<ScanProgress>& progress);
    // Standard output, only with "KESTRUNE_DEBUG" in the environment; the layout line only
    // with a `layout`.
    void printDebug(const std::vector<MenuBarItem>& shown,
                    const std::optional<MenuBarLayout::Snapshot>* layout) const override;
    void printRefresh(const std::vector<MenuBarItem>& fresh) const override;

    runtime::Task<> runSweep(bool force);
    runtime::Task<> captureImages(std::uint64_t run);

    platform::System& system_;
    std::shared_ptr<const MenuBarPath> path_;
    pid_t ownPID_;
    std::shared_ptr<ItemScanner> scanner_;
    ItemCapturer capturer_;

    runtime::TimePoint lastSweep_ = runtime::distantPast();
    std::optional<runtime::TaskHandle<>> sweepTask_;
    runtime::Timer warmTimer_;
    runtime::Timer trustTimer_;     // runs while Accessibility is not granted
    bool pausesToForget_ = false;   // the next sweep asks every application again
    bool sweepAgain_ = false;       // a forced sweep is due when the running one ends
    bool debug_ = false;
    // The buffer of `items` when showProgress() set it last; any other setting of `items`
    // brings another buffer in, so that then it no longer holds what was shown.
    const MenuBarItem* progressShown_ = nullptr;
    std::uint64_t captureRun_ = 0;  // which capture captureTask holds
    std::unique_ptr<ItemTracking> tracking_;
};

}  // namespace kestrune
