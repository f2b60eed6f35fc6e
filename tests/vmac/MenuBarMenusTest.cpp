// The menus the system opens from the menu bar by itself (an application's item menu, and on
// version 27 the overflow drop-down behind "»"), and Command-drags of items, driven as a person
// would through the script driver.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/VirtualMacFixture.h"
#include "vmac/Machine.h"
#include "vmac/MenuBarMenus.h"
#include "vmac/display/Compositor.h"
#include "vmac/display/Layout.h"

using testing_support::VirtualMacFixture;

namespace {

// The script's move and click commands take two numbers parted by a space. std::to_string writes
// six decimals, so a centre at 12.5 goes out as "12.500000" and is not rounded off the row it was
// computed for.
std::string point(base::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

// ASSERT_TRUE returns from this helper and not from the test that called it: a script error is
// recorded and the test carries on with its next line. Scripts that are expected to fail go to
// mac.run directly instead.
void run(VirtualMacFixture& mac, const std::string& script) {
    auto error = mac.run(script);
    ASSERT_TRUE(error) << error.error();
}

// Null when the menu bar has no », otherwise an object with "open" and "rows". Each call takes a
// new dump, so a result kept in a variable does not follow later clicks.
nlohmann::json overflow(VirtualMacFixture& mac) { return mac.dump("system-overflow")["system-overflow"]; }

// The names of the items the menu bar does not show, left to right, as the drop-down should list them.
std::vector<std::string> hiddenNames(VirtualMacFixture& mac) {
    std::vector<std::string> names;
    // Indexing the json gives a reference into the dump, so the dump is held in a local for as
    // long as the loop walks it.
    auto bar = mac.dump("menubar");
    // An item with an empty description goes by its application's name. The drop-down titles its
    // rows by the same rule, so a change to one without the other breaks the comparison with
    // rowTitles.
    for (const auto& item : bar["menubar"])
        if (!item["onScreen"].get<bool>())
            names.push_back(item["description"].get<std::string>().empty() ? item["app"].get<std::string>()
                                                                            : item["description"].get<std::string>());
    return names;
}

std::vector<std::string> rowTitles(const nlohmann::json& shown) {
    std::vector<std::string> titles;
    for (const auto& row : shown["rows"]) titles.push_back(row["item"]);
    return titles;
}

// Returns a copy of the first slot with this description, or nullopt. Its frame and onScreen are
// those at the time of the call and stay so when the item moves.
std::optional<vmac::StatusSlot> slotNamed(VirtualMacFixture& mac, const std::string& description) {
    for (auto& slot : mac.machine().windowServer().statusSlots())
        if (slot.setup.description == description) return slot;
    return std::nullopt;
}

std::vector<std::string> menuTitles(const vmac::SceneMenu& menu) {
    std::vector<std::string> titles;
    for (const auto& item : menu.items) titles.push_back(item.title);
    return titles;
}

using testing_support::RGB;
// Ranges are used so that small differences in drawing or colour conversion do not matter: (0,
// 122, 255) passes, while white fails on red and a mid grey fails on blue.
bool isAccentBlue(RGB c) { return c.b > 200 && c.r < 80 && c.g > 90 && c.g < 160; }

}  // namespace

// Compares three accounts of the same list: the hidden items in the menu bar's dump, the rows of
// the drop-down's dump, and the titles of the menu in the drawn scene. The hidden names are read
// before » is pressed, so they do not depend on the drop-down being open.
TEST(OverflowDropDown, ListsTheHiddenItemsWithTheirImagesAndIsDrawnBelowTheButton) {
    VirtualMacFixture mac("modern");
    auto closed = overflow(mac);
    ASSERT_TRUE(closed.is_object()) << "version 27 with a full menu bar shows »";
    EXPECT_FALSE(closed["open"].get<bool>());
    EXPECT_TRUE(closed["rows"].empty());
    EXPECT_FALSE(mac.display().scene().menu);

    auto hidden = hiddenNames(mac);
    // The second row is used further down as layout.rows[1] without a bounds check, so a short
    // list has to stop the test here.
    ASSERT_GE(hidden.size(), 3u);
    run(mac, "press \u00BB\n");
    auto open = overflow(mac);
    EXPECT_TRUE(open["open"].get<bool>());
    EXPECT_EQ(rowTitles(open), hidden);

    auto scene = mac.display().scene();
    ASSERT_TRUE(scene.menu);
    EXPECT_EQ(menuTitles(*scene.menu), hidden);
    for (const auto& item : scene.menu->items) EXPECT_FALSE(item.icon.isEmpty()) << item.title << " shows its image";
    EXPECT_TRUE(scene.overflowButtonHighlighted);
    base::Rect button = *scene.overflowButton;
    // Lays out the scene's menu with the display's own function, which gives the test the row
    // rectangles to aim the pointer at without repeating any row heights or padding here.
    auto layout = vmac::display::layoutMenu(*scene.menu, scene.display);
    EXPECT_EQ(layout.frame.x(), button.x()) << "hangs from »";
    // y grows downwards, so the menu's top edge is one point below the button's lower edge.
    EXPECT_EQ(layout.frame.y(), button.maxY() + 1);

    // The row under the pointer is highlighted, in the accent colour.
    base::Rect second = layout.rows[1];
    run(mac, "move " + point(second.center()) + "\n");
    EXPECT_EQ(mac.display().scene().menu->highlighted, 1u);
    EXPECT_TRUE(isAccentBlue(mac.drawnAt({second.x() + 8, second.midY()})));
    run(mac, "move 700 700\n");
    EXPECT_EQ(mac.display().scene().menu->highlighted, std::nullopt);

    // Version 26 has no overflow: no button, no drop-down.
    VirtualMacFixture classic("default");
    EXPECT_TRUE(overflow(classic).is_null());
    EXPECT_FALSE(classic.run("press \u00BB\n")) << "nothing to press";
}

// Each case gets a new machine with the drop-down open, runs one action, and then checks that the
// drop-down closed, which items were pressed meanwhile, and whether an item's menu is open.
TEST(OverflowDropDown, AClickOnARowOpensThatItemsMenuAndOtherClicksCloseIt) {
    struct Case {
        const char* what;
        // A function and not a string, because the first case has to ask the running machine for
        // its hidden items before it can name one.
        std::function<std::string(VirtualMacFixture&)> script;  // run with the drop-down open
        std::vector<std::string> pressed;                       // items whose menu opened since
        bool menuOpen;                                           // an item's menu is open after
        // Cases that leave this out get false. When it is true, the expected name is looked up on
        // the machine and the place of the opened menu is checked as well.
        bool chosenInDropDown = false;
    };
    const Case cases[] = {
        {"a click on a row", [](VirtualMacFixture& m) { return "press \"" + hiddenNames(m)[1] + "\"\n"; },
         {"second hidden"}, true, true},
        {"a second click on »", [](VirtualMacFixture&) { return std::string("press \u00BB\n"); }, {}, false},
        {"escape", [](VirtualMacFixture&) { return std::string("key escape\n"); }, {}, false},
        {"a click on the desktop", [](VirtualMacFixture&) { return std::string("click 700 700\n"); }, {}, false},
        {"a click on a drawn item", [](VirtualMacFixture&) { return std::string("press Cloudy\n"); }, {"Cloudy"}, true},
    };
    for (const auto& c : cases) {
        VirtualMacFixture mac("modern");
        run(mac, "press \u00BB\n");
        ASSERT_TRUE(overflow(mac)["open"].get<bool>()) << c.what;
        // The list of presses grows over the machine's life. Remembering its length here lets the
        // loop below collect just those that the case's script caused.
        auto before = mac.machine().windowServer().presses().size();
        run(mac, c.script(mac) + "wait 0.1\n");
        EXPECT_FALSE(overflow(mac)["open"].get<bool>()) << c.what << ": the drop-down closed";

        std::vector<std::string> pressed;
        auto presses = mac.machine().windowServer().presses();
        for (auto i = before; i < presses.size(); ++i) pressed.push_back(presses[i].item);
        auto expected = c.pressed;
        // The table cannot know what the machine will hide, so its "second hidden" entry is
        // replaced by the real name, read with the same index 1 that the script used.
        if (c.chosenInDropDown) expected = {hiddenNames(mac)[1]};
        EXPECT_EQ(pressed, expected) << c.what;

        auto open = mac.machine().windowServer().openItemMenu();
        EXPECT_EQ(open.has_value(), c.menuOpen) << c.what;
        // The remaining checks are about a menu opened through the drop-down. The test for open
        // also guards the dereference below if the expectation above has failed.
        if (!open || !c.chosenInDropDown) continue;
        // The chosen item's own menu, hanging from » (the item itself is not drawn), with » pressed.
        auto scene = mac.display().scene();
        ASSERT_TRUE(scene.menu) << c.what;
        auto slot = mac.machine().windowServer().statusSlot(open->slot);
        ASSERT_TRUE(slot);
        EXPECT_TRUE(slot->inOverflow);
        EXPECT_EQ(menuTitles(*scene.menu), slot->setup.menu);
        EXPECT_EQ(scene.menu->origin.x, scene.overflowButton->x());
        // The drop-down itself has been reported closed by now, so here » is highlighted on behalf
        // of the item's menu, and closing that menu must clear it.
        EXPECT_TRUE(scene.overflowButtonHighlighted);
        run(mac, "key escape\n");
        EXPECT_FALSE(mac.machine().windowServer().openItemMenu());
        EXPECT_FALSE(mac.display().scene().overflowButtonHighlighted);
    }
}

TEST(OverflowDropDown, AGuestsHiddenItemChosenThereGetsTheClickItsButtonWouldGet) {
    int clicks = 0;
    // Held outside the guest's program so that the status item lives on after the lambda returns.
    // It is declared before mac and would thus be destroyed after it, hence the reset at the end,
    // while the machine still exists.
    std::shared_ptr<platform::StatusItem> item;
    VirtualMacFixture mac("modern", [&] {
        auto& defaults = platform::current().userDefaults();
        // Far left of every other item: behind » on this full menu bar.
        defaults.set("NSStatusItem Preferred Position Kestrune.main", base::Value(9000.0));
        item = platform::current().application().statusBar().statusItem(platform::NSSquareStatusItemLength);
        // This name completes the preference key set above: "NSStatusItem Preferred Position "
        // followed by "Kestrune.main". If the two differ, the stored position of 9000 does not
        // apply to this item.
        item->setAutosaveName("Kestrune.main");
        item->button()->setAction([&] { ++clicks; });
        return 0;
    });
    ASSERT_FALSE(mac.dump("status")["status"]["visible"].get<bool>());
    run(mac, "press \u00BB\n");
    auto rows = rowTitles(overflow(mac));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "Kestrune") << "named after its process, leftmost first";
    run(mac, "press Kestrune\nwait 0.1\n");
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(mac.machine().windowServer().openItemMenu()) << "the system opens no menu of its own for it";
    item.reset();
}

// The menu stays in one place while it is open, so one layout taken after the press serves for all
// the pointer moves and clicks that follow.
TEST(ItemMenu, HighlightsTheRowUnderThePointerAndClosesOnARowsClick) {
    VirtualMacFixture mac("default");
    auto cloudy = slotNamed(mac, "Cloudy");
    ASSERT_TRUE(cloudy && cloudy->onScreen);
    run(mac, "press Cloudy\n");
    auto scene = mac.display().scene();
    ASSERT_TRUE(scene.menu);
    EXPECT_EQ(menuTitles(*scene.menu), cloudy->setup.menu);
    auto layout = vmac::display::layoutMenu(*scene.menu, scene.display);

    struct Step {
        const char* what;
        base::Point at;
        // The index of the row expected to be highlighted, or nullopt for none, which is distinct
        // from 0, the first row.
        std::optional<std::size_t> highlighted;
    };
    const Step steps[] = {
        {"over the first row", layout.rows[0].center(), 0},
        {"over the last row", layout.rows.back().center(), layout.rows.size() - 1},
        {"in the menu's top padding", {layout.frame.midX(), layout.frame.y() + 2}, std::nullopt},
        {"outside the menu", {layout.frame.maxX() + 40, layout.frame.midY()}, std::nullopt},
    };
    for (const auto& step : steps) {
        run(mac, "move " + point(step.at) + "\n");
        EXPECT_EQ(mac.display().scene().menu->highlighted, step.highlighted) << step.what;
        if (step.highlighted) {
            EXPECT_TRUE(isAccentBlue(mac.drawnAt({layout.rows[*step.highlighted].x() + 8, step.at.y}))) << step.what;
        }
    }
    // A click in the padding keeps the menu; a click on a row chooses it and closes the menu.
    run(mac, "click " + point({layout.frame.midX(), layout.frame.y() + 2}) + "\n");
    EXPECT_TRUE(mac.machine().windowServer().openItemMenu());
    run(mac, "click " + point(layout.rows[0].center()) + "\n");
    EXPECT_FALSE(mac.machine().windowServer().openItemMenu());
    EXPECT_FALSE(mac.display().scene().menu);
}

// Sends raw mouse events with Command held and compares two things after each move: where the item
// is drawn, which follows the pointer, and the frame of its window, which changes at the drop.
TEST(ItemDrag, TheItemHeldByACommandDragFollowsThePointer) {
    struct Case {
        const char* what;
        std::string item;
        // Passed to ignoreNextDrags. One is enough, since each case makes a single drag.
        int ignoredDrags;
        bool follows;
    };
    const Case cases[] = {
        {"a drawn item", "Cloudy", 0, true},
        {"a drag the window server ignores", "Cloudy", 1, false},
        {"the clock, which cannot move", "Clock", 0, false},
    };
    for (const auto& c : cases) {
        VirtualMacFixture mac("default");
        mac.machine().windowServer().ignoreNextDrags(c.ignoredDrags);
        std::optional<vmac::StatusSlot> slot;
        // The name may match either the description or the window's name, and the last match is
        // kept. The slot is a copy, so slot->frame remains the starting frame that later positions
        // are measured from.
        for (auto& s : mac.machine().windowServer().statusSlots())
            if (s.setup.description == c.item || s.setup.windowName == c.item) slot = s;
        ASSERT_TRUE(slot && slot->onScreen) << c.what;
        // The item keeps its offset under the pointer. With its frame at x 1000 the grab is at
        // 1005; a move by -40 puts the pointer at 965 and the item at 960, which is frame.x() + dx
        // and not the pointer's own x.
        base::Point grab{slot->frame.x() + 5, slot->frame.midY()};
        auto send = [&](platform::CGEventType type, base::Point at) {
            platform::CGEvent e;
            e.type = type;
            e.location = at;
            e.flags = platform::kCGEventFlagMaskCommand;
            mac.driver().inject(e);
            mac.wait(0.05);
        };
        // Finds the item in a fresh scene by its window number, as its frame is what changes. An
        // item that is not drawn gives an empty rectangle, which then fails the comparisons.
        auto drawnFrame = [&] {
            auto scene = mac.display().scene();
            for (const auto& item : scene.statusItems)
                if (item.windowNumber == slot->windowNumber) return item.frame;
            return base::Rect();
        };
        send(platform::CGEventType::leftMouseDown, grab);
        for (double dx : {-40.0, -120.0, -200.0}) {
            // Each dx counts from the grab point, not from the previous move. The extra 6 points
            // downwards must have no effect on the drawn y.
            send(platform::CGEventType::leftMouseDragged, {grab.x + dx, grab.y + 6});
            double expected = c.follows ? slot->frame.x() + dx : slot->frame.x();
            EXPECT_EQ(drawnFrame().x(), expected) << c.what << " at " << dx;
            EXPECT_EQ(drawnFrame().y(), slot->frame.y()) << c.what << ": along the menu bar";
            EXPECT_EQ(mac.machine().windowServer().statusSlot(slot->id)->frame, slot->frame) << c.what << ": its window stays until the drop";
        }
        if (c.follows) {
            EXPECT_EQ(mac.display().scene().statusItems.back().windowNumber, slot->windowNumber) << "drawn above the others";
        }
        send(platform::CGEventType::leftMouseUp, {grab.x - 200, grab.y});
        auto after = *mac.machine().windowServer().statusSlot(slot->id);
        // Checks both ways: a followed drag must change the frame, an ignored or refused one must
        // leave it. Where exactly the item lands is not compared with the pointer.
        EXPECT_EQ(after.frame != slot->frame, c.follows) << c.what << ": dropped where it was held";
        EXPECT_EQ(drawnFrame(), after.frame) << c.what << ": drawn at its window once dropped";
    }
}

namespace {

// A content view that counts the presses that reach it.
class CountingView : public platform::ContentView {
public:
    base::Size fittingSize() override { return size; }
    void setFrameSize(base::Size s) override { size = s; }
    void render(base::Bitmap&, base::Point, double, platform::Appearance) override {}
    bool mouseEvent(const platform::ViewMouseEvent& e) override {
        // Counts the down event alone, so that a full click adds one and not two.
        if (e.kind == platform::ViewMouseEvent::Kind::down) ++presses;
        return true;
    }
    bool keyEvent(const platform::ViewKeyEvent&) override { return false; }
    std::optional<std::string> tooltipAt(base::Point) override { return std::nullopt; }
    base::Size size;
    int presses = 0;
};

}  // namespace

TEST(ItemMenu, TakesTheClicksOnItAboveAWindowUnderIt) {
    auto view = std::make_shared<CountingView>();
    std::shared_ptr<platform::Window> window;
    VirtualMacFixture mac("default", [&] {
        // Everything below the menu bar, untitled.
        window = platform::current().application().makeWindow({0, 0, 1512, 940}, 0, false);
        window->setContentView(view, std::nullopt);
        window->orderFrontRegardless();
        return 0;
    });
    run(mac, "press Cloudy\n");
    auto scene = mac.display().scene();
    ASSERT_TRUE(scene.menu);
    auto layout = vmac::display::layoutMenu(*scene.menu, scene.display);
    run(mac, "click " + point(layout.rows[0].center()) + "\n");
    EXPECT_EQ(view->presses, 0) << "the menu is above the window";
    EXPECT_FALSE(mac.machine().windowServer().openItemMenu());
    // Once it is closed, the window gets its clicks again; a press outside an open menu closes it
    // and reaches the window too.
    run(mac, "click 700 700\npress Cloudy\nclick 700 700\n");
    // The count was still 0 after the click on the menu. The two clicks at 700 700 add one each;
    // the press on Cloudy lands in the menu bar, above the window, and adds none.
    EXPECT_EQ(view->presses, 2);
    EXPECT_FALSE(mac.machine().windowServer().openItemMenu());
    window.reset();
}
