// The order editor driven by a script, as a user would: rows dragged in the settings window,
// Apply pressed, a click made during the run, and the dumps read afterwards.
#include <gtest/gtest.h>

#include <sstream>

#include "app/AppDelegate.h"
#include "app/Main.h"
#include "app/SystemAppServices.h"
#include "arrange/ArrangeModel.h"
#include "arrange/ArrangePlanning.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsView.h"
#include "picker/StatusBarController.h"
#include "support/VirtualMacFixture.h"
#include "ui/Font.h"
#include "ui/HostingView.h"
#include "ui/Inspect.h"
#include "ui/TextMeasure.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"

// The script side of the editor is part of the program's wiring; it is compiled in here so the
// tests drive exactly what the program installs.
#include "main/Wiring.h"

using namespace kestrune;
using testing_support::VirtualMacFixture;
using testing_support::scenarioNamed;

namespace {

// The settings window on the order editor, made by the program's own factory in the guest.
struct EditorWindow {
    SystemAppServices services;
    std::shared_ptr<ArrangeModel> model;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<ui::HostingView> host;

    explicit EditorWindow(VirtualMacFixture& mac) : services(mac.guest()->system()) {
        auto in = mac.inGuest();
        auto made = makeSettingsWindow(mac.guest()->system(), mac.guestPath(), [] { return std::optional<base::Rect>(); },
                                       SettingsStore::shared(), services);
        model = made.arrange;
        window = made.window;
        made.tabs->tab = SettingsTab::arrange;
        window->makeKeyAndOrderFront();
        host = std::dynamic_pointer_cast<ui::HostingView>(window->contentView());
    }
    void close(VirtualMacFixture& mac) {
        auto in = mac.inGuest();
        window->close();
        window.reset();
        host.reset();
        model.reset();
    }
};

}  // namespace

TEST(ArrangeScript, RowsDraggedAndAppliedGiveTheWantedOrderWithTheFewestDrags) {
    VirtualMacFixture mac(scenarioNamed("default"), [] { return 0; });
    EditorWindow editor(mac);
    auto& model = editor.model;
    kestrune::wiring::installArrangeDumps(mac.machine(), mac.driver(), [&model](vmac::Guest&) { return model; });
    mac.wait(3);
    auto before = mac.dump("arrange")["arrange"];
    EXPECT_EQ(before["message"], nullptr);
    EXPECT_EQ(before["apply"], false);
    EXPECT_EQ(before["refresh"], true);
    std::vector<std::string> shown = before["movable"];  // right to left
    ASSERT_GE(shown.size(), 5u);

    // Three rows of drawn items dragged: the rightmost onto the fourth, the fifth onto the
    // first, the third onto the second.
    std::ostringstream script;
    script << "drag-row \"" << shown[0] << "\" \"" << shown[3] << "\"\n"
           << "drag-row \"" << shown[4] << "\" \"" << shown[0] << "\"\n"
           << "drag-row \"" << shown[2] << "\" \"" << shown[1] << "\"\n";
    ASSERT_TRUE(mac.run(script.str()));
    auto edited = mac.dump("arrange")["arrange"];
    EXPECT_EQ(edited["apply"], true);
    EXPECT_EQ(edited["revert"], true);
    std::vector<std::string> wanted = edited["movable"];
    ASSERT_NE(wanted, shown);

    // The fewest drags: every item outside the longest run that keeps its relative order.
    std::vector<long> positions;
    for (auto& name : wanted)
        positions.push_back(std::find(shown.begin(), shown.end(), name) - shown.begin());
    auto fewest = wanted.size() - ArrangePlanning::longestIncreasingSubsequence(positions).size();

    // Pressing Apply leaves the pointer on the button: that is where it must be afterwards.
    auto applyAt = mac.driver().findPress("Apply");
    ASSERT_TRUE(applyAt);
    ASSERT_TRUE(mac.run("press Apply\nwait 1.5\nclick 700 12\nwait 30"));
    auto after = mac.dump("arrange")["arrange"];
    EXPECT_EQ(after["message"], "Done");
    EXPECT_EQ(after["busy"], false);
    EXPECT_EQ(after["apply"], false);
    EXPECT_EQ(std::vector<std::string>(after["movable"]), wanted);

    // The machine's own truth, right to left, named as the rows name the windows.
    std::vector<std::string> real;
    {
        auto in = mac.inGuest();
        auto rows = model->entries.get();
        auto slots = mac.machine().windowServer().statusSlots();
        for (auto it = slots.rbegin(); it != slots.rend(); ++it)
            for (auto& e : rows)
                if (e.id == it->windowNumber && e.kind == ArrangeEntry::Kind::item) real.push_back(e.name);
    }
    EXPECT_EQ(real, wanted);

    std::istringstream log(mac.readFile("Library/Logs/Kestrune.log"));
    std::size_t rounds = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find("arrange: round") != std::string::npos) ++rounds;
    EXPECT_EQ(rounds, fewest);
    // The click made during the run reached nothing, and the pointer is back.
    EXPECT_TRUE(mac.dump("presses")["presses"].empty());
    EXPECT_EQ(mac.machine().eventRouter().pointer(), applyAt->at);

    editor.close(mac);
}

namespace {

// The label of the selected tab of the settings window, or "" when it is not shown.
std::string shownSettingsTab(VirtualMacFixture& mac) {
    auto in = mac.inGuest();
    auto window = mac.root()->settingsWindow;
    if (!window || !window->isVisible()) return "";
    auto host = std::dynamic_pointer_cast<ui::HostingView>(window->contentView());
    if (!host) return "";
    for (const auto& node : host->inspect())
        if (node.kind == "tab" && node.selected) return node.text;
    return "";
}

}  // namespace

// The whole way a user takes: the picker open, a right click on the icon closes it and shows
// the menu, and "Arrange Menu Bar Items…" opens the settings window on the order editor,
// listing the real menu bar right to left. Coming back later from the General tab, the menu
// item chooses the editor again.
TEST(ArrangeScript, TheStatusMenuOpensTheEditorOnTheRealOrder) {
    VirtualMacFixture mac(scenarioNamed("default"), &kestrune::applicationMain);
    mac.wait(0.5);
    // One script from the click to the menu item: a script that ends closes the menu it left open.
    mac.clearOutput();
    ASSERT_TRUE(mac.run("press Kestrune\nwait 0.5\ndump picker\nrpress Kestrune\nwait 0.3\ndump picker\ndump menu\n"
                        "dump arrange\npress \"Arrange Menu Bar Items\u2026\"\nwait 3\ndump menu\n"));
    std::vector<nlohmann::json> dumps;
    std::istringstream lines(mac.output());
    for (std::string line; std::getline(lines, line);) dumps.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(dumps.size(), 5u);
    EXPECT_TRUE(dumps[0]["picker"]["visible"].get<bool>());
    EXPECT_FALSE(dumps[1]["picker"]["visible"].get<bool>()) << "the right click closes the picker";
    ASSERT_TRUE(dumps[2]["menu"].is_array()) << "and shows the menu";
    EXPECT_TRUE(dumps[3]["arrange"].is_null()) << "no editor before its first use";
    EXPECT_TRUE(dumps[4]["menu"].is_null());
    EXPECT_EQ(shownSettingsTab(mac), "Menu Bar Order");
    bool titled = false;
    auto windows = mac.dump("windows")["windows"];
    for (auto& w : windows)
        if (w.value("kCGWindowName", "") == "Kestrune Settings" && w.value("kCGWindowIsOnscreen", false)) titled = true;
    EXPECT_TRUE(titled) << "the settings window is on screen";

    auto arrange = mac.dump("arrange")["arrange"];
    EXPECT_EQ(arrange["message"], nullptr);
    EXPECT_EQ(arrange["apply"], false);
    // The machine's own truth, right to left, named as the rows name the windows.
    std::vector<std::string> movable, fixed;
    {
        auto in = mac.inGuest();
        auto rows = mac.root()->arrangeModel->entries.get();
        auto slots = mac.machine().windowServer().statusSlots();
        for (auto it = slots.rbegin(); it != slots.rend(); ++it)
            for (auto& e : rows)
                if (e.id == it->windowNumber && !e.isSeparator())
                    (e.kind == ArrangeEntry::Kind::item ? movable : fixed).push_back(e.name);
        EXPECT_EQ(rows.size(), slots.size()) << "one row per menu bar item";
    }
    EXPECT_EQ(std::vector<std::string>(arrange["movable"]), movable);
    EXPECT_EQ(std::vector<std::string>(arrange["fixed"]), fixed);
    EXPECT_EQ(fixed, (std::vector<std::string>{"Clock", "Control Center", "Kestrune"}));

    ASSERT_TRUE(mac.run("press General\nwait 0.3"));
    EXPECT_EQ(shownSettingsTab(mac), "General");
    ASSERT_TRUE(mac.run("rpress Kestrune\nwait 0.3\npress \"Arrange Menu Bar Items\u2026\"\nwait 0.5"));
    EXPECT_EQ(shownSettingsTab(mac), "Menu Bar Order");
}

namespace {

enum class Moment { beforeTheFirstDrag, duringADrag, duringTheFinalReread };

// Whether a run that Apply started has reached the moment.
bool reached(vmac::Machine& machine, ArrangeModel& model, Moment moment) {
    switch (moment) {
        case Moment::beforeTheFirstDrag: return model.isBusy.get() && machine.windowServer().dragsSeen() == 0;
        case Moment::duringADrag: return model.mouseGate.isEngaged() && machine.windowServer().dragsSeen() == 1;
        case Moment::duringTheFinalReread:
            return model.isBusy.get() && !model.mouseGate.isEngaged() && machine.windowServer().dragsSeen() == 2;
    }
    return false;
}

}  // namespace

// Kestrune quits, or the script and with it the machine ends, while an apply runs: at any
// moment of the run the process ends cleanly and the machine goes on (the sanitizers watch the
// run's frame outliving the model the settings window owned).
TEST(ArrangeScript, EndingWhileAnApplyRunsIsSafeAtEveryMoment) {
    struct Case {
        const char* name;
        Moment moment;
        bool kestruneQuits;  // otherwise the machine ends with the run under way
    };
    const Case cases[] = {
        {"quit before the first drag", Moment::beforeTheFirstDrag, true},
        {"quit during a drag", Moment::duringADrag, true},
        {"quit during the final reread", Moment::duringTheFinalReread, true},
        {"machine ends before the first drag", Moment::beforeTheFirstDrag, false},
        {"machine ends during a drag", Moment::duringADrag, false},
        {"machine ends during the final reread", Moment::duringTheFinalReread, false},
    };
    for (const auto& c : cases) {
        auto mac = std::make_unique<VirtualMacFixture>(scenarioNamed("default"), &kestrune::applicationMain);
        mac->wait(0.5);
        ASSERT_TRUE(mac->run("rpress Kestrune\nwait 0.3\npress \"Arrange Menu Bar Items\u2026\"\nwait 3\n"
                             "drag-row Cloudy Wi\u2011Fi\ndrag-row Tunes Battery\npress Apply"))
            << c.name;
        bool at = false;
        {
            auto in = mac->inMachine();
            auto& loop = mac->machine().runtime().loop;
            loop.runUntil(
                [&] {
                    auto guest = mac->inGuest();
                    auto* delegate = mac->root();
                    auto model = delegate ? delegate->arrangeModel : nullptr;
                    return at = model && reached(mac->machine(), *model, c.moment);
                },
                loop.clock().now() + runtime::seconds(60));
        }
        ASSERT_TRUE(at) << c.name;
        if (c.kestruneQuits) {
            ASSERT_TRUE(mac->machine().processTable().quitApp("org.kestrune.Kestrune")) << c.name;
            mac->wait(3);
            EXPECT_FALSE(mac->dump("menubar")["menubar"].empty()) << c.name << ": the machine goes on";
        }
        mac.reset();
    }
}

namespace {

std::vector<std::string> menuBarOrder(VirtualMacFixture& mac) {
    std::vector<std::string> out;
    auto bar = mac.dump("menubar");
    for (auto& item : bar["menubar"]) out.push_back(item["description"]);
    return out;
}

bool settingsWindowShown(VirtualMacFixture& mac) {
    auto in = mac.inGuest();
    auto window = mac.root()->settingsWindow;
    return window && window->isVisible();
}

}  // namespace

// As a person uses the editor: an edit survives a tab switch and Command-W with a reopen, the
// bar says what Apply will do, and after the run Undo (the button) puts the menu bar back with
// the fewest drags; then the button redoes, by Command-Shift-Z and not Command-Z.
TEST(ArrangeScript, AnEditSurvivesTabsAndReopeningAndAnApplyCanBeUndone) {
    VirtualMacFixture mac(scenarioNamed("default"), &kestrune::applicationMain);
    mac.wait(0.5);
    const auto launchOrder = menuBarOrder(mac);
    const std::string open = "rpress Kestrune\nwait 0.3\npress \"Arrange Menu Bar Items\u2026\"\nwait 3\n";
    ASSERT_TRUE(mac.run(open + "drag-row \"Password Vault\" \"Wi\u2011Fi\"\npress General\nwait 0.5\n"
                               "press \"Menu Bar Order\"\nwait 3"));
    auto edited = mac.dump("arrange")["arrange"];
    ASSERT_FALSE(edited["movable"].empty());
    EXPECT_EQ(edited["movable"][0], "Password Vault") << "the tab switch keeps the edit";
    EXPECT_EQ(edited["apply"], true);
    EXPECT_EQ(edited["plan"], "1 move");
    EXPECT_EQ(edited["message"], nullptr);
    EXPECT_EQ(edited["undo"], false);

    ASSERT_TRUE(mac.run("key cmd+w\nwait 0.5"));
    EXPECT_FALSE(settingsWindowShown(mac)) << "Command-W closes the window";
    ASSERT_TRUE(mac.run(open));
    auto reopened = mac.dump("arrange")["arrange"];
    EXPECT_EQ(reopened["movable"], edited["movable"]) << "closing and reopening keeps the edit";
    EXPECT_EQ(reopened["plan"], "1 move");

    ASSERT_TRUE(mac.run("press Apply\nwait 30"));
    auto applied = mac.dump("arrange")["arrange"];
    EXPECT_EQ(applied["message"], "Done");
    EXPECT_EQ(applied["undo"], true);
    EXPECT_EQ(applied["plan"], nullptr);
    EXPECT_NE(menuBarOrder(mac), launchOrder);
    ASSERT_TRUE(mac.run("key cmd+w\nwait 0.5\n" + open));
    EXPECT_EQ(mac.dump("arrange")["arrange"]["undo"], true) << "closing the window keeps Undo";

    const auto dragsBefore = mac.machine().windowServer().dragsSeen();
    ASSERT_TRUE(mac.run("press Undo\nwait 30"));
    EXPECT_EQ(menuBarOrder(mac), launchOrder);
    EXPECT_EQ(mac.machine().windowServer().dragsSeen() - dragsBefore, 1) << "one drag undoes one move";
    EXPECT_EQ(mac.dump("arrange")["arrange"]["message"], "Done");

    auto undone = mac.dump("arrange")["arrange"];
    EXPECT_EQ(undone["undo"], true);
    EXPECT_EQ(undone["redo"], true) << "after an Undo the button redoes";
    ASSERT_TRUE(mac.run("key cmd+z\nwait 30"));
    EXPECT_EQ(menuBarOrder(mac), launchOrder) << "Command-Z does not redo";
    ASSERT_TRUE(mac.run("key cmd+shift+z\nwait 30"));
    EXPECT_EQ(mac.dump("arrange")["arrange"]["movable"], edited["movable"]) << "Command-Shift-Z redoes";
    EXPECT_EQ(mac.dump("arrange")["arrange"]["redo"], false) << "after the Redo, Undo again";
}

// While a run is busy, its final reading of the menu bar included, the rows cannot be dragged:
// no edit is taken only to be read over, and the run ends "Done" on the order it reached.
TEST(ArrangeScript, RowsCannotBeDraggedWhileARunIsBusy) {
    auto scenario = scenarioNamed("default");
    for (auto& app : scenario.apps)
        if (app.name == "Weatherly") app.latencyMs = 700;
    VirtualMacFixture mac(scenario, &kestrune::applicationMain);
    mac.wait(0.5);
    ASSERT_TRUE(mac.run("rpress Kestrune\nwait 0.3\npress \"Arrange Menu Bar Items\u2026\"\nwait 20\n"
                        "drag-row \"Password Vault\" \"Wi\u2011Fi\"\npress Apply"));
    std::vector<std::string> wanted = mac.dump("arrange")["arrange"]["movable"];
    // Through the drags and through the reading after them.
    int tries = 0;
    bool readingTried = false;
    while (mac.dump("arrange")["arrange"]["busy"] == true) {
        readingTried = readingTried || mac.dump("arrange")["arrange"]["gate"] == false;
        EXPECT_FALSE(mac.run("drag-row Cloudy Tunes")) << tries << ": the list takes no drag";
        EXPECT_EQ(std::vector<std::string>(mac.dump("arrange")["arrange"]["movable"]), wanted) << tries;
        ASSERT_TRUE(mac.run("wait 0.25"));
        ASSERT_LT(++tries, 200);
    }
    EXPECT_GT(tries, 8);
    EXPECT_TRUE(readingTried);
    ASSERT_TRUE(mac.run("wait 3"));
    auto after = mac.dump("arrange")["arrange"];
    EXPECT_EQ(after["busy"], false);
    EXPECT_EQ(after["message"], "Done");
    EXPECT_EQ(after["plan"], nullptr);
    EXPECT_EQ(std::vector<std::string>(after["movable"]), wanted);
    EXPECT_TRUE(mac.run("drag-row Cloudy Tunes")) << "idle, the list takes drags again";
}

// Kestrune's own icon Command-dragged in among the items, then Cloudy moved to the top: the plan
// and the run work from where the icon really is, one drag puts Cloudy right of every other
// item, and no message names "?".
TEST(ArrangeScript, AnItemGoesToTheTopWhereverKestrunesIconStands) {
    VirtualMacFixture mac(scenarioNamed("default"), &kestrune::applicationMain);
    mac.wait(1);
    auto icon = mac.dump("status")["status"]["frame"];
    double hydrateX = -1;
    const auto before = mac.dump("menubar");
    for (auto& item : before["menubar"])
        if (item["app"] == "Hydrate") hydrateX = item["x"];
    ASSERT_GT(hydrateX, 0);
    std::ostringstream moveIcon;
    moveIcon << "drag " << icon[0].get<double>() + 12 << " 18 " << hydrateX - 2 << " 18 cmd\nwait 1\n";
    ASSERT_TRUE(mac.run(moveIcon.str() + "rpress Kestrune\nwait 0.3\npress \"Arrange Menu Bar Items\u2026\"\nwait 5"));
    double iconNow = mac.dump("status")["status"]["frame"][0];
    ASSERT_LT(iconNow, hydrateX + 1) << "the icon stands among the items";

    ASSERT_TRUE(mac.run("drag-row Cloudy \"Wi\u2011Fi\"\nwait 0.5"));
    auto edited = mac.dump("arrange")["arrange"];
    EXPECT_EQ(edited["plan"], "1 move");
    ASSERT_TRUE(mac.run("press Apply\nwait 30"));
    auto after = mac.dump("arrange")["arrange"];
    EXPECT_EQ(after["message"], "Done");
    EXPECT_EQ(after["drags"], 1);
    EXPECT_EQ(after["movable"][0], "Cloudy");
    // The machine's own truth: Cloudy right of every movable item, left of Control Center.
    std::vector<std::string> drawn;
    const auto bar = mac.dump("menubar");
    for (auto& item : bar["menubar"])
        if (item["onScreen"] == true) drawn.push_back(item["description"]);
    auto cloudy = std::find(drawn.begin(), drawn.end(), "Cloudy");
    ASSERT_NE(cloudy, drawn.end());
    EXPECT_EQ(*(cloudy + 1), "Control Center");
    EXPECT_EQ(double(mac.dump("status")["status"]["frame"][0]), iconNow) << "the icon stays where the user put it";
}

// Every failure text at its longest, on both paths, in the settings window (520 points wide,
// its only width): the footer shows the whole text, wrapped across the editor's width, with
// the text as its tooltip, and the buttons stay in the window.
TEST(ArrangeEditorView, TheWholeMessageIsReadableAtItsLongest) {
    const std::vector<std::string> many = {"Bluetooth Toolkit", "Password Vault", "Clipboard Keeper", "A", "B"};
    const std::string longName = "Input Source: U.S. International \u2013 PC";
    std::vector<ArrangeError> errors = {
        ArrangeError::cannotGrab(many), ArrangeError::cannotPlace(many), ArrangeError::dragFailed(longName, longName),
        ArrangeError::missing(longName), ArrangeError::tooSlow(199, 200), ArrangeError::passLimit(200),
        ArrangeError::accessibility(),
    };
    for (const char* scenario : {"default", "modern"}) {
        VirtualMacFixture mac(scenarioNamed(scenario), [] { return 0; });
        EditorWindow editor(mac);
        mac.wait(3);
        for (const auto& error : errors)
            for (auto place : {HiddenPlace::notch, HiddenPlace::appMenus, HiddenPlace::overflow}) {
                const std::string text = error.errorDescription(place);
                {
                    auto in = mac.inGuest();
                    editor.model->lastError = text;
                }
                auto in = mac.inGuest();
                auto nodes = editor.host->inspect();
                auto size = nodes.front().frame.size;
                const ui::InspectNode* shown = nullptr;
                for (const auto& root : nodes)
                    if (!shown) shown = root.find([&](const ui::InspectNode& n) { return n.kind == "text" && n.text == text; });
                ASSERT_TRUE(shown) << scenario << ": " << text;
                auto whole = ui::measuredTextSize(text, ui::Font::caption(), shown->frame.width(), std::nullopt);
                EXPECT_GE(shown->frame.height() + 0.5, whole.height) << scenario << ": " << text;
                EXPECT_EQ(shown->tooltip, text) << scenario;
                EXPECT_LE(shown->frame.maxY(), size.height) << scenario << ": " << text;
                const ui::InspectNode* apply = nullptr;
                for (const auto& root : nodes)
                    if (!apply) apply = root.find([](const ui::InspectNode& n) { return n.kind == "button" && n.text == "Apply"; });
                ASSERT_TRUE(apply) << scenario;
                EXPECT_TRUE(apply->visible) << scenario << ": " << text;
                EXPECT_LE(apply->frame.maxY(), size.height) << scenario << ": " << text;
            }
        editor.close(mac);
    }
}

// A row the system does not draw carries the picker's crossed-out eye and no drag handle; a
// drawn movable row has the handle; on both paths and in both appearances.
TEST(ArrangeEditorView, HiddenRowsAreMarkedWithoutAHandle) {
    for (const char* name : {"default", "modern"})
        for (auto appearance : {platform::Appearance::darkAqua, platform::Appearance::aqua}) {
            auto scenario = scenarioNamed(name);
            scenario.appearance = appearance;
            VirtualMacFixture mac(scenario, [] { return 0; });
            EditorWindow editor(mac);
            mac.wait(3);
            std::vector<ArrangeEntry> rows;
            {
                auto in = mac.inGuest();
                rows = editor.model->movable();
            }
            std::vector<ui::InspectNode> nodes;
            {
                auto in = mac.inGuest();
                nodes = editor.host->inspect();
            }
            int hiddenSeen = 0, drawnSeen = 0;
            for (const auto& root : nodes)
                for (const auto* row : root.findAll([](const ui::InspectNode& n) { return n.kind == "row"; })) {
                    auto texts = row->texts();
                    auto entry = std::find_if(rows.begin(), rows.end(), [&](const ArrangeEntry& e) {
                        return std::find(texts.begin(), texts.end(), e.name) != texts.end();
                    });
                    if (entry == rows.end()) continue;
                    auto shownSymbol = [&](const char* symbol) {
                        return row->find([&](const ui::InspectNode& n) {
                                   return n.kind == "image" && n.symbol == symbol && n.opacity > 0;
                               }) != nullptr;
                    };
                    if (entry->isOnScreen) {
                        ++drawnSeen;
                        EXPECT_TRUE(shownSymbol("line.3.horizontal")) << name << ": " << entry->name;
                        EXPECT_FALSE(shownSymbol("eye.slash")) << name << ": " << entry->name;
                    } else {
                        ++hiddenSeen;
                        EXPECT_TRUE(shownSymbol("eye.slash")) << name << ": " << entry->name;
                        EXPECT_FALSE(shownSymbol("line.3.horizontal")) << name << ": " << entry->name;
                        EXPECT_TRUE(row->find([](const ui::InspectNode& n) { return !n.tooltip.empty(); }))
                            << name << ": " << entry->name << ": the tooltip says where it is";
                    }
                }
            EXPECT_GT(drawnSeen, 0) << name;
            EXPECT_GT(hiddenSeen, 0) << name;
            editor.close(mac);
        }
}

// `key escape` and `key cmd+.` from a script while the run drags: it stops after the drag under
// way, the dump says so, and the gate is off with the pointer back on the Apply button.
TEST(ArrangeScript, EscapeFromAScriptStopsTheRun) {
    for (const char* key : {"escape", "cmd+."}) {
        VirtualMacFixture mac(scenarioNamed("default"), &kestrune::applicationMain);
        mac.wait(0.5);
        ASSERT_TRUE(mac.run("rpress Kestrune\nwait 0.3\npress \"Arrange Menu Bar Items\u2026\"\nwait 3"));
        std::vector<std::string> shown = mac.dump("arrange")["arrange"]["movable"];  // right to left
        // The first five rows (the rightmost items, all drawn) reversed: four moves.
        std::ostringstream edit;
        for (int i = 4; i > 0; --i) edit << "drag-row \"" << shown[i] << "\" \"" << shown[0] << "\"\n";
        ASSERT_TRUE(mac.run(edit.str()));
        EXPECT_EQ(mac.dump("arrange")["arrange"]["plan"], "4 moves") << key;
        auto applyAt = mac.driver().findPress("Apply");
        ASSERT_TRUE(applyAt);
        ASSERT_TRUE(mac.run("press Apply"));
        for (int i = 0; i < 100 && mac.machine().windowServer().dragsSeen() < 1; ++i) mac.wait(0.05);
        ASSERT_EQ(mac.machine().windowServer().dragsSeen(), 1) << key;
        ASSERT_TRUE(mac.run(std::string("key ") + key + "\nwait 10"));
        auto after = mac.dump("arrange")["arrange"];
        EXPECT_EQ(after["message"], "Stopped after 1 of 4 moves.") << key;
        EXPECT_EQ(after["busy"], false) << key;
        EXPECT_EQ(after["gate"], false) << key;
        EXPECT_EQ(after["drags"], 1) << key;
        EXPECT_EQ(after["undo"], true) << key;
        EXPECT_EQ(mac.machine().windowServer().dragsSeen(), 1) << key;
        EXPECT_EQ(mac.machine().eventRouter().pointer(), applyAt->at) << key;
    }
}
