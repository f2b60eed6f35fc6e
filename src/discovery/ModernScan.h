// The modern path's scan (version 27 and above): every application's extras menu bar elements,
// placed by the menu bar agent's layout. It keeps the elements of its last full scan, so that
// the quick refresh moves them between full scans without asking any application, and so that
// the items of an application that did not answer in time stay while its process lives. One
// per scanner; its cache is guarded by a lock held only while the cache is read or written,
// never during a call to another process, so a refresh may run alongside a full scan.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "discovery/ItemScanner.h"
#include "discovery/MenuBarLayout.h"
#include "discovery/PathScan.h"
#include "runtime/Time.h"

namespace kestrune {

class MenuBarPath;

class ModernScan final : public PathScan {
public:
    // `path`: the modern path, which reads the agent's layout; held, with its system, also by
    // a layout read that ends after the scan is gone.
    explicit ModernScan(std::shared_ptr<const MenuBarPath> path) : path_(std::move(path)) {}

    // All applications asked, placed by the agent's layout and cached.
    std::vector<MenuBarItem> scan(ItemScanner& scanner) override;
    // The cached elements moved where they say they are now.
    std::vector<MenuBarItem> refresh(ItemScanner& scanner) override;
    std::optional<MenuBarLayout::Snapshot> latestSnapshot() override;
    bool takeInvalidation() override;

private:
    // The items so far: the elements heard, with the cached ones of the applications not heard
    // from kept while their process lives.
    class Progress;
    std::shared_ptr<const std::vector<OwnedElement>> cached();
    // The agent's layout for a full scan, waited for no longer than an application's budget:
    // a slower read leaves the scan with `lastKnown`, and when it ends it is kept for the next
    // scan, which the scanner's late-answer hook is told may come.
    std::optional<MenuBarLayout::Snapshot> snapshotWithin(ItemScanner& scanner,
                                                          std::optional<MenuBarLayout::Snapshot> lastKnown);

    // A layout read that took longer than its budget; shared with the read, which may end
    // after the scan is gone.
    struct LateLayout {
        std::mutex lock;
        bool reading = false;
        // After a late read the agent is not asked again for a while: the last layout stands.
        std::optional<runtime::TimePoint> slowUntil;
        std::optional<std::pair<std::optional<MenuBarLayout::Snapshot>, runtime::TimePoint>> arrived;
    };

    std::shared_ptr<const MenuBarPath> path_;
    // Replaced whole when it changes: what a progress took stays as it was.
    std::shared_ptr<const std::vector<OwnedElement>> cache_ = std::make_shared<const std::vector<OwnedElement>>();
    std::optional<MenuBarLayout::Snapshot> snapshot_;
    bool invalidated_ = false;
    std::mutex lock_;
    std::shared_ptr<LateLayout> lateLayout_ = std::make_shared<LateLayout>();
};

// The pure steps of the modern scan, open to tests.
namespace scanning {

// The owner's pid shifted left by 8, the ordinal clamped to 0…255 in the low bits.
std::uint32_t itemKey(const ItemOwner& owner);

// Where each element is drawn, by item key: matched in the snapshot, or without one, the
// element's own frame when it lies in the menu bar strip (`statusBarThickness` tall).
std::map<std::uint32_t, MenuBarLayout::Host> hosts(const std::vector<OwnedElement>& elements,
                                                   const std::optional<MenuBarLayout::Snapshot>& snapshot,
                                                   double statusBarThickness);

// Drawn elements left to right by their host, then the rest by application name, pid, ordinal.
std::vector<OwnedElement> orderModern(const std::vector<OwnedElement>& elements,
                                      const std::map<std::uint32_t, MenuBarLayout::Host>& hosts);

// The items of ordered elements, framed by their hosts.
std::vector<MenuBarItem> modernItems(const std::vector<OwnedElement>& ordered,
                                     const std::map<std::uint32_t, MenuBarLayout::Host>& hosts);

}  // namespace scanning

}  // namespace kestrune
