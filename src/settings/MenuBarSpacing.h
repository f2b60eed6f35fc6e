// The space between menu bar items and their selection padding: the system's own global
// defaults for every application's status items, which each application reads when it
// launches. Kestrune writes them, removes them for "Default", and keeps the list of the
// applications with items that still show the values they launched with, so that it can
// relaunch them. Main thread.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "arrange/ArrangeModel.h"
#include "platform/System.h"
#include "runtime/Observable.h"
#include "runtime/Task.h"

namespace kestrune {

// The system's keys in the global domain of this host, in points.
inline constexpr const char* kItemSpacingKey = "NSStatusItemSpacing";
inline constexpr const char* kItemPaddingKey = "NSStatusItemSelectionPadding";
// What the steppers offer, and where they start from while a key is absent: the values the
// menu bar uses without them.
inline constexpr int kMaxItemSpacing = 24;
inline constexpr int kMaxItemPadding = 16;
inline constexpr int kUsualItemSpacing = 8;
inline constexpr int kUsualItemPadding = 4;

// The two values as the global defaults hold them; nothing for a key that is absent.
struct ItemSpacing {
    std::optional<int> spacing;
    std::optional<int> padding;
    bool isDefault() const { return !spacing && !padding; }
    bool operator==(const ItemSpacing&) const = default;
};

// An application whose items were laid out with other values than the ones stored now.
struct StaleApplication {
    platform::pid_t pid = 0;
    std::string name;
    std::string bundlePath;
    bool operator==(const StaleApplication&) const = default;
};

class MenuBarSpacing {
    // Before the observable fields, which read it when they are made.
    platform::System& system_;

public:
    // `system` is the process's, and outlives this object.
    explicit MenuBarSpacing(platform::System& system) : system_(system) {}
    MenuBarSpacing(const MenuBarSpacing&) = delete;
    MenuBarSpacing& operator=(const MenuBarSpacing&) = delete;

    // The values stored now; default where there is no global domain or a key holds no
    // whole number from 0 to its maximum.
    static ItemSpacing read(platform::System& system);
    // Whether there is a global domain to write to.
    bool canWrite() const { return system_.globalDefaults() != nullptr; }

    // Fires before any observable field changes.
    runtime::ChangeSignal objectWillChange;
    runtime::Observable<ItemSpacing> current{read(system_), &objectWillChange};
    // In the order the menu bar shows their items, right to left.
    runtime::Observable<std::vector<StaleApplication>> stale{{}, &objectWillChange};
    runtime::Observable<bool> isRelaunching{false, &objectWillChange};

    // Stores `value` (absent keys removed) when it differs from what is stored, then reads the
    // menu bar with `arrange`: the applications that own items there join the stale ones.
    // Nothing where there is no global domain.
    runtime::Task<> change(ItemSpacing value, std::shared_ptr<ArrangeModel> arrange);
    // The applications whose items the menu bar shows as `arrange` last read it, right to
    // left, once each: neither Kestrune nor the system's own processes.
    static std::vector<StaleApplication> itemOwners(platform::System& system, const ArrangeModel& arrange);
    // Drops applications that have quit since (a relaunched one is a new process).
    void forgetEnded();
    // Asks each stale application to quit, waits for it to end, and opens it again; one that
    // cannot be asked, or does not end in time, stays listed. Returns when every one is done.
    runtime::Task<> relaunchStale();

private:
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace kestrune
