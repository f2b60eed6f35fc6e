/*
 * Checks how settings and profiles travel between the stored user defaults and SettingsStore, in
 * both directions. A test that needs a store creates a StubProcess first, puts any stored value
 * straight into its defaults map, and only then calls SettingsStore::shared(), because what counts
 * is what the store finds when it loads. Loading must not write, whereas an assignment to the
 * store's settings must notify and then save the whole object. The encode and decode functions are
 * also called directly, to fix the exact JSON text and to show that values survive a round trip.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/StubSystem.h"
#include "settings/SettingsStore.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// These two helpers are inverses that copy byte for byte, with no terminator and no change of
// encoding. The braces pick the iterator-pair constructor, since an iterator cannot become an
// element of either container.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The exact text expected for a default Settings. It fixes the default values, the member order
// and the absence of spaces, so a new field or a changed default has to be reflected here.
const std::string kDefaultsStored =
    R"({"onlyHiddenItems":false,"liveIcons":true,"showLabels":true,"hotkeyEnabled":true,"revealOnHover":false,"hideAfterSeconds":15})";

// Gives the stored JSON as text, or a marker when the key is absent or holds something other than
// data. The marker makes a comparison fail with a readable message instead of dereferencing an
// empty value.
std::string storedText(MemoryDefaults& defaults) {
    auto value = defaults.object(kSettingsDefaultsKey);
    if (!value || !value->asData()) return "<no data>";
    return text(value->asData()->bytes);
}

}  // namespace

TEST(SettingsStore, LoadsWhatIsStoredOrTheDefaults) {
    Settings defaults;
    Settings liveIconsOff;
    liveIconsOff.liveIcons = false;
    // The four values fill onlyHiddenItems, liveIcons, showLabels and hotkeyEnabled in that order,
    // each the opposite of its default. The hover and hide-after fields are not given and keep
    // their defaults of false and 15.
    Settings allFlipped{true, false, false, false};
    Settings hoverNever = liveIconsOff;
    hoverNever.revealOnHover = true;
    // Zero is a value of its own, for never hiding, and is accepted although it lies below the
    // smallest delay: 4 is refused further down.
    hoverNever.hideAfterSeconds = 0;

    struct Case { const char* what; std::optional<base::Value> stored; Settings loaded; };
    // Many rows turn liveIcons off because that differs from the default, so the result tells
    // whether the object was read at all. A wrong type in one of the first four switches discards
    // the whole object: "yes" for onlyHiddenItems also loses the valid liveIcons beside it, and
    // the row expects plain defaults. A null counts as not given and costs only its own member.
    const Case cases[] = {
        {"nothing stored",                std::nullopt,                                       defaults},
        {"one member given",              base::Data{bytes(R"({"liveIcons":false})")},         liveIconsOff},
        {"all four flipped",              base::Data{bytes(R"({"onlyHiddenItems":true,"liveIcons":false,"showLabels":false,"hotkeyEnabled":false})")}, allFlipped},
        {"members in another order",      base::Data{bytes(R"({"hotkeyEnabled":false,"showLabels":false,"liveIcons":false,"onlyHiddenItems":true})")}, allFlipped},
        {"a string where a boolean goes", base::Data{bytes(R"({"onlyHiddenItems":"yes","liveIcons":false})")}, defaults},
        {"a number where a boolean goes", base::Data{bytes(R"({"showLabels":0})")},            defaults},
        {"null members take defaults",    base::Data{bytes(R"({"onlyHiddenItems":null,"liveIcons":false,"showLabels":null})")}, liveIconsOff},
        {"other members are ignored",     base::Data{bytes(R"({"liveIcons":false,"theme":"dark","v":[1,2]})")}, liveIconsOff},
        {"an empty object",               base::Data{bytes("{}")},                             defaults},
        {"not JSON",                      base::Data{bytes("liveIcons=false")},                defaults},
        {"JSON cut short",                base::Data{bytes(R"({"liveIcons":false)")},          defaults},
        {"an array at the top",           base::Data{bytes(R"([{"liveIcons":false}])")},       defaults},
        {"deeply nested input",           base::Data{bytes(std::string(100000, '[') + std::string(100000, ']'))}, defaults},
        {"stored as a string, not data",  base::Value(R"({"liveIcons":false})"),               defaults},
        {"hover on, never hide",          base::Data{bytes(R"({"liveIcons":false,"revealOnHover":true,"hideAfterSeconds":0})")}, hoverNever},
        // A reveal setting that is out of range or of the wrong type keeps its default alone.
        {"hide after 4 s",                base::Data{bytes(R"({"liveIcons":false,"hideAfterSeconds":4})")}, liveIconsOff},
        {"hide after 61 s",               base::Data{bytes(R"({"liveIcons":false,"hideAfterSeconds":61})")}, liveIconsOff},
        {"hide after 7.5 s",              base::Data{bytes(R"({"liveIcons":false,"hideAfterSeconds":7.5})")}, liveIconsOff},
        {"hide after a string",           base::Data{bytes(R"({"liveIcons":false,"hideAfterSeconds":"10"})")}, liveIconsOff},
        {"hover as a number",             base::Data{bytes(R"({"liveIcons":false,"revealOnHover":1})")}, liveIconsOff},
    };
    for (const auto& c : cases) {
        StubProcess guest;
        // A row without a stored value leaves the key out altogether. This has to come before
        // shared(), or the store could load without seeing the row's value.
        if (c.stored) guest.system->defaults.values[kSettingsDefaultsKey] = *c.stored;
        auto& store = SettingsStore::shared();
        EXPECT_EQ(store.settings.get(), c.loaded) << c.what;
        // Filling the values map directly is not counted in writes, so a count above zero here can
        // only come from the store.
        EXPECT_EQ(guest.system->defaults.writes, 0) << c.what << ": loading wrote to the defaults";
        if (c.stored) {
            // Even a value that could not be read must stay as it was until something is assigned.
            EXPECT_TRUE(*guest.system->defaults.object(kSettingsDefaultsKey) == *c.stored) << c.what;
        }
    }
}

TEST(SettingsStore, EncodesTheFourMembersInFieldOrder) {
    EXPECT_EQ(text(encodeSettings(Settings{})), kDefaultsStored);
    EXPECT_EQ(text(encodeSettings(Settings{true, false, true, false})),
              R"({"onlyHiddenItems":true,"liveIcons":false,"showLabels":true,"hotkeyEnabled":false,"revealOnHover":false,"hideAfterSeconds":15})");
    // Two loops cover both values of all four switches, since the last two are the opposites of
    // the first two: a true and b false give {true, false, false, true}. The two reveal fields
    // stay at their defaults in this loop.
    for (bool a : {false, true})
        for (bool b : {false, true}) {
            Settings s{a, b, !a, !b};
            EXPECT_EQ(decodeSettings(encodeSettings(s)), s);
        }
}

TEST(SettingsStore, EveryAssignmentNotifiesFirstThenSavesEvenAnEqualValue) {
    StubProcess guest;
    auto& defaults = guest.system->defaults;
    // Unreadable data makes the store start from the defaults while the stored text differs from
    // them, so the first save shows up as a change of text.
    defaults.values[kSettingsDefaultsKey] = base::Data{bytes("not json")};
    auto& store = SettingsStore::shared();
    // Within one process each call must return the same object, or listeners and saves would be
    // spread over several stores.
    EXPECT_EQ(&store, &SettingsStore::shared());

    std::vector<std::string> heard;
    // The callback reads the defaults at the moment it is called, so the recorded string proves
    // the order. It must still show the old text; a save made before the notification would put
    // the new JSON there.
    auto before = store.settings.onWillChange([&] { heard.push_back("will change, stored " + storedText(defaults)); });

    // "Reset to Defaults" assigns a value equal to the current one: still notified and saved,
    // and as the whole object, which replaces the unreadable value.
    store.settings = Settings{};
    // This has to stop the test on failure, because heard[0] is read next.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], "will change, stored not json");
    EXPECT_EQ(storedText(defaults), kDefaultsStored);
    EXPECT_EQ(defaults.writes, 1);

    Settings changed;
    // Only one field differs now, yet the text expected below holds all six members: a save writes
    // the whole object, not the difference.
    changed.hotkeyEnabled = false;
    store.settings = changed;
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(storedText(defaults),
              R"({"onlyHiddenItems":false,"liveIcons":true,"showLabels":true,"hotkeyEnabled":false,"revealOnHover":false,"hideAfterSeconds":15})");
    EXPECT_EQ(defaults.writes, 2);
}

// The first process stores showLabels as false and the second stores nothing. If the store were
// shared between them, the second would still report false instead of the default true.
TEST(SettingsStore, EachProcessHasItsOwnStore) {
    Settings first;
    {
        StubProcess guest;
        guest.system->defaults.values[kSettingsDefaultsKey] = base::Data{bytes(R"({"showLabels":false})")};
        // The settings are copied out while the first process still exists, since its store must
        // not be used after the block ends.
        first = SettingsStore::shared().settings.get();
    }
    StubProcess other;
    EXPECT_FALSE(first.showLabels);
    EXPECT_TRUE(SettingsStore::shared().settings->showLabels);
}

// Profiles are kept under their own key: one that cannot be read is left out, the others and
// the switches stay, and what is read is stored again as it was read.
TEST(SettingsStore, ProfilesRoundTripAndAMalformedOneFallsBackToNone) {
    const std::string desk = R"({"name":"Desk","display":"external","order":[{"app":"com.example.cloudy","name":"Cloudy"}]})";
    // A null display and an empty order are both valid, so this profile has to be kept wherever it
    // appears in a readable list.
    const std::string laptop = R"({"name":"Laptop","display":null,"order":[]})";
    struct Case { const char* what; std::optional<base::Value> stored; std::vector<std::string> names; };
    // Most rows put a malformed profile beside a good one, so that dropping the bad one can be
    // told from dropping the list. With a nameless entry followed by laptop, the expected names
    // are just "Laptop". A repeated name is kept once. When the list itself cannot be read, no
    // profiles are expected.
    const Case cases[] = {
        {"nothing stored",                 std::nullopt,                                                        {}},
        {"two profiles",                   base::Data{bytes(R"({"profiles":[)" + desk + "," + laptop + "]}")},  {"Desk", "Laptop"}},
        {"one without a name",             base::Data{bytes(R"({"profiles":[{"order":[]},)" + laptop + "]}")},  {"Laptop"}},
        {"an empty name",                  base::Data{bytes(R"({"profiles":[{"name":"","order":[]},)" + desk + "]}")}, {"Desk"}},
        {"an unknown display",             base::Data{bytes(R"({"profiles":[{"name":"TV","display":"tv","order":[]},)" + desk + "]}")}, {"Desk"}},
        {"an item that is not an object",  base::Data{bytes(R"({"profiles":[{"name":"X","order":["Cloudy"]},)" + laptop + "]}")}, {"Laptop"}},
        {"an item without its app",        base::Data{bytes(R"({"profiles":[{"name":"X","order":[{"name":"Cloudy"}]},)" + laptop + "]}")}, {"Laptop"}},
        {"no order",                       base::Data{bytes(R"({"profiles":[{"name":"X"},)" + desk + "]}")},    {"Desk"}},
        {"a name given twice",             base::Data{bytes(R"({"profiles":[)" + desk + "," + desk + "]}")},    {"Desk"}},
        {"a profile that is a number",     base::Data{bytes(R"({"profiles":[7,)" + laptop + "]}")},              {"Laptop"}},
        {"profiles that are no list",      base::Data{bytes(R"({"profiles":{"Desk":[]}})")},                     {}},
        {"not JSON",                       base::Data{bytes("Desk=Cloudy")},                                     {}},
        {"stored as a string, not data",   base::Value(R"({"profiles":[)" + desk + "]}"),                       {}},
    };
    for (const auto& c : cases) {
        StubProcess guest;
        // The switches get a value other than the default, so falling back to defaults because of
        // bad profiles would be noticed below.
        guest.system->defaults.values[kSettingsDefaultsKey] = base::Data{bytes(R"({"liveIcons":false})")};
        if (c.stored) guest.system->defaults.values[kProfilesDefaultsKey] = *c.stored;
        auto& store = SettingsStore::shared();
        std::vector<std::string> names;
        for (const auto& p : store.profiles.get()) names.push_back(p.name);
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_FALSE(store.settings->liveIcons) << c.what << ": the switches were lost";
        // This check has to stay ahead of the assignment that follows, which saves.
        EXPECT_EQ(guest.system->defaults.writes, 0) << c.what << ": loading wrote to the defaults";
        // Saved and read again, the profiles come back as they were.
        store.profiles = store.profiles.get();
        // Assigning stores data even for an empty list, so the rows that began with nothing or
        // with a string have data to decode by now.
        EXPECT_EQ(decodeProfiles(guest.system->defaults.object(kProfilesDefaultsKey)->asData()->bytes), store.profiles.get())
            << c.what;
    }
    // These two cover what the rows above leave out: several items in one order, the built-in
    // display, and a name with characters outside ASCII. The vectors are compared whole, so the
    // order of profiles and items counts too.
    Profile desk1{"Desk", DisplayKind::external, {{"com.example.cloudy", "Cloudy"}, {"org.kestrune.Kestrune", "Hidden"}}};
    Profile laptop1{"Laptop \u00E9\u00E8", DisplayKind::builtIn, {}};
    EXPECT_EQ(decodeProfiles(encodeProfiles({desk1, laptop1})), (std::vector<Profile>{desk1, laptop1}));
}
