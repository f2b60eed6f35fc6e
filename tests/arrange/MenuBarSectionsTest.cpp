/*
 * Checks how a left-to-right row of menu bar entries is divided into sections, rearranged to match
 * wanted sections, and stored as JSON text. The first two tests write rows as short pictures:
 * order() turns a picture into entries, the call under test reads or moves them, and picture()
 * turns moved rows back into text to compare. In each MenuBarSections literal the hidden names
 * come first and the always-hidden names second.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arrange/MenuBarSections.h"

using namespace kestrune;

namespace {

// An order from a picture, left to right: "|" the hidden-section separator, "!" the always-hidden
// one, "K" Kestrune's icon, "C" the clock, and any other letter an item of that name.
std::vector<ArrangeEntry> order(const std::string& picture) {
    std::vector<ArrangeEntry> out;
    // Ids count up from 100, so the entry at index i gets 100 + i and two entries of one name can
    // still be told apart.
    WindowID id = 100;
    for (char c : picture) {
        ArrangeEntry e;
        e.id = id++;
        e.name = std::string(1, c);
        if (c == '|') e.kind = ArrangeEntry::Kind::hiddenSeparator;
        else if (c == '!') e.kind = ArrangeEntry::Kind::alwaysHiddenSeparator;
        else if (c == 'K') e.kind = ArrangeEntry::Kind::ownIcon;
        else if (c == 'C') e.kind = ArrangeEntry::Kind::fixed;
        out.push_back(e);
    }
    return out;
}

// Undoes order(): separators, icon and clock carry their picture character as name too, so joining
// the names gives the whole row.
std::string picture(const std::vector<ArrangeEntry>& rows) {
    std::string out;
    for (const auto& e : rows) out += e.name;
    return out;
}

}  // namespace

// Left of "!" is always hidden, between "!" and "|" hidden; everything else is in the menu bar.
TEST(MenuBarSections, AreReadFromWhereTheSeparatorsStand) {
    struct Case { const char* what; const char* order; MenuBarSections sections; };
    // In "aK!b|C" the icon also stands left of "!", yet only a is reported as always hidden:
    // entries that are not items belong to no section.
    const Case cases[] = {
        {"both empty",                 "!|abKC",  {}},
        {"one hidden",                 "!a|bKC",  {{"a"}, {}}},
        {"one of each",                "a!b|cKC", {{"b"}, {"a"}}},
        {"no always-hidden separator", "ab|cKC",  {{"a", "b"}, {}}},
        {"no separator at all",        "abKC",    {}},
        {"the icon left of them",      "aK!b|C",  {{"b"}, {"a"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(sectionsOf(order(c.order)), c.sections) << c.what;
}

TEST(MenuBarSections, MovingItemsIntoSectionsKeepsEverythingElseInPlace) {
    struct Case { const char* what; const char* from; MenuBarSections wanted; const char* to; };
    // Names are placed directly left of their separator, in the order given. In "aK!|bC" a is
    // already left of "!" but still moves next to it, past the icon, giving "Ka!b|C".
    const Case cases[] = {
        {"nothing asked, nothing hidden",    "!|abcKC",  {},                    "!|abcKC"},
        {"hide one",                         "!|abcKC",  {{"b"}, {}},           "!b|acKC"},
        {"hide two in the order named",      "!|abcKC",  {{"c", "a"}, {}},      "!ca|bKC"},
        {"always hide one",                  "!|abcKC",  {{}, {"c"}},           "c!|abKC"},
        {"one of each",                      "!|abcKC",  {{"a"}, {"b"}},        "b!a|cKC"},
        {"a hidden item left out comes back right of the separator", "!ab|cKC", {{"b"}, {}}, "!b|acKC"},
        {"an always-hidden item left out comes back too", "a!|bKC", {}, "!|abKC"},
        {"from one section to the other",    "a!b|cKC",  {{"a"}, {"b"}},        "b!a|cKC"},
        {"names not in the menu bar are skipped", "!|abKC", {{"x", "a"}, {"y"}}, "!a|bKC"},
        {"without separators nothing moves", "abKC",     {{"a"}, {"b"}},        "abKC"},
        {"the icon and the clock stay",      "aK!|bC",   {{"b"}, {"a"}},        "Ka!b|C"},
    };
    for (const auto& c : cases) {
        auto moved = withSections(order(c.from), c.wanted);
        EXPECT_EQ(picture(moved), c.to) << c.what;
        EXPECT_EQ(moved.size(), std::string(c.from).size()) << c.what << ": no row lost or doubled";
    }
}

// Two items of one name are two rows: each name given takes the next of them.
TEST(MenuBarSections, TwoItemsOfOneNameAreTakenOneByOne) {
    auto rows = order("!|aaKC");
    rows[3].id = 900;
    auto moved = withSections(rows, {{"a"}, {}});
    // Fatal on mismatch, because the next check indexes into moved.
    ASSERT_EQ(picture(moved), "!a|aKC");
    EXPECT_EQ(moved[1].id, rows[2].id) << "the leftmost of them is hidden first";
}

TEST(MenuBarSections, StoredFormRoundTripsAndRefusesAnythingElse) {
    MenuBarSections s{{"Cloudy", "Océan Météo"}, {"Dev Server"}};
    EXPECT_EQ(encodeSections(s), R"({"hidden":["Cloudy","Océan Météo"],"alwaysHidden":["Dev Server"]})");
    EXPECT_EQ(decodeSections(encodeSections(s)), s);
    // Empty sections must come back as a value, distinct from the nullopt that refused text gives.
    EXPECT_EQ(decodeSections(encodeSections({})), MenuBarSections{});

    // Both keys must be present and hold arrays of strings; one wrong element refuses the whole
    // text.
    const char* refused[] = {
        "",
        "[]",
        R"({"hidden":[]})",
        R"({"alwaysHidden":[]})",
        R"({"hidden":"Cloudy","alwaysHidden":[]})",
        R"({"hidden":[1],"alwaysHidden":[]})",
        R"({"hidden":[null],"alwaysHidden":[]})",
        R"({"hidden":[],"alwaysHidden":[["x"]]})",
        R"({"hidden":[],"alwaysHidden":[])",
    };
    for (const char* text : refused) EXPECT_EQ(decodeSections(text), std::nullopt) << text;
}
