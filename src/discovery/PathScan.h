// What a scanner does on its path: the full scan, the quick look, and whatever the path keeps
// from one scan to the next (the modern path's elements and layout). The path makes one for
// each scanner (MenuBarPath::scanning), so two scanners share nothing. Called off the main
// thread, with the scanner's shared passes at hand; full scans run one at a time, and a
// quick look may run alongside one.
#pragma once
#include <optional>
#include <vector>

#include "discovery/MenuBarItem.h"
#include "discovery/MenuBarLayout.h"

namespace kestrune {

class ItemScanner;

class PathScan {
public:
    virtual ~PathScan() = default;

    // Every item with its owner where one answers.
    virtual std::vector<MenuBarItem> scan(ItemScanner& scanner) = 0;
    // The quick look: the status windows (classic), or the cached elements moved (modern).
    virtual std::vector<MenuBarItem> refresh(ItemScanner& scanner) = 0;
    // The menu bar agent's layout used by the last scan or refresh; nothing where the path
    // reads none.
    virtual std::optional<MenuBarLayout::Snapshot> latestSnapshot() { return std::nullopt; }
    // Whether a refresh found a known item gone since the last call.
    virtual bool takeInvalidation() { return false; }
};

}  // namespace kestrune
