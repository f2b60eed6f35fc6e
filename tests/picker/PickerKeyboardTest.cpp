// The picker for people: typing to find an item, the keyboard's selection, where each item is,
// every cell within reach on small screens, and state that does not outlive the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "overflow/OverflowModel.h"
#include "picker/KestruneFixture.h"
#include "picker/OverflowPanel.h"
#include "picker/PickerSearch.h"

using picker_test::Kestrune;
using testing_support::scenarioNamed;

namespace {

const char* kLaunchOcean =
    R"(launch {"pid": 778, "name": "Océan Météo", "bundleId": "com.example.ocean", "items": [)"
    R"({"symbol": "waves", "description": "Océan Météo"}]})";

// The default scenario with applications of one item each added until the menu bar holds
// `total` items, on a display of the given size.
vmac::Scenario crowded(std::size_t total, double width, double height) {
    auto s = scenarioNamed("default");
    s.display.width = width;
    s.display.height = height;
    std::size_t count = 0;
    for (const auto& a : s.apps) count += a.items.size();
    for (int i = 0; count < total; ++i, ++count) {
        vmac::AppSpec a;
        a.pid = 700 + i;
        a.name = "Extra " + std::to_string(i);
        a.bundleId = "com.example.extra" + std::to_string(i);
        vmac::ItemSpec item;
        item.symbol = "star";
        item.description = a.name;
        a.items.push_back(item);
        s.apps.push_back(a);
    }
    return s;
}

std::vector<double> numbers(const nlohmann::json& j) { return j.get<std::vector<double>>(); }

}  // namespace

// A query keeps the cells whose name contains it, whatever the case and the accents; Backspace
// edits it, the first Escape clears it and the second closes the picker, and a reopened
// picker starts without it.
TEST(PickerSearch, QueriesFilterTheCells) {
    struct Case {
        const char* what;
        const char* keys;  // script lines after the picker has opened
        bool visible;
        std::string query;
        std::vector<std::string> cells;  // empty: every cell
        const char* message;
    };
    const Case cases[] = {
        {"lower case", "type caf", true, "caf", {"Caffeine Cup"}, nullptr},
        {"capitals", "type CAF", true, "CAF", {"Caffeine Cup"}, nullptr},
        {"without the accents", "type ocean", true, "ocean", {"Océan Météo"}, nullptr},
        {"with other accents", "type METEO", true, "METEO", {"Océan Météo"}, nullptr},
        {"a space inside", "type \"cup\"", true, "cup", {"Caffeine Cup"}, nullptr},
        {"no match", "type zzq", true, "zzq", {}, "No item matches \u201Czzq\u201D"},
        {"backspace", "type cafx\nkey backspace", true, "caf", {"Caffeine Cup"}, nullptr},
        {"backspace to nothing", "type c\nkey backspace", true, "", {}, nullptr},
        {"first escape clears", "type caf\nkey escape", true, "", {}, nullptr},
        {"second escape closes", "type caf\nkey escape\nkey escape", false, "", {}, nullptr},
        {"gone on reopening", "type caf\npress Kestrune\nwait 0.3\npress Kestrune", true, "", {}, nullptr},
    };
    Kestrune mac;
    ASSERT_FALSE(mac.run(std::string(kLaunchOcean) + "\nwait 3"));
    ASSERT_FALSE(mac.run("press Kestrune\nwait 1"));
    const std::size_t all = mac.cellNames().size();
    ASSERT_GT(all, 20u);
    for (const auto& c : cases) {
        if (!mac.pickerVisible()) {
            ASSERT_FALSE(mac.run("press Kestrune\nwait 0.5")) << c.what;
        }
        ASSERT_FALSE(mac.run(std::string(c.keys) + "\nwait 0.3")) << c.what;
        auto picker = mac.picker();
        EXPECT_EQ(picker["visible"].get<bool>(), c.visible) << c.what;
        if (c.visible) {
            EXPECT_EQ(picker["query"], c.query) << c.what;
            auto names = mac.cellNames();
            if (c.cells.empty() && !c.message) {
                EXPECT_EQ(names.size(), all) << c.what;
            } else {
                EXPECT_EQ(names, c.cells) << c.what;
            }
            if (c.message) {
                EXPECT_EQ(picker["message"], c.message) << c.what;
            } else {
                EXPECT_TRUE(picker["message"].is_null()) << c.what;
            }
        }
        // Every case starts from a freshly opened picker.
        ASSERT_FALSE(mac.run("key escape\nkey escape\nwait 0.2")) << c.what;
        ASSERT_FALSE(mac.pickerVisible()) << c.what;
    }
}

// Arrow keys at each edge of a grid of 12 cells, 5 to a row: the selection never leaves it.
TEST(PickerSearch, ArrowsStayInsideTheGrid) {
    using kestrune::SelectionMove;
    struct Case {
        const char* what;
        std::optional<std::size_t> from;
        SelectionMove move;
        std::optional<std::size_t> to;
    };
    const Case cases[] = {
        {"nothing selected: the first cell", std::nullopt, SelectionMove::down, 0},
        {"left at the first cell", 0, SelectionMove::left, 0},
        {"up in the first row", 3, SelectionMove::up, 3},
        {"right along a row", 3, SelectionMove::right, 4},
        {"right from a row's end wraps in grid order", 4, SelectionMove::right, 5},
        {"left from a row's start", 5, SelectionMove::left, 4},
        {"down a row", 1, SelectionMove::down, 6},
        {"down into a shorter last row", 9, SelectionMove::down, 11},
        {"down in the last row", 10, SelectionMove::down, 10},
        {"right at the last cell", 11, SelectionMove::right, 11},
        {"up from the last row", 11, SelectionMove::up, 6},
        {"tab is next", 7, SelectionMove::next, 8},
        {"shift-tab is previous", 0, SelectionMove::previous, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(kestrune::movedSelection(c.from, c.move, 12, 5), c.to) << c.what;
    EXPECT_EQ(kestrune::movedSelection(std::nullopt, SelectionMove::down, 0, 5), std::nullopt) << "no cells";
}

// The same, driven by keys in the open picker: a query selects its first match, arrows move
// in grid order and stop at the edges.
TEST(PickerSearch, KeysMoveTheSelection) {
    Kestrune mac;
    ASSERT_FALSE(mac.run("press Kestrune\nwait 1"));
    auto names = mac.cellNames();
    ASSERT_GT(names.size(), 10u);
    auto selected = [&] { return mac.picker()["selected"]; };
    EXPECT_TRUE(selected().is_null()) << "nothing is selected until a key asks";
    struct Step {
        const char* keys;
        std::size_t index;
    };
    const Step steps[] = {
        {"key left", 0}, {"key left", 0}, {"key up", 0},    {"key right", 1}, {"key down", 6},
        {"key tab", 7},  {"key up", 2},   {"key left", 1}, {"key right\nkey right\nkey right\nkey right", 5},
    };
    for (const auto& s : steps) {
        ASSERT_FALSE(mac.run(std::string(s.keys) + "\nwait 0.1"));
        EXPECT_EQ(selected(), names[s.index]) << s.keys;
    }
    ASSERT_FALSE(mac.run("type tunes\nwait 0.1"));
    EXPECT_EQ(selected(), "Tunes") << "a query selects its first match";
}

// Return opens the selected item as a click would: the panel closes and only that item is
// pressed, 50 milliseconds later, even when the system does not draw it.
TEST(PickerSearch, ReturnPressesTheSelectedHiddenItemAndNoOther) {
    Kestrune mac;
    ASSERT_FALSE(mac.run("press Kestrune\nwait 1\ntype dev\nwait 0.1"));
    auto picker = mac.picker();
    ASSERT_EQ(picker["cells"].size(), 1u);
    EXPECT_EQ(picker["cells"][0]["where"], "notch");
    EXPECT_EQ(picker["selected"], "Dev Server");
    ASSERT_FALSE(mac.run("key return\nwait 0.5"));
    EXPECT_FALSE(mac.pickerVisible());
    auto presses = mac.dump("presses")["presses"];
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0]["app"], "Dev Server");
}

// Every cell says where its item is: drawn, behind the notch, or in the overflow on the
// modern system; the ones not drawn carry a badge and say so in their tooltip.
TEST(PickerSearch, CellsSayWhereTheirItemIs) {
    struct Case {
        const char* scenario;
        const char* name;
        const char* where;
    };
    const Case cases[] = {
        {"default", "Cloudy", "menu bar"},
        {"default", "Caffeine Cup", "notch"},
        {"modern", "Cloudy", "menu bar"},
        {"modern", "Caffeine Cup", "overflow"},
    };
    for (const auto& c : cases) {
        Kestrune mac(scenarioNamed(c.scenario));
        ASSERT_FALSE(mac.run("press Kestrune\nwait 2"));
        std::string where;
        auto picker = mac.picker();
        for (auto& cell : picker["cells"])
            if (cell["name"] == c.name) where = cell["where"];
        EXPECT_EQ(where, c.where) << c.scenario << ": " << c.name;

        auto scope = mac.inGuest();
        auto tree = kestrune::applicationDelegate()->panel->host->inspectTree();
        auto* button = tree.find([&](const ui::InspectNode& n) { return n.kind == "button" && n.text == c.name; });
        ASSERT_NE(button, nullptr) << c.name;
        bool badge = button->find([](const ui::InspectNode& n) { return n.kind == "image" && n.symbol == "eye.slash"; });
        EXPECT_EQ(badge, std::string(c.where) != "menu bar") << c.scenario << ": " << c.name;
        std::string tip = std::string(c.name) +
                          (std::string(c.where) == "notch"      ? " \u2014 hidden behind the notch"
                           : std::string(c.where) == "overflow" ? " \u2014 in the menu bar's overflow"
                                                                 : "");
        EXPECT_EQ(button->tooltip, tip) << c.scenario;
    }
}

// A capture 150 points wide is scaled into its column: no cell reaches into another, and a
// click near the edge of the cell beside it opens that item, not the wide one.
TEST(PickerLayout, AWideItemKeepsToItsColumn) {
    auto scenario = scenarioNamed("default");
    scenario.screenRecording = true;
    Kestrune mac(scenario);
    ASSERT_FALSE(mac.run(R"(launch {"pid": 779, "name": "Ticker Wide", "bundleId": "com.example.tickerwide", )"
                         R"("items": [{"text": "AAPL 189.20 +1.3%", "width": 150, "description": "Ticker Wide"}]})"
                         "\nwait 3\npress Kestrune\nwait 2"));
    auto cells = mac.picker()["cells"];
    std::size_t wide = cells.size();
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i]["name"] == "Ticker Wide") wide = i;
    ASSERT_LT(wide, cells.size());
    EXPECT_EQ(cells[wide]["icon"], "capture");
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (std::size_t j = i + 1; j < cells.size(); ++j) {
            auto a = numbers(cells[i]["frame"]), b = numbers(cells[j]["frame"]);
            bool apart = a[0] + a[2] <= b[0] + 1e-6 || b[0] + b[2] <= a[0] + 1e-6 || a[1] + a[3] <= b[1] + 1e-6 ||
                         b[1] + b[3] <= a[1] + 1e-6;
            EXPECT_TRUE(apart) << cells[i]["name"] << " overlaps " << cells[j]["name"];
        }
    // The neighbour in the same row, just inside its edge next to the wide cell.
    std::size_t next = wide % 5 == 4 ? wide - 1 : wide + 1;
    ASSERT_LT(next, cells.size());
    auto f = numbers(cells[next]["frame"]);
    double x = next > wide ? f[0] + 2 : f[0] + f[2] - 2;
    ASSERT_FALSE(mac.run("click " + std::to_string(x) + " " + std::to_string(f[1] + f[3] / 2) + "\nwait 0.5"));
    auto presses = mac.dump("presses")["presses"];
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0]["item"], cells[next]["name"]);
}

// On a display 600 points high, 96 items do not fit under the menu bar: the grid scrolls within
// the visible frame, the footer stays in view, and the selection scrolls the last cell into view.
TEST(PickerLayout, ATallListScrollsOnAShortDisplay) {
    Kestrune mac(crowded(96, 1512, 600));
    ASSERT_FALSE(mac.run("press Kestrune\nwait 2"));
    auto picker = mac.picker();
    auto frame = numbers(picker["frame"]);
    const double bottom = frame[1] + frame[3];
    EXPECT_LE(bottom, 600 - 6) << "the panel ends 6 points above the bottom of the screen";
    auto cells = picker["cells"];
    ASSERT_GT(cells.size(), 80u);
    auto footer = mac.run("press \"Settings\u2026\"\nwait 0.5");
    EXPECT_FALSE(footer) << "the footer is in view and can be pressed";
    ASSERT_FALSE(mac.run("press Kestrune\nwait 1"));
    // To the last cell: down through every row, then right to the end.
    std::string keys;
    for (int i = 0; i < 25; ++i) keys += "key down\n";
    for (int i = 0; i < 5; ++i) keys += "key right\n";
    ASSERT_FALSE(mac.run(keys + "wait 0.2"));
    picker = mac.picker();
    cells = picker["cells"];
    EXPECT_EQ(picker["selected"], cells.back()["name"]);
    auto last = numbers(cells.back()["frame"]);
    frame = numbers(picker["frame"]);
    EXPECT_GE(last[1], frame[1]);
    EXPECT_LE(last[1] + last[3], frame[1] + frame[3]) << "the selected last cell is scrolled into the panel";
    ASSERT_FALSE(mac.run("key return\nwait 0.5"));
    auto presses = mac.dump("presses")["presses"];
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0]["item"], cells.back()["name"]);

    // The wheel scrolls it back to the first row.
    ASSERT_FALSE(mac.run("press Kestrune\nwait 1"));
    auto first = numbers(mac.picker()["cells"][0]["frame"]);
    ASSERT_FALSE(mac.run(keys + "wait 0.2"));
    auto scrolledAway = numbers(mac.picker()["cells"][0]["frame"]);
    EXPECT_LT(scrolledAway[1], first[1]);
    ASSERT_FALSE(mac.run("scroll " + std::to_string(first[0] + 10) + " " + std::to_string(frame[1] + 200) +
                         " 400\nwait 0.2"));
    EXPECT_DOUBLE_EQ(numbers(mac.picker()["cells"][0]["frame"])[1], first[1]);
}

// On a display 400 points wide the panel narrows to the screen less its margins, with fewer
// columns, and every cell lies inside it.
TEST(PickerLayout, ANarrowDisplayGetsANarrowerPanel) {
    auto scenario = crowded(24, 400, 700);
    scenario.display.notch.reset();
    scenario.display.menuBarHeight = 24;
    Kestrune mac(scenario);
    ASSERT_FALSE(mac.run("key ctrl+alt+cmd+t\nwait 2"));
    auto picker = mac.picker();
    ASSERT_TRUE(picker["visible"].get<bool>());
    auto frame = numbers(picker["frame"]);
    EXPECT_DOUBLE_EQ(frame[2], 400 - 2 * 6);
    EXPECT_DOUBLE_EQ(frame[0], 6);
    std::set<double> columns;
    for (auto& cell : picker["cells"]) {
        auto f = numbers(cell["frame"]);
        columns.insert(f[0]);
        EXPECT_GE(f[0], frame[0]) << cell["name"];
        EXPECT_LE(f[0] + f[2], frame[0] + frame[2] + 1e-6) << cell["name"];
    }
    EXPECT_EQ(columns.size(), 4u) << "(388 − 16 + 4) / (84 + 4) gives 4 columns instead of 5";
}

// A picked cell is not still highlighted when the picker opens again: the cell draws as it did
// before the pointer ever came to it.
TEST(PickerState, TheHoverIsGoneAfterReopening) {
    Kestrune mac;
    ASSERT_FALSE(mac.run("press Kestrune\nwait 1"));
    auto cell = numbers(mac.picker()["cells"][0]["frame"]);
    auto panel = numbers(mac.picker()["frame"]);
    std::string at = std::to_string(cell[0] + cell[2] / 2) + " " + std::to_string(cell[1] + cell[3] / 2);
    // The cell's pixels as the panel draws them, at scale 1.
    auto cellPixels = [&] {
        auto scope = mac.inGuest();
        auto host = kestrune::applicationDelegate()->panel->host;
        auto shot = host->snapshot(1, platform::Appearance::darkAqua);
        std::vector<std::uint8_t> out;
        int x0 = int(cell[0] - panel[0]), y0 = int(cell[1] - panel[1]);
        for (int y = y0; y < y0 + int(cell[3]); ++y)
            for (int x = x0; x < x0 + int(cell[2]); ++x)
                for (int k = 0; k < 4; ++k) out.push_back(shot.row(y)[4 * x + k]);
        return out;
    };
    auto hovering = [&] {
        auto scope = mac.inGuest();
        auto tree = kestrune::applicationDelegate()->panel->host->inspectTree();
        return tree.find([](const ui::InspectNode& n) { return n.hovering; }) != nullptr;
    };
    auto plain = cellPixels();
    ASSERT_FALSE(mac.run("move " + at + "\nwait 0.2"));
    ASSERT_TRUE(hovering());
    ASSERT_NE(cellPixels(), plain) << "the hover draws a background";
    ASSERT_FALSE(mac.run("click " + at + "\nwait 0.5\npress Kestrune\nwait 0.5"));
    ASSERT_TRUE(mac.pickerVisible());
    EXPECT_FALSE(hovering());
    EXPECT_EQ(cellPixels(), plain) << "no highlight left from the pick";
}

// The shortcut while Kestrune's menu is open closes the menu and opens the picker; while one of
// Kestrune's alerts is up it does nothing. One script: the menu and the alert run modally.
TEST(PickerState, TheShortcutNeverStacksOnTheMenuOrAnAlert) {
    auto scenario = scenarioNamed("default");
    scenario.kestrune.loginItem = "fails";  // "Launch at Login" then answers with an alert
    Kestrune mac(scenario);
    mac.takeDumps();
    auto failure = mac.run(
        "rpress Kestrune\nwait 0.3\ndump menu\nkey ctrl+alt+cmd+t\nwait 0.5\ndump menu\ndump picker\n"
        "key escape\nwait 0.2\nrpress Kestrune\nwait 0.3\npress \"Launch at Login\"\nwait 0.5\ndump alert\n"
        "key ctrl+alt+cmd+t\nwait 0.5\ndump picker\ndump alert\npress OK\nwait 0.3");
    ASSERT_FALSE(failure) << *failure;
    auto dumps = mac.takeDumps();
    ASSERT_EQ(dumps.size(), 6u);
    EXPECT_FALSE(dumps[0]["menu"].is_null()) << "the menu was open";
    EXPECT_TRUE(dumps[1]["menu"].is_null()) << "the shortcut closed it";
    EXPECT_TRUE(dumps[2]["picker"]["visible"].get<bool>()) << "and opened the picker";
    EXPECT_FALSE(dumps[3]["alert"].is_null()) << "the alert was up";
    EXPECT_FALSE(dumps[4]["picker"]["visible"].get<bool>()) << "nothing opens over the alert";
    EXPECT_FALSE(dumps[5]["alert"].is_null());
}

// Without Accessibility the picker's hint names it and its button does what the menu's
// "Grant Accessibility Permission…" does; once it is granted, the Screen Recording hint returns.
TEST(PickerState, WithoutAccessibilityTheHintAsksForIt) {
    auto scenario = scenarioNamed("default");
    scenario.accessibility = false;
    // Booted inside the script, so that the onboarding prompt waits for its "Later".
    testing_support::VirtualMacFixture mac(scenario, &kestrune::applicationMain, /*boot=*/false);
    mac.machine().boot();
    auto failure = mac.run(
        "wait 1\npress Later\nwait 1\npress Kestrune\nwait 1\ndump picker\npress \"Allow\u2026\"\nwait 1\n"
        "dump picker\ndump system-settings\ngrant accessibility\nwait 2\npress Kestrune\nwait 3\ndump picker");
    ASSERT_FALSE(failure) << *failure;
    auto dumps = mac.takeDumps();
    ASSERT_EQ(dumps.size(), 4u);
    EXPECT_TRUE(dumps[0]["picker"]["accessibilityHint"].get<bool>());
    EXPECT_FALSE(dumps[0]["picker"]["hint"].get<bool>()) << "not the Screen Recording one";
    EXPECT_FALSE(dumps[1]["picker"]["visible"].get<bool>()) << "the button closes the picker";
    EXPECT_EQ(dumps[2]["system-settings"]["pane"], "Accessibility");
    EXPECT_FALSE(dumps[3]["picker"]["accessibilityHint"].get<bool>());
    EXPECT_TRUE(dumps[3]["picker"]["hint"].get<bool>()) << "the Screen Recording hint is back";
}

// An open picker whose items, images and settings stay as they are is not rebuilt: the
// refreshes every 1.5 seconds and the warm ticks every 3 find nothing new, and announce nothing
// (30 of them in 30 seconds used to rebuild it 31 times). The sweep that runs when the last one
// is 30 seconds old reads new element references, which count as a change: one rebuild at most.
TEST(PickerCost, AnOpenPickerThatShowsNothingNewIsNotRebuilt) {
    for (bool screenRecording : {false, true}) {
        auto scenario = scenarioNamed("default");
        scenario.screenRecording = screenRecording;
        Kestrune mac(scenario);
        ASSERT_FALSE(mac.run("press Kestrune\nwait 5"));
        auto rebuilds = [&] {
            auto scope = mac.inGuest();
            return kestrune::applicationDelegate()->panel->host->rebuildCount();
        };
        int before = rebuilds();
        ASSERT_FALSE(mac.run("wait 30"));
        EXPECT_TRUE(mac.pickerVisible());
        EXPECT_LE(rebuilds() - before, 1) << (screenRecording ? "with" : "without") << " Screen Recording";
    }
}
