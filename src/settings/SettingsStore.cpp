#include "settings/SettingsStore.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "base/Json.h"
#include "diag/Diag.h"
#include "platform/System.h"

namespace kestrune {

namespace {

Settings loadStoredSettings(platform::UserDefaults& defaults) {
    auto stored = defaults.object(kSettingsDefaultsKey);
    if (auto aside = defaults.takeSetAside()) {
        Diag::log([aside = *aside] {
            return "settings: the preferences file could not be read (" + aside.reason + "); it was moved to " +
                   aside.path + " and the defaults are used";
        });
    }
    if (!stored) return {};
    const base::Data* data = stored->asData();
    if (!data) return {};
    return decodeSettings(data->bytes).value_or(Settings{});
}

std::vector<Profile> loadStoredProfiles(platform::UserDefaults& defaults) {
    auto stored = defaults.object(kProfilesDefaultsKey);
    if (!stored) return {};
    const base::Data* data = stored->asData();
    if (!data) return {};
    return decodeProfiles(data->bytes);
}

// A member that is missing or null keeps the default; any other non-boolean fails the whole.
bool readMember(const nlohmann::json& object, const char* name, bool& field) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    field = it->get<bool>();
    return true;
}

// The reveal's duration: a whole number of seconds from 5 to 60, or 0 for never. Anything else
// keeps the default alone; the other members are read as they are.
void readHideAfter(const nlohmann::json& object, int& field) {
    auto it = object.find("hideAfterSeconds");
    if (it == object.end() || !it->is_number_integer()) return;
    auto n = it->get<std::int64_t>();
    if (n == kHideAfterNever || (n >= kHideAfterMin && n <= kHideAfterMax)) field = static_cast<int>(n);
}

}  // namespace

std::vector<std::uint8_t> encodeSettings(const Settings& settings) {
    nlohmann::ordered_json object;
    object["onlyHiddenItems"] = settings.onlyHiddenItems;
    object["liveIcons"] = settings.liveIcons;
    object["showLabels"] = settings.showLabels;
    object["hotkeyEnabled"] = settings.hotkeyEnabled;
    object["revealOnHover"] = settings.revealOnHover;
    object["hideAfterSeconds"] = settings.hideAfterSeconds;
    std::string text = object.dump();  // booleans and a small number: nothing to repair
    return {text.begin(), text.end()};
}

std::optional<Settings> decodeSettings(const std::vector<std::uint8_t>& bytes) {
    auto parsed = base::parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& json = *parsed;
    Settings settings;
    if (!readMember(json, "onlyHiddenItems", settings.onlyHiddenItems)) return std::nullopt;
    if (!readMember(json, "liveIcons", settings.liveIcons)) return std::nullopt;
    if (!readMember(json, "showLabels", settings.showLabels)) return std::nullopt;
    if (!readMember(json, "hotkeyEnabled", settings.hotkeyEnabled)) return std::nullopt;
    if (!readMember(json, "revealOnHover", settings.revealOnHover)) settings.revealOnHover = false;
    readHideAfter(json, settings.hideAfterSeconds);
    return settings;
}

// Holds the store as a process-wide value, on the defaults of the process it is made in;
// being nested, it may call the private constructor.
struct SettingsStore::Shared {
    SettingsStore store{platform::current().userDefaults()};
};

SettingsStore& SettingsStore::shared() { return runtime::Context::current()->local<Shared>().store; }

SettingsStore::SettingsStore(platform::UserDefaults& defaults)
    : settings(loadStoredSettings(defaults)), profiles(loadStoredProfiles(defaults)), defaults_(defaults) {
    // The stream hands over the current value first: that one was loaded, not assigned.
    saving_ = settings.stream().sink([this, loaded = true](const Settings& value) mutable {
        if (loaded) {
            loaded = false;
            return;
        }
        save(value);
    });
    savingProfiles_ = profiles.stream().sink([this, loaded = true](const std::vector<Profile>& value) mutable {
        if (std::exchange(loaded, false)) return;
        saveProfiles(value);
    });
}

void SettingsStore::saveProfiles(const std::vector<Profile>& value) {
    defaults_.set(kProfilesDefaultsKey, base::Data{encodeProfiles(value)});
    if (auto saved = defaults_.synchronize(); !saved)
        Diag::log([why = saved.error()] { return "settings: the profiles could not be saved (" + why + "); they hold until quit"; });
}

// A save that does not reach the disk (a read-only Preferences folder) keeps the value for this
// run only; the log says so, once per save, and the user is not interrupted.
void SettingsStore::save(const Settings& value) {
    defaults_.set(kSettingsDefaultsKey, base::Data{encodeSettings(value)});
    if (auto saved = defaults_.synchronize(); !saved)
        Diag::log([why = saved.error()] { return "settings: could not be saved (" + why + "); they hold until quit"; });
}

}  // namespace kestrune
