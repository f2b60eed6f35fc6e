// The one store of the user's settings: the current record as an observable property, loaded
// from the user defaults when the store is made and written back as JSON at every assignment.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "overflow/OverflowPreferences.h"
#include "platform/Services.h"
#include "runtime/Observable.h"
#include "settings/Profile.h"
#include "settings/Settings.h"

namespace kestrune {

// The user-defaults key of the stored record; the suffix is the format's version.
inline constexpr const char* kSettingsDefaultsKey = "Kestrune.settings.v1";

// The stored form: a JSON object with the members in field order, no spacing.
std::vector<std::uint8_t> encodeSettings(const Settings& settings);
// Reads the stored form: the top level must be an object, each of the four switches present
// must be a boolean (null takes the default); other members are ignored. Nothing otherwise.
// `revealOnHover` that is not a boolean and `hideAfterSeconds` that is not 0 or a whole 5 to
// 60 keep their defaults alone.
std::optional<Settings> decodeSettings(const std::vector<std::uint8_t>& bytes);

class SettingsStore : public OverflowPreferences {
public:
    // The process's one store, made on first use. Main thread.
    static SettingsStore& shared();

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Observers hear before every change. Every assignment, also of an equal value, is saved
    // to the user defaults after the change.
    runtime::Observable<Settings> settings;
    // The saved arrangements, in the order they were first saved; kept under their own key, so
    // that a profile that cannot be read costs neither the others nor the switches. Every
    // assignment is saved.
    runtime::Observable<std::vector<Profile>> profiles;

    // OverflowPreferences: the current record's switches.
    bool onlyHiddenItems() const override { return settings->onlyHiddenItems; }
    bool liveIcons() const override { return settings->liveIcons; }

private:
    struct Shared;
    // On the user defaults of the process it is made in, which outlive it.
    explicit SettingsStore(platform::UserDefaults& defaults);
    void save(const Settings& value);
    void saveProfiles(const std::vector<Profile>& value);

    platform::UserDefaults& defaults_;
    runtime::Subscription saving_;
    runtime::Subscription savingProfiles_;
};

}  // namespace kestrune
