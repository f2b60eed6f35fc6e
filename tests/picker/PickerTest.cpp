// The picker, its status item and the shortcut on the virtual Mac, driven as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "app/AppDelegate.h"
#include "app/Main.h"
#include "main/KestruneGuest.h"
#include "overflow/OverflowModel.h"
#include "picker/HotkeyManager.h"
#include "picker/KestruneFixture.h"
#include "picker/OverflowPanel.h"
#include "picker/StatusBarController.h"
#include "support/VirtualMacFixture.h"
#include "ui/HostingView.h"

using picker_test::Kestrune;
using testing_support::VirtualMacFixture;
using testing_support::scenarioNamed;

namespace {


// A file that can't be opened gives an empty string and no error, so each caller checks the result
// of parsing the text before using it.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(Picker, LeftClickOpensBelowTheIconAndASecondClickCloses) {
    Kestrune mac;
    ASSERT_FALSE(mac.pickerVisible());
    ASSERT_TRUE(mac.run("press Kestrune\nwait 0.5"));
    ASSERT_TRUE(mac.pickerVisible());
    auto picker = mac.pickerFrame();
    auto status = mac.statusFrame();
    EXPECT_DOUBLE_EQ(picker[0] + picker[2], status[0] + status[2]) << "right edges aligned";
    EXPECT_DOUBLE_EQ(picker[1], status[1] + status[3] + 6) << "6 points below the menu bar";
    EXPECT_DOUBLE_EQ(picker[2], 460);
    ASSERT_TRUE(mac.run("press Kestrune\nwait 0.5"));
    EXPECT_FALSE(mac.pickerVisible());
}

TEST(Picker, EscapeAndOutsideClicksClose) {
    Kestrune mac;
    ASSERT_TRUE(mac.run("press Kestrune\nwait 0.5\nkey escape\nwait 0.2"));
    EXPECT_FALSE(mac.pickerVisible());
    ASSERT_TRUE(mac.run("press Kestrune\nwait 0.5\nkey a\nwait 0.2"));
    EXPECT_TRUE(mac.pickerVisible()) << "other keys do nothing special";
    ASSERT_TRUE(mac.run("click 300 600\nwait 0.2"));
    EXPECT_FALSE(mac.pickerVisible());
}

TEST(Picker, PickingClosesFirstAndPressesFiftyMillisecondsLater) {
    Kestrune mac;
    ASSERT_TRUE(mac.run("press Kestrune\nwait 1"));
    std::optional<kestrune::MenuBarItem> hidden;
    {
        auto scope = mac.inGuest();
        for (auto& item : mac.delegate()->model->listedItems())
            if (!item.isOnScreen && item.owner) hidden = item;
    }
    ASSERT_TRUE(hidden);
    {
        auto scope = mac.inGuest();
        mac.root()->panel->activate(*hidden);
        EXPECT_FALSE(mac.root()->panel->isVisible());
    }
    mac.wait(0.04);
    EXPECT_TRUE(mac.dump("presses")["presses"].empty());
    mac.wait(0.2);
    auto presses = mac.dump("presses")["presses"];
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0]["app"], hidden->owner->name);
}

TEST(Picker, WhileClosedItsViewIsNotRebuiltAndItOpensWithWhatChangedMeanwhile) {
    Kestrune mac;
    auto rebuilds = [&] {
        auto scope = mac.inGuest();
        return mac.root()->panel->host->rebuildCount();
    };
    mac.wait(5);
    int before = rebuilds();
    ASSERT_TRUE(mac.run("launch {\"pid\": 777, \"name\": \"Latecomer\", \"bundleId\": \"com.example.latecomer\", "
                        "\"items\": [{\"symbol\": \"star\", \"width\": 24, \"description\": \"Latecomer\"}]}\n"
                        "wait 30"));
    EXPECT_EQ(rebuilds(), before) << "ten warm ticks and a sweep with the picker closed";
    ASSERT_TRUE(mac.run("press Kestrune\nwait 0.5"));
    auto picker = mac.dump("picker");
    std::vector<std::string> cells;
    for (auto& cell : picker["picker"]["cells"]) cells.push_back(cell["name"]);
    EXPECT_NE(std::find(cells.begin(), cells.end(), "Latecomer"), cells.end());
    EXPECT_GT(rebuilds(), before);
}

TEST(Shortcut, TogglesThePickerAndFollowsTheSetting) {
    Kestrune mac;
    ASSERT_TRUE(mac.run("key ctrl+alt+cmd+t\nwait 0.5"));
    EXPECT_TRUE(mac.pickerVisible());
    ASSERT_TRUE(mac.run("key ctrl+alt+cmd+t\nwait 0.5"));
    EXPECT_FALSE(mac.pickerVisible());
    ASSERT_EQ(mac.machine().eventRouter().hotKeys().size(), 1u);
    auto first = mac.machine().eventRouter().hotKeys()[0];
    EXPECT_EQ(first.keyCode, 17u);
    EXPECT_EQ(first.modifiers, 0x1900u);
    EXPECT_EQ(first.hotKeyID.signature, 0x4B53544Eu);

    auto setHotkey = [&](bool on) {
        auto scope = mac.inGuest();
        auto& store = kestrune::SettingsStore::shared();
        auto s = store.settings.get();
        s.hotkeyEnabled = on;
        store.settings = s;
    };
    setHotkey(true);  // unchanged: nothing is touched
    EXPECT_EQ(mac.machine().eventRouter().hotKeys().at(0).id, first.id);
    setHotkey(false);
    EXPECT_TRUE(mac.machine().eventRouter().hotKeys().empty());
    EXPECT_EQ(mac.machine().eventRouter().hotKeyHandlerCount(), 0);
    setHotkey(true);
    ASSERT_EQ(mac.machine().eventRouter().hotKeys().size(), 1u);
    EXPECT_NE(mac.machine().eventRouter().hotKeys()[0].id, first.id);
    EXPECT_EQ(mac.machine().eventRouter().hotKeyHandlerCount(), 1);
}

TEST(StatusMenu, HasItsCommandsInOrder) {
    Kestrune mac;
    std::vector<std::string> titles;
    {
        auto scope = mac.inGuest();
        // Flattens each item to one string: a separator becomes "-", and a key equivalent is
        // appended, so "Quit Kestrune" with "q" reads "Quit Kestrune ⌘q". The hidden flag isn't
        // consulted, so items that are currently hidden are listed too.
        for (auto& item : mac.delegate()->statusBar->menu->items)
            titles.push_back(item->isSeparator ? "-" : item->title + (item->keyEquivalent.empty() ? "" : " ⌘" + item->keyEquivalent));
    }
    std::vector<std::string> expected{"Kestrune", "-", "Show Hidden Items", "-", "Only Hidden Items in Picker",
                                      "Arrange Menu Bar Items…", "Settings… ⌘,", "-", "Launch at Login",
                                      "Grant Accessibility Permission…", "-", "About Kestrune", "Quit Kestrune ⌘q"};
    EXPECT_EQ(titles, expected) << "no update service in this scenario, so no \"Check for Updates…\"";
}

TEST(StatusMenu, LaunchAtLoginIsGreyedOutsideAnApplicationBundle) {
    auto scenario = scenarioNamed("default");
    scenario.kestrune.bundlePath = "/Users/dev/build/kestrune";
    Kestrune mac(scenario);
    auto scope = mac.inGuest();
    auto bar = mac.delegate()->statusBar;
    // No menu is opened here, so the test itself makes the call that brings the items' enabled,
    // hidden and tooltip values up to date.
    bar->menuNeedsUpdate();
    EXPECT_FALSE(bar->loginItem->enabled);
    EXPECT_EQ(bar->loginItem->toolTip, "Available when running from Kestrune.app");
    EXPECT_TRUE(bar->axItem->hidden) << "Accessibility is granted in this scenario";
}

// The menu item and the settings window's switch follow one rule; a file named only ".app"
// is a hidden file, not a bundle.
TEST(StatusMenu, LaunchAtLoginIsOfferedByTheMenuAndTheSettingsAlike) {
    struct Case {
        const char* bundlePath;
        bool offered;
    };
    // The second path checks that a trailing slash doesn't stop a bundle from being recognised;
    // the last checks that ending in ".app" isn't enough without a name before it.
    const Case cases[] = {
        {"/Applications/Kestrune.app", true},
        {"/Applications/Kestrune.app/", true},
        {"/Users/dev/build/kestrune", false},
        {"/Applications/.app", false},
    };
    for (const auto& c : cases) {
        // The bundle path is part of the scenario the machine is built from, so every case needs a
        // machine of its own.
        auto scenario = scenarioNamed("default");
        scenario.kestrune.bundlePath = c.bundlePath;
        Kestrune mac(scenario);
        auto scope = mac.inGuest();
        auto bar = mac.delegate()->statusBar;
        bar->menuNeedsUpdate();
        EXPECT_EQ(bar->loginItem->enabled, c.offered) << c.bundlePath << ": menu";
        bar->openSettings();
        ASSERT_TRUE(mac.delegate()->settingsWindow) << c.bundlePath;
        auto host = std::dynamic_pointer_cast<ui::HostingView>(mac.delegate()->settingsWindow->contentView());
        ASSERT_TRUE(host) << c.bundlePath;
        host->update();
        // Holds a copy of the node, which stays valid after the list returned by inspect is gone.
        // It stays empty if no switch has this label, and the assertion below then stops the test.
        std::optional<ui::InspectNode> toggle;
        for (auto& node : host->inspect())
            if (node.kind == "toggle" && node.text == "Launch at login") toggle = node;
        ASSERT_TRUE(toggle) << c.bundlePath;
        EXPECT_EQ(toggle->enabled, c.offered) << c.bundlePath << ": settings switch";
        EXPECT_EQ(toggle->tooltip, bar->loginItem->toolTip) << c.bundlePath;
        mac.delegate()->settingsWindow->close();
    }
}

TEST(StatusMenu, ArrangeAndSettingsChooseTheirTab) {
    Kestrune mac;
    auto scope = mac.inGuest();
    auto bar = mac.delegate()->statusBar;
    bar->openArrange();
    ASSERT_TRUE(mac.delegate()->settingsWindow);
    // Kept across the second call so the pointers can be compared: openSettings has to change the
    // tab of the window already there, not create another.
    auto window = mac.delegate()->settingsWindow;
    EXPECT_EQ(window->title(), "Kestrune Settings");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(mac.delegate()->settingsTab->tab.get(), kestrune::SettingsTab::arrange);
    bar->openSettings();
    EXPECT_EQ(mac.delegate()->settingsWindow, window) << "one window, reused";
    EXPECT_EQ(mac.delegate()->settingsTab->tab.get(), kestrune::SettingsTab::general);
}

TEST(HiddenIconHint, ShowsOnceWhenTheIconIsUnderTheNotch) {
    auto parsed = kestrune::wiring::parseKestruneScenario(readText(KESTRUNE_SOURCE_DIR "/tests/picker/icon-under-notch.json"));
    ASSERT_TRUE(parsed.ok());
    VirtualMacFixture mac(*parsed, &kestrune::applicationMain);
    // One script: the hint is modal, and a script that ends leaves no modal run open.
    mac.clearOutput();
    ASSERT_TRUE(mac.run("wait 1.4\ndump alert\nwait 0.2\ndump alert\npress \"Open Picker\"\nwait 0.5\ndump picker\n"));
    std::vector<nlohmann::json> dumps;
    std::istringstream lines(mac.output());
    for (std::string line; std::getline(lines, line);) dumps.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(dumps.size(), 3u);
    EXPECT_TRUE(dumps[0]["alert"].is_null()) << "not before 1.5 s";
    ASSERT_FALSE(dumps[1]["alert"].is_null());
    EXPECT_EQ(dumps[1]["alert"]["message"], "Kestrune's icon is hidden behind the notch");
    auto picker = dumps[2]["picker"];
    EXPECT_TRUE(picker["visible"].get<bool>());
    // The icon is under the notch: the picker goes to the right end of the visible frame.
    EXPECT_DOUBLE_EQ(picker["frame"][0].get<double>() + picker["frame"][2].get<double>(), 1512 - 6);
}

// Wherever the system does not draw Kestrune's icon, the hint comes, once, and says where the
// icon is in the words of the picker's tooltips; where it is drawn, none comes.
TEST(HiddenIconHint, ShowsWheneverTheIconIsNotDrawnAndSaysWhere) {
    auto base = kestrune::wiring::parseKestruneScenario(readText(KESTRUNE_SOURCE_DIR "/tests/picker/icon-under-notch.json"));
    ASSERT_TRUE(base.ok());
    auto noNotch = *base;
    noNotch.display.notch.reset();
    noNotch.display.menuBarHeight = 24;
    noNotch.display.width = 1100;
    // The housing spans 500 to 700 points; the icon lands right of it, where the long menus reach.
    auto narrow = *base;
    narrow.display.width = 1200;
    narrow.apps.resize(6);
    narrow.frontmostApp.menus = {"File",    "Edit",   "View",   "Go",     "Window", "Help",  "Bookmarks", "Develop",
                                 "History", "Tools",  "Extras", "Format", "Insert", "Table", "Arrange",   "Share"};
    auto modern = *base;
    modern.osMajor = 27;
    auto drawn = scenarioNamed("default");
    drawn.screenRecording = true;
    struct Case {
        const char* what;
        vmac::Scenario scenario;
        const char* message;  // null: no hint
    };
    const Case cases[] = {
        {"under the notch", *base, "Kestrune's icon is hidden behind the notch"},
        {"no notch, a full menu bar", noNotch, "Kestrune's icon is hidden behind the app menus"},
        {"a narrow notched display, under the app menus", narrow, "Kestrune's icon is hidden behind the app menus"},
        {"version 27, in the overflow", modern, "Kestrune's icon is in the menu bar's overflow"},
        {"drawn", drawn, nullptr},
    };
    for (const auto& c : cases) {
        VirtualMacFixture mac(c.scenario, &kestrune::applicationMain);
        mac.clearOutput();
        ASSERT_TRUE(mac.run("wait 1.7\ndump status\ndump alert\n")) << c.what;
        std::vector<nlohmann::json> dumps;
        std::istringstream lines(mac.output());
        for (std::string line; std::getline(lines, line);) dumps.push_back(nlohmann::json::parse(line));
        ASSERT_EQ(dumps.size(), 2u) << c.what;
        EXPECT_EQ(dumps[0]["status"]["visible"].get<bool>(), c.message == nullptr) << c.what;
        if (c.message) {
            ASSERT_FALSE(dumps[1]["alert"].is_null()) << c.what;
            EXPECT_EQ(dumps[1]["alert"]["message"], c.message) << c.what;
        } else {
            EXPECT_TRUE(dumps[1]["alert"].is_null()) << c.what;
        }
    }
}

namespace {

// Without a notch, an anchor anywhere along the bar counts as visible, so the cases at both screen
// ends test only the edge margins. The lower bar of 24 points also lets an anchor 40 points tall
// reach below it.
vmac::Scenario flatDisplay() {
    auto s = scenarioNamed("default");
    s.display.notch.reset();
    s.display.menuBarHeight = 24;
    return s;
}

vmac::Scenario iconUnderNotch() {
    auto parsed = kestrune::wiring::parseKestruneScenario(readText(KESTRUNE_SOURCE_DIR "/tests/picker/icon-under-notch.json"));
    if (!parsed) throw std::runtime_error(parsed.error());
    return *parsed;
}

}  // namespace

// Where the picker opens: below the icon with the right edges aligned, or at the right end of
// the screen when the icon is under the notch or left of it; never closer than 6 points to
// either screen edge; its top 6 points below the lower of the icon and the menu bar.
TEST(Picker, PlacementFollowsTheIconTheNotchAndTheScreenEdges) {
    enum class Edge { iconRight, right, left };
    struct Case {
        const char* what;
        std::function<vmac::Scenario()> scenario;
        std::string open;                 // a script that opens the picker, or
        std::optional<base::Rect> anchor;  // the rectangle it is shown below (top-left coordinates)
        Edge edge;
        double at;   // the expected right or left edge (unused for iconRight)
        double top;  // the expected top edge
    };
    const double screenRight = 1512, margin = 6;
    const Case cases[] = {
        {"icon right of the notch", [] { return scenarioNamed("default"); }, "press Kestrune", {}, Edge::iconRight, 0,
         37 + margin},
        {"no notch", [] { return scenarioNamed("no-notch"); }, "press Kestrune", {}, Edge::iconRight, 0, 24 + margin},
        {"icon under the notch, by the shortcut", iconUnderNotch, "key ctrl+alt+cmd+t", {}, Edge::right,
         screenRight - margin, 37 + margin},
        {"anchor left of the notch", [] { return scenarioNamed("default"); }, "", base::Rect(100, 0, 24, 37),
         Edge::right, screenRight - margin, 37 + margin},
        {"anchor shorter than the menu bar: the bar's bottom counts", [] { return scenarioNamed("default"); }, "",
         base::Rect(1000, 0, 24, 22), Edge::right, 1024, 37 + margin},
        {"anchor reaching below the menu bar: its bottom counts", flatDisplay, "", base::Rect(1000, 0, 24, 40),
         Edge::right, 1024, 40 + margin},
        {"anchor at the left end", flatDisplay, "", base::Rect(10, 0, 24, 24), Edge::left, margin, 24 + margin},
        {"anchor at the right end", flatDisplay, "", base::Rect(1490, 0, 22, 24), Edge::right, screenRight - margin,
         24 + margin},
    };
    for (const auto& c : cases) {
        Kestrune mac(c.scenario());
        if (c.anchor) {
            auto scope = mac.inGuest();
            const double height = mac.machine().scenario().display.height;
            const base::Rect& a = *c.anchor;
            mac.root()->panel->show(base::Rect(a.x(), height - a.maxY(), a.width(), a.height()));
        } else {
            ASSERT_TRUE(mac.run(c.open)) << c.what;
        }
        mac.wait(0.3);
        ASSERT_TRUE(mac.pickerVisible()) << c.what;
        auto frame = mac.pickerFrame();
        EXPECT_DOUBLE_EQ(frame[2], 460) << c.what;
        EXPECT_DOUBLE_EQ(frame[1], c.top) << c.what;
        switch (c.edge) {
            case Edge::iconRight: {
                auto status = mac.statusFrame();
                EXPECT_DOUBLE_EQ(frame[0] + frame[2], status[0] + status[2]) << c.what;
                break;
            }
            case Edge::right: EXPECT_DOUBLE_EQ(frame[0] + frame[2], c.at) << c.what; break;
            case Edge::left: EXPECT_DOUBLE_EQ(frame[0], c.at) << c.what; break;
        }
    }
}

// While the picker is open, items leaving and arriving resize it in place: same width, same
// top, same right edge, one row of cells fewer or more.
TEST(Picker, ResizesInPlaceWhenItemsChangeWhileOpen) {
    Kestrune mac;
    ASSERT_TRUE(mac.run("press Kestrune\nwait 1"));
    auto before = mac.dump("picker")["picker"];
    const std::size_t cells = before["cells"].size();
    ASSERT_EQ(cells, 24u) << "five rows of five cells, the last one short";
    std::vector<double> frame = before["frame"];

    ASSERT_TRUE(mac.run("quit com.example.cloudy\nquit com.example.tunes\nquit com.example.clipkeeper\n"
                        "quit com.example.weatherly\nquit com.example.timebox\nwait 2"));
    auto fewer = mac.dump("picker")["picker"];
    ASSERT_TRUE(fewer["visible"].get<bool>());
    EXPECT_EQ(fewer["cells"].size(), cells - 5);
    std::vector<double> smaller = fewer["frame"];
    EXPECT_LT(smaller[3], frame[3]) << "a row fewer";
    EXPECT_DOUBLE_EQ(smaller[1], frame[1]);
    EXPECT_DOUBLE_EQ(smaller[0], frame[0]);
    EXPECT_DOUBLE_EQ(smaller[2], 460);

    ASSERT_TRUE(mac.run(R"(launch {"pid": 777, "name": "Gadgets", "bundleId": "com.example.gadgets", "items": [)"
                        R"({"symbol": "bolt"}, {"symbol": "star"}, {"symbol": "home"}, {"symbol": "wifi"}, )"
                        R"({"symbol": "flag"}, {"symbol": "face"}, {"symbol": "public"}]})"
                        "\nwait 3"));
    auto more = mac.dump("picker")["picker"];
    ASSERT_TRUE(more["visible"].get<bool>());
    EXPECT_EQ(more["cells"].size(), cells - 5 + 7);
    std::vector<double> larger = more["frame"];
    EXPECT_GT(larger[3], frame[3]) << "a row more than at first";
    EXPECT_DOUBLE_EQ(larger[1], frame[1]);
    EXPECT_DOUBLE_EQ(larger[0], frame[0]);
}

// The panel takes the appearance the captured glyphs were drawn for: light glyphs read only on
// a dark panel, dark ones only on a light panel. Without live icons it follows the system.
TEST(Picker, AppearanceFollowsTheCapturedGlyphs) {
    using platform::Appearance;
    struct Case {
        const char* what;
        Appearance menuBar;
        bool screenRecording;
        bool liveIcons;
        std::optional<Appearance> panel;
    };
    const Case cases[] = {
        {"light glyphs of a dark menu bar", Appearance::darkAqua, true, true, Appearance::darkAqua},
        {"dark glyphs of a light menu bar", Appearance::aqua, true, true, Appearance::aqua},
        {"live icons off", Appearance::darkAqua, true, false, std::nullopt},
        {"no Screen Recording", Appearance::darkAqua, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto scenario = scenarioNamed("default");
        scenario.appearance = c.menuBar;
        scenario.screenRecording = c.screenRecording;
        Kestrune mac(scenario);
        mac.setLiveIcons(c.liveIcons);
        ASSERT_TRUE(mac.run("press Kestrune\nwait 2")) << c.what;
        auto scope = mac.inGuest();
        auto panel = mac.root()->panel;
        ASSERT_TRUE(panel->isVisible()) << c.what;
        if (c.liveIcons && c.screenRecording) {
            EXPECT_FALSE(panel->model->images.get().empty()) << c.what;
        }
        EXPECT_EQ(panel->window->appearance(), c.panel) << c.what;
    }
}

// Which picture a cell shows, read from the open picker: with the modern layout a capture wins
// over a known system symbol, with the classic one the symbol wins; an item without a symbol
// shows its capture, and with live icons off the symbol or the application's icon.
TEST(Picker, CellsChooseCaptureOrSymbolByLayout) {
    struct Case {
        int osMajor;
        bool liveIcons;
        const char* wifi;    // a system item with a symbol
        const char* cloudy;  // an application's item without one
    };
    const Case cases[] = {
        {26, true, "symbol", "capture"},
        {27, true, "capture", "capture"},
        {26, false, "symbol", "appIcon"},
        {27, false, "symbol", "appIcon"},
    };
    for (const auto& c : cases) {
        auto scenario = scenarioNamed(c.osMajor > 26 ? "modern" : "default");
        scenario.screenRecording = true;
        Kestrune mac(scenario);
        mac.setLiveIcons(c.liveIcons);
        ASSERT_TRUE(mac.run("key ctrl+alt+cmd+t\nwait 2"));
        std::map<std::string, std::string> icons;
        auto cells = mac.dump("picker")["picker"]["cells"];
        for (auto& cell : cells) icons[cell["name"]] = cell["icon"];
        std::string what = "version " + std::to_string(c.osMajor) + (c.liveIcons ? ", live icons" : ", live icons off");
        EXPECT_EQ(icons["Wi\u2011Fi"], c.wifi) << what;
        EXPECT_EQ(icons["Cloudy"], c.cloudy) << what;
    }
}

// The picker is a non-activating panel and About a window of the system's: over the settings
// window, opening and closing either leaves Kestrune in front, and the settings window key
// again, so that Command-W then closes it.
TEST(Picker, ClosingItOrAboutLeavesTheSettingsWindowKey) {
    struct Case {
        const char* what;
        std::string opens, closes;
    };
    const Case cases[] = {
        {"the picker from the status item, Escape", "press Kestrune\n", "key escape\n"},
        {"the picker, its status item again", "press Kestrune\n", "press Kestrune\n"},
        {"the picker from the shortcut, Escape", "key ctrl+alt+cmd+t\n", "key escape\n"},
        {"About, Command-W", "rpress Kestrune\nwait 0.5\npress \"About Kestrune\"\n", "key cmd+w\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto scenario = scenarioNamed("default");
        scenario.screenRecording = true;  // no first-run prompt
        Kestrune mac(scenario);
        mac.clearOutput();
        ASSERT_TRUE(mac.run("rpress Kestrune\nwait 0.5\npress \"Settings…\"\nwait 0.5\n" + c.opens + "wait 0.5\n"
                            "dump frontmost\n" + c.closes + "wait 0.5\ndump frontmost\ndump picker\n"
                            "key cmd+w\nwait 0.5\ndump frontmost\n"));
        auto dumps = mac.takeDumps();
        ASSERT_EQ(dumps.size(), 4u);
        EXPECT_EQ(dumps[0]["frontmost"]["name"], "Kestrune") << "while it is open";
        EXPECT_EQ(dumps[1]["frontmost"]["name"], "Kestrune") << "once it has closed";
        EXPECT_FALSE(dumps[2]["picker"]["visible"].get<bool>());
        EXPECT_EQ(dumps[3]["frontmost"]["name"], "Finder") << "Command-W closed the settings window";
    }
}

// While the picker is open, Kestrune's icon is drawn pressed (lighter, on the dark menu bar),
// however the picker opened, and plain again once it has closed.
TEST(Picker, TheStatusItemIsDrawnPressedWhileItIsOpen) {
    auto scenario = scenarioNamed("default");
    scenario.screenRecording = true;  // no first-run prompt
    Kestrune mac(scenario);
    auto frame = mac.statusFrame();
    base::Point beside{frame[0] + 3, frame[1] + frame[3] / 2};  // inside the item, off its glyph
    auto plain = mac.drawnAt(beside);
    auto pressed = [&] {
        auto p = mac.drawnAt(beside);
        return p.r > plain.r && p.g > plain.g && p.b > plain.b;
    };
    struct Case { const char* what; std::string opens, closes; };
    const Case cases[] = {
        {"from the status item, closed with Escape", "press Kestrune\n", "key escape\n"},
        {"from the shortcut, closed by the status item", "key ctrl+alt+cmd+t\n", "press Kestrune\n"},
        {"from the status item, closed by a pick", "press Kestrune\n", "press \"Cloudy\"\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(mac.run(c.opens + "wait 0.5\n"));
        ASSERT_TRUE(mac.pickerVisible()) << c.what;
        EXPECT_TRUE(pressed()) << c.what;
        ASSERT_TRUE(mac.run(c.closes + "wait 0.5\n"));
        EXPECT_FALSE(mac.pickerVisible()) << c.what;
        EXPECT_FALSE(pressed()) << c.what;
        ASSERT_TRUE(mac.run("key escape\nwait 0.2\n"));  // an item menu the pick opened
    }
}

// The picker's "Settings…" footer and the status menu's "Settings…" both close the picker and
// bring the settings window up on its General tab, though it was last left on another tab.
TEST(Picker, SettingsFromTheFooterOrTheMenuOpensTheWindowOnItsGeneralTab) {
    struct Case { const char* what; std::string opens; };
    const Case cases[] = {
        {"the picker's footer", "press Kestrune\nwait 1\npress \"Settings…\"\n"},
        {"the status menu", "rpress Kestrune\nwait 0.5\npress \"Settings…\"\n"},
    };
    auto selectedTab = [](Kestrune& mac) -> std::string {
        auto scope = mac.inGuest();
        auto window = mac.root()->settingsWindow;
        if (!window || !window->isVisible()) return "";
        auto host = std::dynamic_pointer_cast<ui::HostingView>(window->contentView());
        for (const auto& node : host ? host->inspect() : std::vector<ui::InspectNode>{})
            if (node.kind == "tab" && node.selected) return node.text;
        return "";
    };
    for (const auto& c : cases) {
        auto scenario = scenarioNamed("default");
        scenario.screenRecording = true;  // no first-run prompt
        Kestrune mac(scenario);
        ASSERT_TRUE(mac.run("rpress Kestrune\nwait 0.5\npress \"Arrange Menu Bar Items…\"\nwait 1\n")) << c.what;
        ASSERT_NE(selectedTab(mac), "General") << c.what << ": left on another tab";
        ASSERT_TRUE(mac.run("key cmd+w\nwait 0.5\n")) << c.what;
        ASSERT_EQ(selectedTab(mac), "") << c.what << ": closed";
        ASSERT_TRUE(mac.run(c.opens + "wait 0.5\n")) << c.what;
        EXPECT_EQ(selectedTab(mac), "General") << c.what;
        EXPECT_FALSE(mac.pickerVisible()) << c.what;
    }
}
