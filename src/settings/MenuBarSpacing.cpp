/*
 * Reads and writes the two global defaults for menu bar item spacing and tracks which running
 * applications still show older values. change stores the values, has the arrangement read the
 * menu bar again and adds the item owners it finds to the stale list. forgetEnded takes out those
 * whose process is gone, and relaunchStale quits and reopens the listed ones one after the other.
 * Both tasks suspend, so they hold a weak pointer to life_ and stop once this object has been
 * destroyed.
 */
#include "settings/MenuBarSpacing.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/Unicode.h"
#include "diag/Diag.h"
#include "platform/System.h"
#include "runtime/Time.h"

namespace kestrune {

namespace {

// How long an application asked to quit is given to end before it is left as it is.
constexpr double kQuitTimeoutSeconds = 5;
// Polled at this interval, an application gets about fifty checks before it is given up.
constexpr double kQuitPollSeconds = 0.1;

// Takes 8 and 8.0 alike but treats 8.5, -1 or a number above the maximum as absent. The range is
// checked before the cast, which is undefined for a floating-point number that an int cannot hold.
std::optional<int> readKey(platform::UserDefaults& defaults, const char* key, int max) {
    auto value = defaults.object(key);
    if (!value) return std::nullopt;
    auto number = value->asNumber();
    if (!number || !std::isfinite(*number) || *number < 0 || *number > max || std::floor(*number) != *number)
        return std::nullopt;
    return static_cast<int>(*number);
}

void writeKey(platform::UserDefaults& defaults, const char* key, std::optional<int> value) {
    if (value) defaults.set(key, base::Value(static_cast<std::int64_t>(*value)));
    else defaults.remove(key);
}

bool isSystemOwn(const std::string& bundleID) { return base::startsWith(bundleID, "com.apple."); }

}  // namespace

std::vector<StaleApplication> MenuBarSpacing::itemOwners(platform::System& system, const ArrangeModel& arrange) {
    std::map<platform::pid_t, platform::RunningApplication> running;
    for (auto& app : system.workspace().runningApplications()) running.emplace(app.pid, app);
    std::vector<StaleApplication> out;
    const auto& rows = arrange.entries.get();
    // Walked backwards to get the order from right to left; an application with several items is
    // listed at the place of its rightmost one.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        auto owner = arrange.owners.find(it->id);
        if (owner == arrange.owners.end() || it->kind != ArrangeEntry::Kind::item) continue;
        const ItemOwner& o = owner->second;
        if (o.pid == system.processIdentifier() || isSystemOwn(o.bundleID.value_or(""))) continue;
        auto app = running.find(o.pid);
        // Without a bundle path the application could not be opened again, so it is not listed for
        // relaunching.
        if (app == running.end() || !app->second.bundlePath) continue;
        if (std::any_of(out.begin(), out.end(), [&](const StaleApplication& s) { return s.pid == o.pid; })) continue;
        out.push_back({o.pid, app->second.localizedName.value_or(o.name), *app->second.bundlePath});
    }
    return out;
}

ItemSpacing MenuBarSpacing::read(platform::System& system) {
    auto* defaults = system.globalDefaults();
    if (!defaults) return {};
    return {readKey(*defaults, kItemSpacingKey, kMaxItemSpacing), readKey(*defaults, kItemPaddingKey, kMaxItemPadding)};
}

runtime::Task<> MenuBarSpacing::change(ItemSpacing value, std::shared_ptr<ArrangeModel> arrange) {
    auto* defaults = system_.globalDefaults();
    if (!defaults) co_return;
    // Clamped before the comparison: a request for 30 becomes 24, and nothing is written if 24 is
    // already current and the padding is the same.
    if (value.spacing) value.spacing = std::clamp(*value.spacing, 0, kMaxItemSpacing);
    if (value.padding) value.padding = std::clamp(*value.padding, 0, kMaxItemPadding);
    if (value == current.get()) co_return;
    writeKey(*defaults, kItemSpacingKey, value.spacing);
    writeKey(*defaults, kItemPaddingKey, value.padding);
    if (auto saved = defaults->synchronize(); !saved)
        Diag::log([why = saved.error()] { return "spacing: the global defaults could not be written (" + why + ")"; });
    current = value;
    // Every application showing items now launched with other values.
    std::weak_ptr<int> life = life_;
    co_await arrange->reload();
    // The object may have been destroyed during the reload, so no member may be touched before
    // this check.
    if (life.expired()) co_return;
    auto list = stale.get();
    for (const auto& app : itemOwners(system_, *arrange))
        if (std::none_of(list.begin(), list.end(), [&](const StaleApplication& s) { return s.pid == app.pid; }))
            list.push_back(app);
    stale = std::move(list);
    forgetEnded();
}

void MenuBarSpacing::forgetEnded() {
    auto& workspace = system_.workspace();
    auto list = stale.get();
    auto ended = std::remove_if(list.begin(), list.end(), [&](const StaleApplication& s) { return workspace.signalZero(s.pid) != 0; });
    // Returning here avoids an assignment, and so a change notice, when no application has quit.
    if (ended == list.end()) return;
    list.erase(ended, list.end());
    stale = std::move(list);
}

runtime::Task<> MenuBarSpacing::relaunchStale() {
    // The flag is set before the first wait, so a second call during a run finds it and returns.
    if (isRelaunching || stale->empty()) co_return;
    std::weak_ptr<int> life = life_;
    isRelaunching = true;
    // A copy, since change or forgetEnded may replace the list during the waits below.
    const auto apps = stale.get();
    for (const auto& app : apps) {
        auto& workspace = system_.workspace();
        if (!workspace.terminate(app.pid)) {
            Diag::log([name = app.name] { return "spacing: " + name + " cannot be asked to quit; it keeps its spacing"; });
            continue;
        }
        bool ended = false;
        for (double waited = 0; waited < kQuitTimeoutSeconds && !ended; waited += kQuitPollSeconds) {
            co_await runtime::sleepFor(runtime::seconds(kQuitPollSeconds));
            if (life.expired()) co_return;
            ended = system_.workspace().signalZero(app.pid) != 0;
        }
        if (!ended) {
            Diag::log([name = app.name] { return "spacing: " + name + " did not quit in time; it keeps its spacing"; });
            continue;
        }
        // The callback captures the name and not this object, which may be gone when the answer
        // comes.
        system_.workspace().openApplication(app.bundlePath, false, [name = app.name](base::Expected<void> opened) {
            if (!opened) Diag::log([name, why = opened.error()] { return "spacing: " + name + " could not be opened again (" + why + ")"; });
        });
        Diag::log([name = app.name] { return "spacing: relaunched " + name; });
    }
    forgetEnded();
    isRelaunching = false;
}

}  // namespace kestrune
