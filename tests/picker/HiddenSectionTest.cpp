#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/Defaults.h"
#include "vmac/Machine.h"

#include "picker/KestruneFixture.h"
#include "picker/SectionSeparators.h"
#include "picker/StatusBarController.h"
#include "vmac/display/Display.h"

using picker_test::Kestrune;
using testing_support::scenarioNamed;
using nlohmann::json;

namespace {

// A display with room for every item, on version 26 or 27.
vmac::Scenario roomy(int osMajor) {
    auto s = scenarioNamed("no-notch");
    s.osMajor = osMajor;
    s.screenRecording = true;  // no first-run prompt in the way
    return s;
}

json itemOf(const json& menubar, const std::string& app) {
    for (const auto& i : menubar)
        if (i["app"] == app) return i;
    return nullptr;
}

json sections(Kestrune& k) { return k.dump("sections")["sections"]; }

// Whether the display draws the menu bar item of `app` now.
bool displayDraws(Kestrune& k, const std::string& app) {
    auto item = itemOf(k.dump("menubar")["menubar"], app);
    auto scene = k.display().scene();
    for (const auto& slot : k.machine().windowServer().statusSlots()) {
        if (slot.setup.description != item["description"]) continue;
        for (const auto& drawn : scene.statusItems)
            if (drawn.windowNumber == slot.windowNumber) return drawn.drawn;
    }
    return false;
}

// The user's way: the order editor, the row dropped on the "Hidden" separator row, Apply.
void hideWithTheEditor(Kestrune& k, const std::string& name, const std::string& section = "Hidden") {
    ASSERT_TRUE(k.run("rpress Kestrune\nwait 0.3\npress \"Arrange Menu Bar Items\u2026\"\nwait 3\n"
                      "drag-row \"" + name + "\" \"" + section + "\"\npress Apply\nwait 15\nkey cmd+w\nwait 4\n"));
}

void setSettings(Kestrune& k, int hideAfter, bool hover) {
    auto scope = k.inGuest();
    auto& store = kestrune::SettingsStore::shared();
    auto s = store.settings.get();
    s.hideAfterSeconds = hideAfter;
    s.revealOnHover = hover;
    store.settings = s;
}

}  // namespace

// Collapsed, the separator's length takes the hidden items past the left end of the menu bar:
// the system does not draw them (on 27 they are not in its overflow either); the picker lists
// them as hidden by the user, also with "Only Hidden Items in Picker".
TEST(HiddenSection, AnItemLeftOfTheSeparatorIsNotDrawnOnBothPaths) {
    for (int os : {26, 27}) {
        Kestrune k(roomy(os));
        ASSERT_TRUE(k.dump("menubar")["menubar"].size() > 10u);
        EXPECT_TRUE(displayDraws(k, "Cloudy")) << os;
        hideWithTheEditor(k, "Cloudy");
        hideWithTheEditor(k, "Tunes", "Always Hidden");
        auto s = sections(k);
        EXPECT_EQ(s["hidden"], json::array({"Cloudy"})) << os << s.dump();
        EXPECT_EQ(s["alwaysHidden"], json::array({"Tunes"})) << os << s.dump();
        EXPECT_EQ(s["revealed"], false) << os;
        for (const char* app : {"Cloudy", "Tunes"}) {
            EXPECT_EQ(itemOf(k.dump("menubar")["menubar"], app)["onScreen"], false) << os << " " << app;
            EXPECT_FALSE(displayDraws(k, app)) << os << " " << app;
        }
        EXPECT_TRUE(displayDraws(k, "Timebox")) << os << ": the items right of the separator stay";
        EXPECT_EQ(k.dump("system-overflow")["system-overflow"], nullptr) << os << ": nothing went into the overflow";

        ASSERT_TRUE(k.run("press Kestrune\nwait 1"));
        auto picker = k.picker();
        for (const auto& cell : picker["cells"])
            if (cell["name"] == "Cloudy" || cell["name"] == "Tunes") {
                EXPECT_EQ(cell["where"], "user") << os;
            } else {
                EXPECT_EQ(cell["where"], "menu bar") << os << " " << cell["name"];
            }
        ASSERT_TRUE(k.run("key escape\nkey escape\nwait 0.5\nrpress Kestrune\nwait 0.3\npress \"Only Hidden Items in Picker\"\n"
                          "wait 0.5\npress Kestrune\nwait 1"));
        auto names = k.cellNames();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Cloudy", "Tunes"})) << os;
    }
}

// A click on the separator or an Option-click on the icon shows the hidden section: the item is
// drawn again (the always-hidden one is not). Each way of hiding it again hides it; the timer
// follows the setting.
TEST(HiddenSection, RevealDrawsTheItemsAndEveryHideConditionHidesThem) {
    struct Case {
        const char* what;
        const char* reveal;
        int hideAfter;        // the setting, seconds; 0: never
        const char* meanwhile;  // while revealed: it stays revealed through this
        const char* hides;      // and this hides it
    };
    const Case cases[] = {
        {"15 s after a click on the separator", "press \"Kestrune Hidden Section\"", 15, "wait 14", "wait 1.5"},
        {"15 s after an Option-click on the icon", "press Kestrune alt", 15, "wait 14", "wait 1.5"},
        {"5 s when set so", "press \"Kestrune Hidden Section\"", 5, "wait 4.5", "wait 1"},
        {"never by time when set so", "press \"Kestrune Hidden Section\"", 0, "wait 120", "move 700 400\nwait 0.5"},
        {"the pointer leaves the menu bar", "press \"Kestrune Hidden Section\"", 15, "move 1300 12\nwait 2", "move 700 400\nwait 0.5"},
        {"a menu of a revealed item closes", "press \"Kestrune Hidden Section\"", 15,
         "press Cloudy\nwait 0.5\nmove 1000 60\nwait 1", "key escape\nwait 0.5"},
        {"a second click on the separator", "press \"Kestrune Hidden Section\"", 15, "wait 1",
         "press \"Kestrune Hidden Section\"\nwait 0.3"},
    };
    for (int os : {26, 27}) {
        Kestrune k(roomy(os));
        hideWithTheEditor(k, "Cloudy");
        hideWithTheEditor(k, "Tunes", "Always Hidden");
        for (const auto& c : cases) {
            std::string what = std::to_string(os) + ", " + c.what;
            setSettings(k, c.hideAfter, false);
            ASSERT_TRUE(k.run("move 1000 12\n" + std::string(c.reveal) + "\nwait 0.3")) << what;
            EXPECT_EQ(sections(k)["revealed"], true) << what;
            EXPECT_EQ(itemOf(k.dump("menubar")["menubar"], "Cloudy")["onScreen"], true) << what;
            EXPECT_TRUE(displayDraws(k, "Cloudy")) << what;
            EXPECT_FALSE(displayDraws(k, "Tunes")) << what << ": always hidden stays hidden";
            ASSERT_TRUE(k.run(c.meanwhile)) << what;
            EXPECT_EQ(sections(k)["revealed"], true) << what << ": hidden too early";
            ASSERT_TRUE(k.run(c.hides)) << what;
            EXPECT_EQ(sections(k)["revealed"], false) << what << ": not hidden again";
            EXPECT_EQ(itemOf(k.dump("menubar")["menubar"], "Cloudy")["onScreen"], false) << what;
            ASSERT_TRUE(k.run("key escape\nwait 0.3")) << what;
        }
    }
}

// With reveal on hover, the pointer resting 0.4 s on an empty part of the menu bar shows the
// hidden section; resting on an item, or with the setting off, does not.
TEST(HiddenSection, RevealOnHoverWantsTheSettingAndAnEmptyPartOfTheMenuBar) {
    Kestrune k(roomy(26));
    hideWithTheEditor(k, "Cloudy");
    double timebox = itemOf(k.dump("menubar")["menubar"], "Timebox")["x"].get<double>() + 10;
    struct Case { const char* what; bool hover; std::string rest; double seconds; bool revealed; };
    const Case cases[] = {
        {"off by default",               false, "move 1000 12", 1.0, false},
        {"on, resting on an empty part", true,  "move 1000 12", 0.5, true},
        {"on, only passing",             true,  "move 1000 12", 0.2, false},
        {"on, resting on an item",       true,  "move " + std::to_string(timebox) + " 12", 1.0, false},
        {"on, resting below the bar",    true,  "move 1000 300", 1.0, false},
    };
    for (const auto& c : cases) {
        setSettings(k, 15, c.hover);
        ASSERT_TRUE(k.run("move 700 500\nwait 0.5\n" + c.rest + "\nwait " + std::to_string(c.seconds))) << c.what;
        EXPECT_EQ(sections(k)["revealed"], c.revealed) << c.what;
        EXPECT_EQ(sections(k)["revealOnHover"], c.hover) << c.what;
        ASSERT_TRUE(k.run("move 700 500\nwait 0.5")) << c.what;
    }
}

// Where revealing would leave the hidden items behind the notch, the picker opens instead,
// listing them as hidden by the user.
TEST(HiddenSection, RevealingBehindTheNotchOpensThePickerInstead) {
    auto s = scenarioNamed("default");
    s.screenRecording = true;
    // Where the items stand, leftmost last: the separator is put right of the two leftmost,
    // which the notch hides (as a place remembered from a display without one would).
    std::vector<double> positions;
    std::vector<std::string> leftmost;
    {
        testing_support::VirtualMacFixture bare(s);
        auto slots = bare.machine().windowServer().statusSlots();
        for (const auto& slot : slots)
            if (!slot.fixed) positions.push_back(slot.position);
        std::sort(positions.begin(), positions.end());
        leftmost = {slots[0].setup.description, slots[1].setup.description};
        ASSERT_FALSE(slots[1].onScreen);
    }
    ASSERT_GE(positions.size(), 3u);
    testing_support::VirtualMacFixture mac(s, &kestrune::applicationMain, false);
    auto& defaults = mac.machine().systemServices().defaults();
    const std::string domain = s.kestrune.bundleId;
    defaults.set(domain, "NSStatusItem Preferred Position Kestrune.hidden",
                 base::Value((positions[positions.size() - 2] + positions[positions.size() - 3]) / 2));
    defaults.set(domain, "NSStatusItem Preferred Position Kestrune.alwaysHidden", base::Value(positions.back() + 100));
    mac.boot();
    mac.wait(4);

    auto hidden = mac.dump("sections")["sections"]["hidden"];
    ASSERT_EQ(hidden.size(), 2u) << hidden.dump();
    ASSERT_TRUE(mac.run("press Kestrune alt\nwait 1"));
    EXPECT_EQ(mac.dump("sections")["sections"]["revealed"], false) << "revealed behind the notch";
    auto picker = mac.dump("picker")["picker"];
    ASSERT_EQ(picker["visible"], true) << "the picker opens instead";
    int byUser = 0;
    for (const auto& cell : picker["cells"])
        if (cell["where"] == "user") {
            ++byUser;
            EXPECT_NE(std::find(leftmost.begin(), leftmost.end(), cell["name"].get<std::string>()), leftmost.end())
                << cell["name"];
        }
    EXPECT_EQ(byUser, 2);
}

// Kestrune quitting while its hidden section is shown ends cleanly: its timers stop with it,
// its separators leave the menu bar, and the machine runs on.
TEST(HiddenSection, QuittingWhileRevealedEndsCleanly) {
    for (int os : {26, 27}) {
        Kestrune k(roomy(os));
        hideWithTheEditor(k, "Cloudy");
        ASSERT_TRUE(k.run("press \"Kestrune Hidden Section\"\nwait 0.3"));
        ASSERT_EQ(sections(k)["revealed"], true) << os;
        ASSERT_TRUE(k.run("rpress Kestrune\nwait 0.3\npress \"Quit Kestrune\"\nwait 20\nmove 700 400\nwait 2"));
        EXPECT_EQ(k.dump("sections")["sections"], nullptr) << os;
        auto bar = k.dump("menubar")["menubar"];
        for (const auto& i : bar) EXPECT_NE(i["app"], "Kestrune") << os;
        EXPECT_EQ(itemOf(k.dump("menubar")["menubar"], "Timebox")["onScreen"], true) << os;
    }
}
