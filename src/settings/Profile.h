// A profile: an arrangement of the menu bar kept under a name (the order of the items the user
// may move, Kestrune's own section separators among them), and the kind of main display it is
// applied on by itself, if any. Profiles are stored as one JSON list in the user defaults.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The user-defaults key of the stored profiles; the suffix is the format's version.
inline constexpr const char* kProfilesDefaultsKey = "Kestrune.profiles.v1";

// The kinds of main display a profile can be tied to.
enum class DisplayKind {
    builtIn,   // the built-in display, with a camera notch
    external,  // an external display, without one
};

// A menu bar item as a profile knows it across launches: the application's bundle identifier
// (or its name, for one without), and the item's name as the order editor shows it.
struct ProfileItem {
    std::string app;
    std::string name;
    bool operator==(const ProfileItem&) const = default;
};

struct Profile {
    std::string name;
    std::optional<DisplayKind> display;
    std::vector<ProfileItem> order;  // left to right
    bool operator==(const Profile&) const = default;
};

// The stored form: {"profiles":[{"name":"Desk","display":"external","order":[{"app":…,"name":…}]}]},
// "display" null or absent for a profile tied to no display.
std::vector<std::uint8_t> encodeProfiles(const std::vector<Profile>& profiles);
// Reads the stored form. A profile that is malformed (no name, a name used before, an unknown
// display, an order that is not a list of items) is left out and the others are kept; a value
// that is not such an object at all reads as no profiles.
std::vector<Profile> decodeProfiles(const std::vector<std::uint8_t>& bytes);

// The names of the display kinds, as stored and as the dumps write them.
const char* displayKindName(DisplayKind kind);

}  // namespace kestrune
