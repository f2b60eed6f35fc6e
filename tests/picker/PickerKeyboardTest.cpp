// The picker for people: typing to find an item, the keyboard's selection, where each item is,
// every cell within reach on small screens, and state that does not outlive the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "overflow/OverflowModel.h"
#include "picker/KestruneFixture.h"
#include "picker/OverflowPanel.h"
#include "picker/PickerSearch.h"
#include "ui/HostingView.h"
#include "support/CrowdedScenario.h"
#include "vmac/appkit/AppKit.h"

using picker_test::Kestrune;
using testing_support::scenarioNamed;

namespace {

const char* kLaunchOcean =
    R"(launch {"pid": 778, "name": "Océan Météo", "bundleId": "com.example.ocean", "items": [)"
    R"({"symbol": "waves", "description": "Océan Météo"}]})";

// The default scenario on a display of the given size, with applications of one item each
// added until the menu bar holds `total` items.
vmac::Scenario crowded(std::size_t total, double width, double height) {
    auto s = testing_support::withItems(scenarioNamed("default"), total);
    s.display.width = width;
    s.display.height = height;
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
        {"backspace takes a whole flag", "type caf\U0001F1EB\U0001F1F7\nkey backspace", true, "caf",
         {"Caffeine Cup"}, nullptr},
        {"first escape clears", "type caf\nkey escape", true, "", {}, nullptr},
        {"second escape closes", "type caf\nkey escape\nkey escape", false, "", {}, nullptr},
        {"gone on reopening", "type caf\npress Kestrune\nwait 0.3\npress Kestrune", true, "", {}, nullptr},
    };
    Kestrune mac;
    ASSERT_TRUE(mac.run(std::string(kLaunchOcean) + "\nwait 3"));
    ASSERT_TRUE(mac.run("press Kestrune\nwait 1"));
    const std::size_t all = mac.cellNames().size();
    ASSERT_GT(all, 20u);
    for (const auto& c : cases) {
        if (!mac.pickerVisible()) {
            ASSERT_TRUE(mac.run("press Kestrune\nwait 0.5")) << c.what;
        }
        ASSERT_TRUE(mac.run(std::string(c.keys) + "\nwait 0.3")) << c.what;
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
        ASSERT_TRUE(mac.run("key escape\nkey escape\nwait 0.2")) << c.what;
        ASSERT_FALSE(mac.pickerVisible()) << c.what;
    }
}

// Backspace takes off what a person sees as one character: a flag (two regional indicators),
// a letter with its combining marks, an emoji joined to others or given a skin tone.
TEST(PickerSearch, BackspaceTakesOffOneCharacterAsSeen) {
    struct Case {
        const char* what;
        std::string query;
        std::string left;
    };
    const Case cases[] = {
        {"a letter", "caf", "ca"},
        {"nothing", "", ""},
        {"a flag", "\U0001F1EB\U0001F1F7", ""},
        {"the second of two flags", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7"},
        {"a flag after a letter", "a\U0001F1EB\U0001F1F7", "a"},
        {"a letter with a combining acute", "xe\u0301", "x"},
        {"a letter with two marks", "o\u0308\u0304", ""},
        {"a family joined by ZWJ", "b\U0001F469\u200D\U0001F469\u200D\U0001F467", "b"},
        {"a thumb with a skin tone", "\U0001F44D\U0001F3FD", ""},
        {"a precomposed letter", "Łódź", "Łód"},
    };
    for (const auto& c : cases) EXPECT_EQ(kestrune::withoutLastCharacter(c.query), c.left) << c.what;
}

// Letters that have no decomposition still fold to the letters their languages' users type for
// them: "lodz" finds "Łódź", "strasse" finds "Straße", and the other way round.
TEST(PickerSearch, LettersWithoutADecompositionFoldToTheirBase) {
    struct Case {
        const char* name;
        const char* query;
        bool found;
    };
    const Case cases[] = {
        {"Łódź Weather", "lodz", true},      {"LODZ", "łódź", true},         {"Ørsted Power", "orsted", true},
        {"søk", "SOK", true},                {"Đakovo", "dakovo", true},     {"Ħamrun", "hamrun", true},
        {"ħelu", "HELU", true},              {"Straße", "strasse", true},    {"STRASSE", "straße", true},
        {"Ærø Ferry", "aero", true},         {"encyclopædia", "AEDIA", true}, {"Œuvre", "oeuvre", true},
        {"cœur", "COEUR", true},             {"Đđ Łł Øø Ħħ", "dd ll oo hh", true},
        {"Łódź", "lodzz", false},           {"Lodge", "łódź", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kestrune::matchesQuery(c.name, c.query), c.found) << c.name << " / " << c.query;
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
    ASSERT_TRUE(mac.run("press Kestrune\nwait 1"));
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
        ASSERT_TRUE(mac.run(std::string(s.keys) + "\nwait 0.1"));
        EXPECT_EQ(selected(), names[s.index]) << s.keys;
    }
    ASSERT_TRUE(mac.run("type tunes\nwait 0.1"));
    EXPECT_EQ(selected(), "Tunes") << "a query selects its first match";
}

// Return opens the selected item as a click would: the panel closes and only that item is
// pressed, 50 milliseconds later, even when the system does not draw it.
TEST(PickerSearch, ReturnPressesTheSelectedHiddenItemAndNoOther) {
    Kestrune mac;
    ASSERT_TRUE(mac.run("press Kestrune\nwait 1\ntype dev\nwait 0.1"));
    auto picker = mac.picker();
    ASSERT_EQ(picker["cells"].size(), 1u);
    EXPECT_EQ(picker["cells"][0]["where"], "notch");
    EXPECT_EQ(picker["selected"], "Dev Server");
    ASSERT_TRUE(mac.run("key return\nwait 0.5"));
    EXPECT_FALSE(mac.pickerVisible());
    auto presses = mac.dump("presses")["presses"];
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0]["app"], "Dev Server");
}

// Every cell says where its item is, as the window server has it: drawn; on version 26 behind
// the notch, or, on a display without one, behind the front application's menus of a full menu
// bar; in the overflow on version 27. The ones not drawn carry a badge and say so in their
// tooltip.
TEST(PickerSearch, CellsSayWhereTheirItemIs) {
    struct Case {
        const char* what;
        vmac::Scenario scenario;
        const char* hidden;  // where a hidden item is
        const char* tip;     // what its tooltip adds to its name
        const char* named;   // an item hidden in this scenario
    };
    const Case cases[] = {
        {"default: a notch, version 26", scenarioNamed("default"), "notch", " \u2014 hidden behind the notch",
         "Caffeine Cup"},
        {"no-notch, a full menu bar", testing_support::withItems(scenarioNamed("no-notch"), 50), "app menus",
         " \u2014 hidden behind the app menus", "Extra 30"},
        {"modern: version 27", scenarioNamed("modern"), "overflow", " \u2014 in the menu bar's overflow",
         "Caffeine Cup"},
    };
    for (const auto& c : cases) {
        Kestrune mac(c.scenario);
        ASSERT_TRUE(mac.run("press Kestrune\nwait 2")) << c.what;
        // Kestrune's items, with the window server's word on which are drawn.
        std::map<std::string, bool> drawn;
        auto items = mac.dump("items")["items"];
        for (auto& item : items) drawn[item["name"].get<std::string>()] = item["onScreen"].get<bool>();
        auto cells = mac.picker()["cells"];
        ASSERT_GT(cells.size(), 10u) << c.what;
        auto scope = mac.inGuest();
        auto tree = mac.root()->panel->host->inspectTree();
        std::size_t hidden = 0;
        bool namedSeen = false;
        for (auto& cell : cells) {
            std::string name = cell["name"];
            ASSERT_TRUE(drawn.count(name)) << c.what << ": " << name;
            bool isHidden = !drawn[name];
            hidden += isHidden;
            if (name == c.named) {
                namedSeen = true;
                EXPECT_TRUE(isHidden) << c.what << ": " << name;
            }
            EXPECT_EQ(cell["where"], isHidden ? c.hidden : "menu bar") << c.what << ": " << name;
            auto* button = tree.find([&](const ui::InspectNode& n) { return n.kind == "button" && n.text == name; });
            ASSERT_NE(button, nullptr) << c.what << ": " << name;
            bool badge = button->find([](const ui::InspectNode& n) { return n.kind == "image" && n.symbol == "eye.slash"; });
            EXPECT_EQ(badge, isHidden) << c.what << ": " << name;
            std::string tip = name + (isHidden ? c.tip : "");
            if (cell["enabled"].get<bool>()) {
                EXPECT_EQ(button->tooltip, tip) << c.what;
            } else {
                EXPECT_EQ(button->tooltip.rfind(tip, 0), 0u) << c.what << ": " << button->tooltip;
            }
        }
        EXPECT_GT(hidden, 0u) << c.what << ": some items are hidden";
        EXPECT_TRUE(namedSeen) << c.what << ": " << c.named;
    }
}

// In `troubled`, an application that hangs "isn't responding"; one that answers but offers no
// element for its item is not said to, its tooltip says what is so.
TEST(PickerSearch, ATooltipSaysWhyAnItemCannotBeOpened) {
    struct Case {
        const char* name;
        const char* tip;
    };
    const Case cases[] = {
        {"VPN Tunnel", "VPN Tunnel \u2014 its app doesn't let Kestrune open it"},
        {"Tunes", "Tunes \u2014 isn't responding"},
        {"Cloudy", "Cloudy"},
    };
    Kestrune mac(scenarioNamed("troubled"));
    ASSERT_TRUE(mac.run("wait 10\npress Kestrune\nwait 1"));
    ASSERT_TRUE(mac.pickerVisible());
    auto scope = mac.inGuest();
    auto tree = mac.root()->panel->host->inspectTree();
    for (const auto& c : cases) {
        auto* button = tree.find([&](const ui::InspectNode& n) { return n.kind == "button" && n.text == c.name; });
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->tooltip, c.tip) << c.name;
    }
}

// In `troubled` the pointer rests on VPN Tunnel's cell; Dropshelf quits at 30 s and the grid
// shifts under the pointer: the tooltip shown is the one of the cell under it now.
TEST(PickerState, ATooltipFollowsTheCellUnderThePointerWhenTheGridReflows) {
    Kestrune mac(scenarioNamed("troubled"));
    ASSERT_TRUE(mac.run("wait 10\npress Kestrune\nwait 1"));
    ASSERT_TRUE(mac.pickerVisible());
    auto cellAt = [&](const std::string& name) -> std::vector<double> {
        auto picker = mac.picker();
        for (auto& cell : picker["cells"])
            if (cell["name"] == name) return numbers(cell["frame"]);
        return {};
    };
    auto under = [&](double x, double y) -> std::string {
        auto picker = mac.picker();
        for (auto& cell : picker["cells"]) {
            auto f = numbers(cell["frame"]);
            if (f[0] <= x && x < f[0] + f[2] && f[1] <= y && y < f[1] + f[3]) return cell["name"];
        }
        return "";
    };
    auto shown = [&]() -> std::string {
        auto tip = mac.guest()->appKit().tooltip();
        return tip ? tip->text : "";
    };
    auto vpn = cellAt("VPN Tunnel");
    ASSERT_EQ(vpn.size(), 4u);
    double x = vpn[0] + vpn[2] / 2, y = vpn[1] + vpn[3] / 2;
    ASSERT_TRUE(mac.run("move " + std::to_string(x) + " " + std::to_string(y) + "\nwait 1.5"));
    EXPECT_EQ(shown().rfind("VPN Tunnel", 0), 0u) << shown();

    ASSERT_TRUE(mac.run("wait 21"));
    ASSERT_TRUE(cellAt("Dropshelf").empty()) << "Dropshelf has quit";
    std::string now = under(x, y);
    ASSERT_FALSE(now.empty());
    ASSERT_NE(now, "VPN Tunnel") << "the grid moved";
    EXPECT_EQ(shown().rfind(now, 0), 0u) << shown() << " over " << now;
}

// Where a hidden item is on version 26 follows the camera housing: under it or left of it is
// the notch; right of it (the front application's menus reach past it) or on a screen without
// one, the menus are why.
TEST(PickerSearch, AHiddenClassicItemIsBehindTheNotchOnlyWhereThereIsOne) {
    using kestrune::ItemPlace;
    const kestrune::MenuBarShape notched{false, 856.0}, plain{false, std::nullopt}, modern{true, 856.0};
    auto at = [](double x, bool drawn) {
        kestrune::MenuBarItem item;
        item.frame = base::Rect(x, 0, 28, 37);
        item.isOnScreen = drawn;
        return item;
    };
    struct Case {
        const char* what;
        kestrune::MenuBarItem item;
        kestrune::MenuBarShape shape;
        ItemPlace place;
    };
    const Case cases[] = {
        {"drawn", at(1100, true), notched, ItemPlace::menuBar},
        {"under the housing", at(700, false), notched, ItemPlace::notch},
        {"reaching into it from the left", at(640, false), notched, ItemPlace::notch},
        {"left of it", at(300, false), notched, ItemPlace::notch},
        {"right of it", at(900, false), notched, ItemPlace::appMenus},
        {"no housing", at(700, false), plain, ItemPlace::appMenus},
        {"drawn, no housing", at(700, true), plain, ItemPlace::menuBar},
        {"version 27", at(700, false), modern, ItemPlace::overflow},
    };
    for (const auto& c : cases) EXPECT_EQ(kestrune::placeOf(c.item, c.shape), c.place) << c.what;
    EXPECT_STREQ(kestrune::placeName(ItemPlace::appMenus), "app menus");
}

// A capture 150 points wide is scaled into its column: no cell reaches into another, and a
// click near the edge of the cell beside it opens that item, not the wide one.
TEST(PickerLayout, AWideItemKeepsToItsColumn) {
    auto scenario = scenarioNamed("default");
    scenario.screenRecording = true;
    Kestrune mac(scenario);
    ASSERT_TRUE(mac.run(R"(launch {"pid": 779, "name": "Ticker Wide", "bundleId": "com.example.tickerwide", )"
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
    ASSERT_TRUE(mac.run("click " + std::to_string(x) + " " + std::to_string(f[1] + f[3] / 2) + "\nwait 0.5"));
    auto presses = mac.dump("presses")["presses"];
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0]["item"], cells[next]["name"]);
}

// On a display 600 points high, 96 items do not fit under the menu bar: the grid scrolls within
// the visible frame, the footer stays in view, and the selection scrolls the last cell into view.
TEST(PickerLayout, ATallListScrollsOnAShortDisplay) {
    Kestrune mac(crowded(96, 1512, 600));
    ASSERT_TRUE(mac.run("press Kestrune\nwait 2"));
    auto picker = mac.picker();
    auto frame = numbers(picker["frame"]);
    const double bottom = frame[1] + frame[3];
    EXPECT_LE(bottom, 600 - 6) << "the panel ends 6 points above the bottom of the screen";
    auto cells = picker["cells"];
    ASSERT_GT(cells.size(), 80u);
    auto footer = mac.run("press \"Settings\u2026\"\nwait 0.5");
    EXPECT_TRUE(footer) << "the footer is in view and can be pressed";
    ASSERT_TRUE(mac.run("press Kestrune\nwait 1"));
    // To the last cell: down through every row, then right to the end.
    std::string keys;
    for (int i = 0; i < 25; ++i) keys += "key down\n";
    for (int i = 0; i < 5; ++i) keys += "key right\n";
    ASSERT_TRUE(mac.run(keys + "wait 0.2"));
    picker = mac.picker();
    cells = picker["cells"];
    EXPECT_EQ(picker["selected"], cells.back()["name"]);
    auto last = numbers(cells.back()["frame"]);
    frame = numbers(picker["frame"]);
    EXPECT_GE(last[1], frame[1]);
    EXPECT_LE(last[1] + last[3], frame[1] + frame[3]) << "the selected last cell is scrolled into the panel";
    ASSERT_TRUE(mac.run("key return\nwait 0.5"));
    auto presses = mac.dump("presses")["presses"];
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0]["item"], cells.back()["name"]);

    // The wheel scrolls it back to the first row.
    ASSERT_TRUE(mac.run("press Kestrune\nwait 1"));
    auto first = numbers(mac.picker()["cells"][0]["frame"]);
    ASSERT_TRUE(mac.run(keys + "wait 0.2"));
    auto scrolledAway = numbers(mac.picker()["cells"][0]["frame"]);
    EXPECT_LT(scrolledAway[1], first[1]);
    ASSERT_TRUE(mac.run("scroll " + std::to_string(first[0] + 10) + " " + std::to_string(frame[1] + 200) +
                        " 400\nwait 0.2"));
    EXPECT_DOUBLE_EQ(numbers(mac.picker()["cells"][0]["frame"])[1], first[1]);
}

// Fitting a tall list to the screen tries grid heights on the view built once: the view of
// every cell is not built again per try, and the panel is laid out once.
TEST(PickerLayout, OpeningATallListBuildsItsViewOnce) {
    Kestrune mac(crowded(96, 1512, 600));
    mac.wait(2);
    auto rebuilds = [&] {
        auto scope = mac.inGuest();
        return mac.root()->panel->host->rebuildCount();
    };
    auto layouts = [&] {
        auto scope = mac.inGuest();
        return mac.root()->panel->layoutCount();
    };
    int before = rebuilds(), laidOut = layouts();
    ASSERT_TRUE(mac.run("press Kestrune\nwait 0.5"));
    ASSERT_TRUE(mac.pickerVisible());
    EXPECT_EQ(rebuilds() - before, 1);
    EXPECT_EQ(layouts() - laidOut, 1);
    auto frame = numbers(mac.picker()["frame"]);
    EXPECT_LE(frame[1] + frame[3], 600 - 6) << "still fitted to the screen";
}

// With 400 items the panel builds only the cells near its viewport, and the dump still lists
// every cell where the grid places it, those it built where they are drawn.
TEST(PickerLayout, ALongListBuildsOnlyTheCellsInViewAndListsThemAll) {
    Kestrune mac(crowded(400, 1512, 600));
    ASSERT_TRUE(mac.run("press Kestrune\nwait 1"));
    auto picker = mac.picker();
    auto cells = picker["cells"];
    {
        auto scope = mac.inGuest();
        ASSERT_EQ(cells.size(), mac.root()->panel->model->listedItems().size());
    }
    ASSERT_GT(cells.size(), 390u) << "every item but Kestrune's own and the system's clock";
    auto panel = numbers(picker["frame"]);
    std::map<std::string, std::vector<double>> listed;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        listed[cells[i]["name"]] = numbers(cells[i]["frame"]);
        if (i % 5 == 0) continue;
        auto f = numbers(cells[i]["frame"]), left = numbers(cells[i - 1]["frame"]);
        EXPECT_DOUBLE_EQ(f[1], left[1]) << "five to a row: " << cells[i]["name"];
        EXPECT_GT(f[0], left[0]) << cells[i]["name"];
    }
    EXPECT_GT(numbers(cells.back()["frame"])[1], 600) << "the last row is far below the screen";
    auto scope = mac.inGuest();
    auto tree = mac.root()->panel->host->inspectTree();
    auto built = tree.findAll([](const ui::InspectNode& n) { return !n.accessibilityLabel.empty(); });
    EXPECT_GT(built.size(), 0u);
    EXPECT_LT(built.size(), 60u) << "600 points hold about eight rows of five";
    for (const auto* cell : built) {
        ASSERT_TRUE(listed.count(cell->accessibilityLabel)) << cell->accessibilityLabel;
        auto f = listed[cell->accessibilityLabel];
        const double drawn[] = {panel[0] + cell->frame.x(), panel[1] + cell->frame.y(), cell->frame.width(),
                                cell->frame.height()};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(f[k], drawn[k], 1e-9) << cell->accessibilityLabel;
    }
}

// A name in a script whose font sets a shorter line than the Latin names' ("日本語" here) does
// not make its cell shorter: the grid takes every cell to be as tall as the first, and that
// first cell is the one with the short name.
TEST(PickerLayout, CellsAreAsTallWhateverTheScriptOfTheirNames) {
    Kestrune mac;
    ASSERT_TRUE(mac.run(R"(launch {"pid": 780, "name": "\u65e5\u672c\u8a9e", "bundleId": "com.example.nihongo", )"
                        R"("items": [{"symbol": "sun.max", "description": "\u65e5\u672c\u8a9e"}]})"
                        "\nwait 5\npress Kestrune\nwait 1"));
    auto cells = mac.picker()["cells"];
    ASSERT_GT(cells.size(), 10u);
    ASSERT_EQ(cells[0]["name"], "\u65e5\u672c\u8a9e") << "the newest item comes first";
    for (std::size_t i = 1; i < cells.size(); ++i) {
        auto f = numbers(cells[i]["frame"]), first = numbers(cells[0]["frame"]);
        EXPECT_DOUBLE_EQ(f[3], first[3]) << cells[i]["name"];
        if (i < 5) continue;
        auto above = numbers(cells[i - 5]["frame"]);
        EXPECT_GE(f[1], above[1] + above[3]) << cells[i]["name"] << " overlaps the cell above it";
    }
}

// On a display 400 points wide the panel narrows to the screen less its margins, with fewer
// columns, and every cell lies inside it.
TEST(PickerLayout, ANarrowDisplayGetsANarrowerPanel) {
    auto scenario = crowded(24, 400, 700);
    scenario.display.notch.reset();
    scenario.display.menuBarHeight = 24;
    Kestrune mac(scenario);
    ASSERT_TRUE(mac.run("key ctrl+alt+cmd+t\nwait 2"));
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
    ASSERT_TRUE(mac.run("press Kestrune\nwait 1"));
    auto cell = numbers(mac.picker()["cells"][0]["frame"]);
    auto panel = numbers(mac.picker()["frame"]);
    std::string at = std::to_string(cell[0] + cell[2] / 2) + " " + std::to_string(cell[1] + cell[3] / 2);
    // The cell's pixels as the panel draws them, at scale 1.
    auto cellPixels = [&] {
        auto scope = mac.inGuest();
        auto host = mac.root()->panel->host;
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
        auto tree = mac.root()->panel->host->inspectTree();
        return tree.find([](const ui::InspectNode& n) { return n.hovering; }) != nullptr;
    };
    auto plain = cellPixels();
    ASSERT_TRUE(mac.run("move " + at + "\nwait 0.2"));
    ASSERT_TRUE(hovering());
    ASSERT_NE(cellPixels(), plain) << "the hover draws a background";
    ASSERT_TRUE(mac.run("click " + at + "\nwait 0.5\npress Kestrune\nwait 0.5"));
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
    ASSERT_TRUE(failure) << failure.error();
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
    ASSERT_TRUE(failure) << failure.error();
    auto dumps = mac.takeDumps();
    ASSERT_EQ(dumps.size(), 4u);
    EXPECT_TRUE(dumps[0]["picker"]["accessibilityHint"].get<bool>());
    EXPECT_FALSE(dumps[0]["picker"]["hint"].get<bool>()) << "not the Screen Recording one";
    EXPECT_FALSE(dumps[1]["picker"]["visible"].get<bool>()) << "the button closes the picker";
    EXPECT_EQ(dumps[2]["system-settings"]["pane"], "Accessibility");
    EXPECT_FALSE(dumps[3]["picker"]["accessibilityHint"].get<bool>());
    EXPECT_TRUE(dumps[3]["picker"]["hint"].get<bool>()) << "the Screen Recording hint is back";
}

// An open picker whose items, images and settings stay as they are is neither rebuilt nor laid
// out again: the refreshes every 1.5 seconds and the warm ticks every 3 find nothing new, and
// announce nothing (30 of them in 30 seconds used to rebuild it 31 times). The sweep that runs
// when the last one is 30 seconds old (15 on version 27) renews every element reference, which
// the picker does not draw: it is not rebuilt for it either, and a click afterwards still opens
// the item it shows.
TEST(PickerCost, AnOpenPickerThatShowsNothingNewIsNotRebuilt) {
    struct Case {
        const char* what;
        const char* scenario;
        bool screenRecording;
    };
    const Case cases[] = {
        {"version 26", "default", false},
        {"version 26, Screen Recording", "default", true},
        {"version 27, Screen Recording", "modern", true},
    };
    for (const auto& c : cases) {
        auto scenario = scenarioNamed(c.scenario);
        scenario.screenRecording = c.screenRecording;
        Kestrune mac(scenario);
        ASSERT_TRUE(mac.run("press Kestrune\nwait 5")) << c.what;
        struct Seen {
            int rebuilds, layouts;
            std::vector<platform::AXUIElement> elements;
        };
        auto seen = [&] {
            auto scope = mac.inGuest();
            auto panel = mac.root()->panel;
            Seen s{panel->host->rebuildCount(), panel->layoutCount(), {}};
            for (const auto& item : panel->model->items.get())
                if (item.owner) s.elements.push_back(item.owner->element);
            return s;
        };
        auto before = seen();
        ASSERT_TRUE(mac.run("wait 32")) << c.what;
        EXPECT_TRUE(mac.pickerVisible()) << c.what;
        auto after = seen();
        ASSERT_EQ(after.elements.size(), before.elements.size()) << c.what;
        ASSERT_FALSE(before.elements.empty()) << c.what;
        EXPECT_NE(after.elements.front(), before.elements.front()) << c.what << ": a sweep renewed the elements";
        EXPECT_EQ(after.rebuilds, before.rebuilds) << c.what;
        EXPECT_EQ(after.layouts, before.layouts) << c.what;
        ASSERT_TRUE(mac.run("press \"Caffeine Cup\"\nwait 0.5")) << c.what;
        auto presses = mac.dump("presses")["presses"];
        ASSERT_EQ(presses.size(), 1u) << c.what;
        EXPECT_EQ(presses[0]["item"], "Caffeine Cup") << c.what;
    }
}

// The picker opens with the keyboard: its search field shows a caret at once, before any
// key is typed.
TEST(PickerKeyboard, OpensWithACaretInItsSearchField) {
    auto scenario = testing_support::scenarioNamed("default");
    scenario.screenRecording = true;  // no first-run prompt
    picker_test::Kestrune mac(scenario);
    ASSERT_TRUE(mac.run("press Kestrune\nwait 0.5\n"));
    auto delegate = mac.delegate();
    auto scope = mac.inGuest();
    auto tree = delegate->panel->host->inspectTree();
    EXPECT_NE(tree.find([](const ui::InspectNode& n) { return n.id == "caret"; }), nullptr);
}
