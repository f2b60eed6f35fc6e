// How a menu bar path keeps the overflow model's items fresh: its sweep (the full look), its
// cheap refresh, and whatever it watches between them. Each path makes one for a model
// (MenuBarPath::tracking), and the model drives it from its entry points; the model never asks
// which path it runs on. Main thread.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "discovery/MenuBarItem.h"
#include "discovery/MenuBarLayout.h"
#include "runtime/RunLoop.h"
#include "runtime/Task.h"
#include "runtime/Time.h"

namespace kestrune {

class ItemScanner;
class ScanProgress;

// The overflow model as a tracking sees it: what the tracking reads and what it hands back.
class TrackedModel {
public:
    virtual ~TrackedModel() = default;

    // The model's scanner, shared with the background work.
    virtual std::shared_ptr<ItemScanner> trackingScanner() const = 0;
    // The items as the model holds them now.
    virtual const std::vector<MenuBarItem>& currentItems() const = 0;
    // The applications that answered the sweep that asked them, with items or without.
    virtual void noteAnsweredApps(std::set<pid_t> answered) = 0;
    // The items the path found, in its order: the model holds them and has scanned.
    virtual void deliver(std::vector<MenuBarItem> items) = 0;
    // The items a sweep has found so far: the model shows them while the sweep goes on.
    virtual void showProgress(std::vector<MenuBarItem> items) = 0;
    // The same, when the list shown last by showProgress() has changed only at these places
    // (ascending): shown at work in proportion to them. False, showing nothing, when the
    // model's items have been set otherwise since: the whole list is wanted.
    virtual bool showProgressChanges(const std::vector<std::pair<std::size_t, MenuBarItem>>& changed) = 0;
    // The Screen Recording permission read again.
    virtual void recheckScreenRecording() = 0;
    // The cheap refresh every `interval` seconds from now on, while the model is there.
    virtual void refreshEvery(double interval) = 0;
    // A full sweep, unless one is running or, unforced, the last one started 5 seconds ago or less;
    // a forced request while one runs brings one forced sweep after it.
    virtual void sweep(bool force) = 0;
    // A forced sweep after `delay` seconds, while the model is there.
    virtual runtime::Timer sweepLater(double delay) = 0;
    // When the last sweep started.
    virtual runtime::TimePoint lastSweepStart() const = 0;
    // An image capture of the listed items, if none runs and live icons are in use.
    virtual void refreshImages() = 0;
    // The model, held weakly by what may outlive it.
    virtual std::weak_ptr<TrackedModel> weakModel() = 0;

    // Standard output, only with "KESTRUNE_DEBUG" in the environment.
    virtual bool debugging() const = 0;
    // The items, the layout line only with a `layout`, and the listed count.
    virtual void printDebug(const std::vector<MenuBarItem>& shown,
                            const std::optional<MenuBarLayout::Snapshot>* layout) const = 0;
    // Which of the fresh items are drawn and which hidden.
    virtual void printRefresh(const std::vector<MenuBarItem>& fresh) const = 0;
};

class ItemTracking {
public:
    explicit ItemTracking(TrackedModel& model) : model_(model) {}
    virtual ~ItemTracking() = default;
    ItemTracking(const ItemTracking&) = delete;
    ItemTracking& operator=(const ItemTracking&) = delete;

    // What the path watches, and its refresh timer if it has one, from the model's
    // startWarming() on, right after the first sweep has started.
    virtual void start() = 0;
    // The model ends: no timer of the path fires any more.
    virtual void stopTimers() {}
    // The model ends: a refresh in the background stops at its next await.
    virtual void cancelRefresh() {}
    // The path's full look; the model runs one at a time.
    virtual runtime::Task<> sweep(bool force) = 0;
    // The cheap refresh: the items moved, and a sweep when they say one is due.
    virtual void refresh() = 0;
    // Whether a refresh in the background is in progress.
    virtual bool isRefreshing() const { return false; }
    // Accessibility was just granted: what the path learnt while it was not says nothing.
    virtual void trustGained() {}
    // The items a sweep has found so far, while it still asks slower applications (the same
    // progress all through one sweep).
    virtual void progress(const std::shared_ptr<ScanProgress>&) {}

protected:
    TrackedModel& model_;
};

}  // namespace kestrune
