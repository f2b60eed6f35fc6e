// Profiles and spacing, driven as a user would: the Layout tab of the settings window, the
// status menu, Command-drags in the menu bar and the main display changing under Kestrune.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Main.h"
#include "settings/Profiles.h"
#include "support/EndsWithin.h"
#include "support/VirtualMacFixture.h"

using namespace kestrune;
using testing_support::VirtualMacFixture;
using testing_support::endsWithin;
using testing_support::scenarioNamed;

namespace {

constexpr const char* kDomain = "org.kestrune.Kestrune";
// Opens the settings window on its Layout tab.
constexpr const char* kOpenLayout = "rpress Kestrune\nwait 0.5\npress \"Settings\u2026\"\nwait 1\npress Layout\nwait 2\n";

// The applications' items of the menu bar, left to right, by description.
std::vector<std::string> appItems(VirtualMacFixture& mac) {
    std::vector<std::string> out;
    auto menubar = mac.dump("menubar");
    for (const auto& item : menubar["menubar"])
        if (item["app"] != "Kestrune" && item["bundle"].get<std::string>().rfind("com.apple.", 0) != 0)
            out.push_back(item["description"]);
    return out;
}

nlohmann::json menubarItem(VirtualMacFixture& mac, const std::string& description) {
    auto menubar = mac.dump("menubar");
    for (const auto& item : menubar["menubar"])
        if (item["description"] == description) return item;
    return nullptr;
}

// A Command-drag of one drawn item onto another's left edge, as a person makes it.
std::string commandDrag(VirtualMacFixture& mac, const std::string& item, const std::string& onto) {
    auto from = menubarItem(mac, item), to = menubarItem(mac, onto);
    double y = 10;
    return "drag " + std::to_string(from["x"].get<double>() + from["width"].get<double>() / 2) + " " + std::to_string(y) + " " +
           std::to_string(to["x"].get<double>() + 2) + " " + std::to_string(y) + " cmd\nwait 1\n";
}

}  // namespace

// The rows as read, a profile's order: the rows it knows take its order in the places they
// hold; the others, and rows that are never moved, stay where they are.
TEST(Profiles, ArrangedPutsTheKnownRowsInTheProfilesOrder) {
    auto row = [](WindowID id, std::string name, ArrangeEntry::Kind kind = ArrangeEntry::Kind::item) {
        ArrangeEntry e;
        e.id = id;
        e.name = std::move(name);
        e.kind = kind;
        return e;
    };
    const auto hidden = ArrangeEntry::Kind::hiddenSeparator;
    const auto fixed = ArrangeEntry::Kind::fixed;
    struct Case {
        const char* what;
        std::vector<ArrangeEntry> rows;        // left to right
        std::vector<ProfileItem> profile;      // left to right
        std::vector<std::string> arranged;     // names, left to right
    };
    auto key = [](std::string name) { return ProfileItem{"app." + name, name}; };
    const Case cases[] = {
        {"reversed", {row(1, "A"), row(2, "B"), row(3, "C")}, {key("C"), key("B"), key("A")}, {"C", "B", "A"}},
        {"an item new since stays in its place",
         {row(1, "A"), row(9, "New"), row(2, "B"), row(3, "C")}, {key("C"), key("B"), key("A")}, {"C", "New", "B", "A"}},
        {"an item the profile has but the menu bar lacks is skipped",
         {row(1, "A"), row(2, "B")}, {key("B"), key("Gone"), key("A")}, {"B", "A"}},
        {"fixed rows stay", {row(1, "A"), row(2, "B"), row(3, "Clock", fixed)}, {key("Clock"), key("B"), key("A")},
         {"B", "A", "Clock"}},
        {"the hidden separator moves with the order, so the sections come back",
         {row(1, "A"), row(2, "B"), row(5, "Hidden", hidden), row(3, "C")}, {key("C"), key("Hidden"), key("A"), key("B")},
         {"C", "Hidden", "A", "B"}},
        {"two items of one name are told apart by their order",
         {row(1, "Twin"), row(2, "X"), row(3, "Twin")}, {key("X"), key("Twin"), key("Twin")}, {"X", "Twin", "Twin"}},
    };
    for (const auto& c : cases) {
        std::vector<ProfileItem> keys;
        for (const auto& r : c.rows) keys.push_back(key(r.name));
        auto out = Profiles::arranged(Profile{"P", std::nullopt, c.profile}, c.rows, keys);
        std::vector<std::string> names;
        for (const auto& r : out) names.push_back(r.name);
        EXPECT_EQ(names, c.arranged) << c.what;
    }
    // The first "Twin" of the profile is the first one of the menu bar.
    std::vector<ArrangeEntry> twins = {row(1, "Twin"), row(2, "X"), row(3, "Twin")};
    auto out = Profiles::arranged(Profile{"P", std::nullopt, {key("X"), key("Twin"), key("Twin")}}, twins,
                                  {key("Twin"), key("X"), key("Twin")});
    EXPECT_EQ(out[1].id, 1u);
    EXPECT_EQ(out[2].id, 3u);
}

// Saved on the Layout tab, the menu bar's order comes back when the profile is chosen in the
// status menu after the user Command-dragged items; Undo puts back the order before the apply.
TEST(Profiles, AProfileAppliedFromTheMenuPutsItsOrderBackAndUndoUndoesIt) {
    VirtualMacFixture mac(scenarioNamed("no-notch"), &applicationMain);
    ASSERT_TRUE(mac.run(std::string("wait 3\n") + kOpenLayout + "type Desk\npress \"Save Profile\"\nwait 2\nkey cmd+w\nwait 0.5"));
    auto saved = appItems(mac);
    EXPECT_EQ(mac.dump("sections")["sections"]["profiles"], nlohmann::json::array({"Desk"}));

    ASSERT_TRUE(mac.run(commandDrag(mac, "Cloudy", "Backup Pilot")));
    ASSERT_TRUE(mac.run(commandDrag(mac, "Timebox", "Hydrate")));
    auto moved = appItems(mac);
    ASSERT_NE(moved, saved) << "the Command-drags moved nothing";

    // One script: the menu stays open between its lines.
    mac.takeDumps();
    auto pressed = mac.run("rpress Kestrune\nwait 0.5\ndump menu\npress Desk\nwait 20");
    ASSERT_TRUE(pressed) << pressed.error();
    std::vector<std::string> titles;
    auto shown = mac.takeDumps().back();
    for (const auto& item : shown["menu"]) titles.push_back(item.value("title", "-"));
    auto settings = std::find(titles.begin(), titles.end(), "Settings\u2026");
    ASSERT_TRUE(std::distance(settings, titles.end()) > 4);
    EXPECT_EQ(*(settings + 1), "-");
    EXPECT_EQ(*(settings + 2), "Profiles");
    EXPECT_EQ(*(settings + 3), "Desk");
    EXPECT_EQ(*(settings + 4), "-");
    EXPECT_EQ(appItems(mac), saved);
    EXPECT_EQ(mac.dump("sections")["sections"]["profile"], "Desk");
    mac.takeDumps();
    auto menuAfter = mac.run("rpress Kestrune\nwait 0.5\ndump menu\nkey escape\nwait 0.5");
    ASSERT_TRUE(menuAfter) << menuAfter.error();
    auto shownAfter = mac.takeDumps().back();
    for (const auto& item : shownAfter["menu"])
        if (item.value("title", "") == "Desk") {
            EXPECT_TRUE(item["checked"].get<bool>()) << "the applied profile is checked";
        }

    ASSERT_TRUE(mac.run(std::string(kOpenLayout) + "press Undo\nwait 20"));
    EXPECT_EQ(appItems(mac), moved);
    EXPECT_EQ(mac.dump("sections")["sections"]["profile"], nullptr);
}

// A profile tied to the external display is applied by itself when that becomes the main
// display, and not when the built-in one comes back.
TEST(Profiles, AProfileTiedToADisplayIsAppliedWhenItBecomesTheMainDisplay) {
    VirtualMacFixture mac(scenarioNamed("default"), &applicationMain);
    ASSERT_TRUE(mac.run(std::string("wait 3\ndisplay external\nwait 3\n") + kOpenLayout +
                        "type Desk\npress \"Save Profile\"\nwait 2\npress \"Display for Desk\"\nwait 0.5\n"
                        "press \"Display for Desk\"\nwait 0.5\nkey cmd+w\nwait 0.5"));
    auto saved = appItems(mac);
    ASSERT_TRUE(mac.run("display built-in\nwait 3"));
    EXPECT_EQ(mac.dump("display")["display"]["notch"], true);
    ASSERT_TRUE(mac.run(commandDrag(mac, "Cloudy", "Backup Pilot")));
    auto moved = appItems(mac);
    ASSERT_NE(moved, saved);
    ASSERT_TRUE(mac.run("wait 20"));
    EXPECT_EQ(appItems(mac), moved) << "nothing is applied for the built-in display";
    EXPECT_EQ(mac.dump("sections")["sections"]["profile"], nullptr);

    ASSERT_TRUE(mac.run("display external\nwait 25"));
    EXPECT_EQ(appItems(mac), saved);
    EXPECT_EQ(mac.dump("sections")["sections"]["profile"], "Desk");
    auto stored = mac.readFile("Library/Preferences/org.kestrune.Kestrune.plist");
    EXPECT_NE(stored.find("external"), std::string::npos) << "the tie is stored";
}

// A profile chosen in the status menu that would drag an item hidden behind the notch is
// refused, and an alert says why; the profile is not taken as applied.
TEST(Profiles, AProfileThatCannotBeAppliedFromTheMenuSaysWhyInAnAlert) {
    VirtualMacFixture mac(scenarioNamed("default"), &applicationMain);
    ASSERT_TRUE(mac.run(std::string("wait 3\ndisplay external\nwait 3\n") + kOpenLayout +
                        "type Desk\npress \"Save Profile\"\nwait 2\nkey cmd+w\nwait 0.5"));
    // On the external display, an item drawn on both is moved to the far left, where the
    // notch of the built-in display will hide it.
    auto bar = appItems(mac);
    ASSERT_TRUE(mac.run(commandDrag(mac, "Password Vault", bar.front())));
    ASSERT_TRUE(mac.run("display built-in\nwait 3"));
    ASSERT_FALSE(menubarItem(mac, "Password Vault")["onScreen"].get<bool>());
    // One script: the alert is up between its lines.
    mac.takeDumps();
    auto ran = mac.run("rpress Kestrune\nwait 0.5\npress Desk\nwait 5\ndump alert\npress OK\nwait 0.5");
    ASSERT_TRUE(ran) << ran.error();
    auto alert = mac.takeDumps().back()["alert"];
    ASSERT_TRUE(alert.is_object()) << "no alert";
    EXPECT_EQ(alert["message"], "The profile \u201CDesk\u201D could not be applied");
    EXPECT_NE(alert["informative"].get<std::string>().find("Password Vault"), std::string::npos) << alert.dump();
    EXPECT_TRUE(mac.dump("alert")["alert"].is_null()) << "OK closed it";
    EXPECT_EQ(mac.dump("sections")["sections"]["profile"], nullptr);
}

namespace {

// A spacing change writes the global defaults; items move only once their application has
// launched again (relaunched by Kestrune, or started afterwards), and in their own places.
void spacingChangeMovesRelaunchedItemsOnly(const char* scenario) {
    SCOPED_TRACE(scenario);
    VirtualMacFixture mac(scenarioNamed(scenario), &applicationMain);
    ASSERT_TRUE(mac.run(std::string("wait 3\n") + kOpenLayout));
    auto before = mac.dump("menubar")["menubar"];
    auto order = appItems(mac);
    ASSERT_TRUE(mac.run("press \"More Spacing\"\nwait 0.3\npress \"More Spacing\"\nwait 0.3\npress \"More Padding\"\nwait 0.5"));
    EXPECT_EQ(mac.dump("menubar")["menubar"], before) << "nothing moves before a relaunch";
    auto spacing = mac.dump("sections")["sections"]["spacing"];
    EXPECT_EQ(spacing["spacing"], 10);
    EXPECT_EQ(spacing["padding"], 5);
    EXPECT_EQ(spacing["relaunch"].size(), order.size()) << spacing.dump();
    auto global = mac.readFile("Library/Preferences/.GlobalPreferences.plist");
    EXPECT_NE(global.find("NSStatusItemSpacing"), std::string::npos);

    ASSERT_TRUE(mac.run("press \"Relaunch Apps\"\nwait 8"));
    EXPECT_EQ(mac.dump("sections")["sections"]["spacing"]["relaunch"], nlohmann::json::array());
    EXPECT_EQ(appItems(mac), order) << "relaunched items come back where they were";
    // Relaunched: 2 points more spacing and 1 more padding on each side. The system's items
    // and Kestrune's own keep what they launched with.
    auto after = mac.dump("menubar");
    for (const auto& item : after["menubar"]) {
        bool relaunched = item["app"] != "Kestrune" && item["bundle"].get<std::string>().rfind("com.apple.", 0) != 0;
        double was = 0;
        for (const auto& old : before)
            if (old["description"] == item["description"] && old["app"] == item["app"]) was = old["width"];
        EXPECT_EQ(item["width"].get<double>(), was + (relaunched ? 4 : 0)) << item.dump();
    }
    // Kestrune reads the new widths as the menu bar has them.
    ASSERT_TRUE(mac.run("wait 4"));
    auto items = mac.dump("items");
    bool listed = false;
    for (const auto& item : items["items"])
        if (item["name"] == "Cloudy") {
            listed = true;
            EXPECT_EQ(item["width"], 32) << item.dump();
        }
    EXPECT_TRUE(listed) << items.dump();
    ASSERT_TRUE(mac.run(R"(launch {"pid":777,"name":"Late","bundleId":"com.example.late","items":[{"symbol":"cloud","description":"Late"}]})"
                        "\nwait 1"));
    EXPECT_EQ(menubarItem(mac, "Late")["width"], 32) << "an application started afterwards reads the new spacing";

    // Default removes the keys; the relaunched applications are listed again.
    ASSERT_TRUE(mac.run("press Default\nwait 0.5"));
    spacing = mac.dump("sections")["sections"]["spacing"];
    EXPECT_EQ(spacing["spacing"], nullptr);
    EXPECT_EQ(spacing["padding"], nullptr);
    EXPECT_EQ(spacing["relaunch"].size(), order.size() + 1) << spacing.dump();
}

}  // namespace

// Both menu bar paths: the classic one, and version 27's, whose items Kestrune reads from the
// applications' elements.
TEST(Profiles, ASpacingChangeMovesTheItemsOfRelaunchedApplicationsOnly) {
    spacingChangeMovesRelaunchedItemsOnly("no-notch");
    spacingChangeMovesRelaunchedItemsOnly("modern");
}

// Kestrune quits at moments while a profile is being applied: it ends, the pointer is the
// user's again (a click opens an item's menu), and the machine goes on.
TEST(Profiles, QuittingWhileAProfileIsAppliedEndsCleanly) {
    for (double at : {0.0, 0.3, 0.9, 1.6, 3.0}) {
        std::string what = "quit " + std::to_string(at) + " s into the apply";
        endsWithin(what, [&] {
            auto mac = std::make_unique<VirtualMacFixture>(scenarioNamed("no-notch"), &applicationMain);
            ASSERT_TRUE(mac->run(std::string("wait 3\n") + kOpenLayout + "type Desk\npress \"Save Profile\"\nwait 2\nkey cmd+w"));
            ASSERT_TRUE(mac->run(commandDrag(*mac, "Cloudy", "Backup Pilot")));
            ASSERT_TRUE(mac->run(commandDrag(*mac, "Timebox", "Hydrate")));
            auto ran = mac->run("rpress Kestrune\nwait 0.5\npress Desk\nwait " + std::to_string(at) + "\nquit " + kDomain + "\nwait 2");
            ASSERT_TRUE(ran) << what << ": " << ran.error();
            EXPECT_EQ(mac->guest(), nullptr) << what;
            auto tunes = menubarItem(*mac, "Tunes");
            ASSERT_FALSE(tunes.is_null()) << what;
            ASSERT_TRUE(mac->run("click " + std::to_string(tunes["x"].get<double>() + 10) + " 10\nwait 0.5\nkey escape\nwait 0.3"));
            auto presses = mac->dump("presses")["presses"];
            ASSERT_FALSE(presses.empty()) << what << ": the click did not reach the menu bar";
            EXPECT_EQ(presses.back()["item"], "Tunes") << what;
            mac.reset();
        });
    }
}
