#include "settings/MenuBarSpacing.h"

#include <algorithm>
#include <cmath>

#include "diag/Diag.h"
#include "platform/System.h"
#include "runtime/Time.h"

namespace kestrune {

namespace {

// How long an application asked to quit is given to end before it is left as it is.
constexpr double kQuitTimeoutSeconds = 5;
constexpr double kQuitPollSeconds = 0.1;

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

}  // namespace

ItemSpacing MenuBarSpacing::read() {
    auto* defaults = platform::current().globalDefaults();
    if (!defaults) return {};
    return {readKey(*defaults, kItemSpacingKey, kMaxItemSpacing), readKey(*defaults, kItemPaddingKey, kMaxItemPadding)};
}

bool MenuBarSpacing::change(ItemSpacing value, const std::vector<StaleApplication>& itemOwners) {
    auto* defaults = platform::current().globalDefaults();
    if (!defaults) return false;
    if (value.spacing) value.spacing = std::clamp(*value.spacing, 0, kMaxItemSpacing);
    if (value.padding) value.padding = std::clamp(*value.padding, 0, kMaxItemPadding);
    if (value == current.get()) return true;
    writeKey(*defaults, kItemSpacingKey, value.spacing);
    writeKey(*defaults, kItemPaddingKey, value.padding);
    if (auto saved = defaults->synchronize(); !saved)
        Diag::log([why = saved.error()] { return "spacing: the global defaults could not be written (" + why + ")"; });
    current = value;
    auto list = stale.get();
    for (const auto& app : itemOwners)
        if (std::none_of(list.begin(), list.end(), [&](const StaleApplication& s) { return s.pid == app.pid; }))
            list.push_back(app);
    stale = std::move(list);
    forgetEnded();
    return true;
}

void MenuBarSpacing::forgetEnded() {
    auto& workspace = platform::current().workspace();
    auto list = stale.get();
    auto ended = std::remove_if(list.begin(), list.end(), [&](const StaleApplication& s) { return workspace.signalZero(s.pid) != 0; });
    if (ended == list.end()) return;
    list.erase(ended, list.end());
    stale = std::move(list);
}

runtime::Task<> MenuBarSpacing::relaunchStale() {
    if (isRelaunching || stale->empty()) co_return;
    std::weak_ptr<int> life = life_;
    isRelaunching = true;
    const auto apps = stale.get();
    for (const auto& app : apps) {
        auto& workspace = platform::current().workspace();
        if (!workspace.terminate(app.pid)) {
            Diag::log([name = app.name] { return "spacing: " + name + " cannot be asked to quit; it keeps its spacing"; });
            continue;
        }
        bool ended = false;
        for (double waited = 0; waited < kQuitTimeoutSeconds && !ended; waited += kQuitPollSeconds) {
            co_await runtime::sleepFor(runtime::seconds(kQuitPollSeconds));
            if (life.expired()) co_return;
            ended = platform::current().workspace().signalZero(app.pid) != 0;
        }
        if (!ended) {
            Diag::log([name = app.name] { return "spacing: " + name + " did not quit in time; it keeps its spacing"; });
            continue;
        }
        platform::current().workspace().openApplication(app.bundlePath, false, [name = app.name](base::Expected<void> opened) {
            if (!opened) Diag::log([name, why = opened.error()] { return "spacing: " + name + " could not be opened again (" + why + ")"; });
        });
        Diag::log([name = app.name] { return "spacing: relaunched " + name; });
    }
    forgetEnded();
    isRelaunching = false;
}

}  // namespace kestrune
