/*
 * Turns the list of profiles into JSON bytes and back. Decoding checks each entry on its own and
 * skips the ones it cannot use, so one bad profile does not cost the others. The keys and display
 * names are shared by both directions and have to stay the same, or profiles stored earlier are no
 * longer read.
 */
#include "settings/Profile.h"

#include <nlohmann/json.hpp>
#include <set>

#include "base/Json.h"

namespace kestrune {

namespace {

// Counted in bytes: the 40 characters the Layout tab allows take at most 160 in UTF-8, so typed
// names fit.
constexpr std::size_t kMaxNameBytes = 200;

std::optional<ProfileItem> readItem(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto app = j.find("app"), name = j.find("name");
    if (app == j.end() || name == j.end() || !app->is_string() || !name->is_string()) return std::nullopt;
    return ProfileItem{app->get<std::string>(), name->get<std::string>()};
}

std::optional<Profile> readProfile(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    Profile p;
    auto name = j.find("name");
    if (name == j.end() || !name->is_string()) return std::nullopt;
    p.name = name->get<std::string>();
    if (p.name.empty() || p.name.size() > kMaxNameBytes) return std::nullopt;
    // Missing and null both mean any display. An unknown kind rejects the profile, as reading it
    // as any display would change what it is tied to.
    if (auto display = j.find("display"); display != j.end() && !display->is_null()) {
        if (*display == displayKindName(DisplayKind::builtIn)) p.display = DisplayKind::builtIn;
        else if (*display == displayKindName(DisplayKind::external)) p.display = DisplayKind::external;
        else return std::nullopt;
    }
    auto order = j.find("order");
    if (order == j.end() || !order->is_array()) return std::nullopt;
    for (const auto& entry : *order) {
        auto item = readItem(entry);
        // One unreadable item rejects the whole profile, rather than leaving a gap in its order.
        if (!item) return std::nullopt;
        p.order.push_back(std::move(*item));
    }
    return p;
}

}  // namespace

const char* displayKindName(DisplayKind kind) { return kind == DisplayKind::builtIn ? "builtIn" : "external"; }

std::vector<std::uint8_t> encodeProfiles(const std::vector<Profile>& profiles) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& p : profiles) {
        nlohmann::ordered_json order = nlohmann::ordered_json::array();
        for (const auto& item : p.order) order.push_back({{"app", item.app}, {"name", item.name}});
        nlohmann::ordered_json entry;
        entry["name"] = p.name;
        // The default-constructed JSON value is null, which readProfile takes as any display.
        entry["display"] = p.display ? nlohmann::ordered_json(displayKindName(*p.display)) : nlohmann::ordered_json();
        entry["order"] = std::move(order);
        list.push_back(std::move(entry));
    }
    nlohmann::ordered_json object;
    object["profiles"] = std::move(list);
    // Names come from the user and from other applications: invalid UTF-8 is replaced, not thrown.
    std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return {text.begin(), text.end()};
}

std::vector<Profile> decodeProfiles(const std::vector<std::uint8_t>& bytes) {
    auto parsed = base::parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Bytes that do not parse, or hold something other than an object, give an empty list and no
    // error.
    if (!parsed || !parsed->is_object()) return {};
    auto list = parsed->find("profiles");
    if (list == parsed->end() || !list->is_array()) return {};
    std::vector<Profile> out;
    std::set<std::string> names;
    for (const auto& entry : *list) {
        auto p = readProfile(entry);
        // The first usable profile of a name wins. An entry that cannot be read does not claim its
        // name, so a later valid one with the same name is kept.
        if (!p || !names.insert(p->name).second) continue;
        out.push_back(std::move(*p));
    }
    return out;
}

}  // namespace kestrune
