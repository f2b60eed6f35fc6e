/*
 * Records the menu bar's order as named profiles in the settings store, and drags the bar back
 * into a chosen one. Saving and applying both have the shared arrange model read the menu bar
 * again, then turn its rows into keys that still hold after a relaunch. Applying works out the
 * wanted rows from those keys, hands them to the model as its desired order and lets the model do
 * the dragging. The isApplying flag stays up during that run, which is how the constructor's
 * subscription tells it from a run started elsewhere.
 */
#include "settings/Profiles.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "arrange/ArrangePlanning.h"
#include "base/Value.h"
#include "diag/Diag.h"
#include "platform/System.h"

namespace kestrune {

namespace {

bool isBlank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// Strips spaces and tabs at both ends, so "  Desk " becomes "Desk"; a string of nothing else gives
// an empty one.
std::string trimmed(const std::string& s) {
    auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A profile keeps the items the user may move and the section separators among them, so that
// the sections come back with the order.
bool isArranged(const ArrangeEntry& row) {
    return row.kind == ArrangeEntry::Kind::item || row.kind == ArrangeEntry::Kind::hiddenSeparator ||
           row.kind == ArrangeEntry::Kind::alwaysHiddenSeparator;
}

// The same application and name may stand twice in the menu bar: the second of them is the
// second one the profile names so.
using NumberedKey = std::tuple<std::string, std::string, int>;
// The count before the increment becomes the third part: two items (a, X) get (a, X, 0) and (a, X,
// 1), so keys are distinct within one list.
std::vector<NumberedKey> numbered(const std::vector<ProfileItem>& items) {
    std::map<std::pair<std::string, std::string>, int> seen;
    std::vector<NumberedKey> out;
    for (const auto& item : items) out.emplace_back(item.app, item.name, seen[{item.app, item.name}]++);
    return out;
}

}  // namespace

Profiles::Profiles(platform::System& system, SettingsStore& store, std::shared_ptr<ArrangeModel> arrange)
    : system_(system), store_(store), arrange_(std::move(arrange)) {
    // A run that is not a profile's (an Apply or Undo in the editor) leaves the profile behind.
    runs_ = arrange_->isBusy.stream().sink([this](bool busy) {
        // apply() raises isApplying before it touches the model, so its own run does not clear the
        // name here.
        if (busy && !isApplying.get() && active.get()) active = std::nullopt;
    });
}

std::optional<Profile> Profiles::find(const std::string& name) const {
    for (const auto& p : store_.profiles.get())
        if (p.name == name) return p;
    return std::nullopt;
}

// Takes the lowest free number: with "Profile 1" and "Profile 3" stored, the result is "Profile
// 2".
std::string Profiles::nextName() const {
    for (int n = 1;; ++n) {
        std::string name = "Profile " + std::to_string(n);
        if (!find(name)) return name;
    }
}

ProfileItem Profiles::keyOf(const ArrangeEntry& row) const {
    // Rows of the other kinds, the section separators among them, are keyed by this application's
    // own identifier and need no owner lookup.
    if (row.kind != ArrangeEntry::Kind::item && row.kind != ArrangeEntry::Kind::fixed) {
        auto id = system_.mainBundle().infoDictionaryValue("CFBundleIdentifier");
        const std::string* s = id ? id->asString() : nullptr;
        return {s ? *s : std::string("Kestrune"), row.name};
    }
    auto owner = arrange_->owners.find(row.id);
    if (owner == arrange_->owners.end()) return {std::string(), row.name};
    return {owner->second.bundleID.value_or(owner->second.name), row.name};
}

runtime::Task<> Profiles::saveCurrent() {
    std::weak_ptr<int> life = life_;
    auto model = arrange_;
    // The name is settled before the wait, so typing during the reload does not change what is
    // saved.
    std::string name = isBlank(draftName.get()) ? nextName() : trimmed(draftName.get());
    co_await model->reload();
    // This object may be gone once the reload ends, so no member may be touched before this check.
    if (life.expired()) co_return;
    Profile saved{name, std::nullopt, {}};
    for (const auto& row : model->entries.get())
        if (isArranged(row)) saved.order.push_back(keyOf(row));
    auto list = store_.profiles.get();
    auto same = std::find_if(list.begin(), list.end(), [&](const Profile& p) { return p.name == name; });
    if (same != list.end()) {
        saved.display = same->display;
        *same = std::move(saved);
    } else {
        list.push_back(std::move(saved));
    }
    store_.profiles = std::move(list);
    draftName = std::string();
    Diag::log([name] { return "profiles: saved " + name; });
}

void Profiles::remove(const std::string& name) {
    auto list = store_.profiles.get();
    if (std::erase_if(list, [&](const Profile& p) { return p.name == name; }) == 0) return;
    store_.profiles = std::move(list);
    if (active.get() == name) active = std::nullopt;
}

void Profiles::tie(const std::string& name, std::optional<DisplayKind> display) {
    auto list = store_.profiles.get();
    for (auto& p : list)
        if (p.name == name) p.display = display;
    store_.profiles = std::move(list);
}

// `keys` must run parallel to `rows`. With the order A, B, C and the rows C, X, A, B, where X is
// unknown, the known rows hold slots 0, 2 and 3; sorted by rank they fill those slots as A, B, C,
// giving A, X, B, C.
std::vector<ArrangeEntry> Profiles::arranged(const Profile& profile, const std::vector<ArrangeEntry>& rows,
                                             const std::vector<ProfileItem>& keys) {
    std::map<NumberedKey, std::size_t> rank;
    auto wanted = numbered(profile.order);
    for (std::size_t i = 0; i < wanted.size(); ++i) rank.emplace(wanted[i], i);
    std::vector<ProfileItem> arrangedKeys;
    std::vector<std::size_t> arrangedRows;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (isArranged(rows[i])) {
            arrangedRows.push_back(i);
            arrangedKeys.push_back(keys[i]);
        }
    auto have = numbered(arrangedKeys);
    std::vector<std::size_t> slots;
    std::vector<std::pair<std::size_t, ArrangeEntry>> known;  // rank, row
    for (std::size_t k = 0; k < have.size(); ++k)
        if (auto r = rank.find(have[k]); r != rank.end()) {
            slots.push_back(arrangedRows[k]);
            known.emplace_back(r->second, rows[arrangedRows[k]]);
        }
    std::stable_sort(known.begin(), known.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto out = rows;
    for (std::size_t k = 0; k < slots.size(); ++k) out[slots[k]] = known[k].second;
    return out;
}

runtime::Task<> Profiles::apply(std::string name, bool alertOnFailure) {
    auto model = arrange_;
    if (isApplying || model->isBusy) co_return;
    auto profile = find(name);
    if (!profile) co_return;
    std::weak_ptr<int> life = life_;
    isApplying = true;
    co_await model->reload();
    if (life.expired()) co_return;
    std::vector<ProfileItem> keys;
    for (const auto& row : model->entries.get()) keys.push_back(keyOf(row));
    auto wanted = arranged(*profile, model->entries.get(), keys);
    Diag::log([name] { return "profiles: applying " + name; });
    bool applied = true;
    // A menu bar already in the wanted order needs no drags and counts as applied.
    if (ArrangePlanning::isDirty(wanted, model->entries.get())) {
        model->desired = std::move(wanted);
        co_await model->apply();
        if (life.expired()) co_return;
        applied = !model->lastError.get();
    }
    if (applied) active = name;
    isApplying = false;
    if (!applied && alertOnFailure) {
        platform::Alert alert;
        alert.style = platform::AlertStyle::warning;
        alert.messageText = "The profile \u201C" + name + "\u201D could not be applied";
        alert.informativeText = model->lastError.get().value_or("");
        alert.buttons = {"OK"};
        system_.application().runModal(alert);
    }
}

runtime::Task<> Profiles::applyFor(DisplayKind kind) {
    for (const auto& p : store_.profiles.get())
        if (p.display == kind) {
            // The name is copied into apply()'s parameter and the loop ends here, so a list
            // replaced during the wait is not read again.
            co_await apply(p.name);
            co_return;
        }
}

}  // namespace kestrune
