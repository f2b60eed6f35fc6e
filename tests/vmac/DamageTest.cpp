// The compositor draws only what changed into frames it keeps: across a run of changes of
// every kind, each frame so drawn must equal, pixel for pixel, the same scene drawn whole by a
// compositor that kept nothing. And the damage it reports must cover every pixel that changed.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <deque>
#include <stdexcept>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Main.h"
#include "app/Permissions.h"
#include "support/PaintedContent.h"
#include "support/VirtualMacFixture.h"
#include "vmac/display/Compositor.h"
#include "vmac/display/Damage.h"
#include "vmac/display/Paint.h"

using namespace vmac;
using namespace vmac::display;
using platform::Appearance;

namespace {

// A content view of one colour with a lighter band whose place it can be told to change.
class BandContent : public testing_support::PaintedContent {
public:
    // Distance of the band's top from the top of the view. Changing it alone tells the compositor
    // nothing: the tests raise the window's contentVersion along with it, except where they test
    // content that changes unannounced.
    double band = 20;

protected:
    // The opaque coat goes down first, so no earlier paint shows through. The translucent white is
    // blended over it, which gives the same pixels for the same band and size however often this
    // runs.
    void paint(cairo_t* cr, base::Size size) override {
        cairo_set_source_rgb(cr, 0.2, 0.3, 0.6);
        cairo_paint(cr);
        cairo_rectangle(cr, 10, band, size.width - 20, 17.5);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.4);
        cairo_fill(cr);
    }
};

// The starting scene for the tests that build their own. Later steps address the status items by
// index: 0 is the clock with its text, 1 to 6 are symbols, and their window numbers run from 100
// to 106.
Scene menuBarScene() {
    Scene s;
    s.display = {900, 560};
    s.scale = 2;
    s.notch = base::Size{160, 32};
    s.frontApp = "Finder";
    s.appMenus = {"File", "Edit", "View"};
    const char* symbols[] = {"", "wifi", "battery.100percent", "magnifyingglass", "cloud", "music_note", "bolt"};
    double x = s.display.width - 8;
    // Items are laid out from right to left. On a display 900 wide x starts at 892, the clock
    // takes 96 and begins at 796, and the others follow at 766, 736, 706, 676, 646 and 616.
    for (std::uint32_t i = 0; i < 7; ++i) {
        SceneStatusItem item;
        item.windowNumber = 100 + i;
        double width = i == 0 ? 96 : 30;
        x -= width;
        item.frame = {x, 0, width, s.menuBarHeight};
        item.glyph.symbol = symbols[i];
        if (i == 0) item.glyph.text = "Fri 14:30";
        s.statusItems.push_back(item);
    }
    s.pointer = base::Point{600, 200};
    return s;
}

// Finds a window by number, since its index shifts as steps add and remove windows. The reference
// points into s.windows, so it must not be kept across a push_back or an erase; callers look the
// window up again each time.
SceneWindow& windowNumbered(Scene& s, std::uint32_t number) {
    for (auto& w : s.windows)
        if (w.windowNumber == number) return w;
    // A wrong number in a step throws, which ends the test as a failure, rather than letting the
    // step pass with nothing changed.
    throw std::runtime_error("no window " + std::to_string(number));
}

// Window 7, which later steps look up by that number. Its nonzero contentVersion is a promise that
// the content stays as painted until the version is raised.
SceneWindow settingsWindow(std::shared_ptr<BandContent> content) {
    SceneWindow w = testing_support::titledWindow(7, {120, 90, 360, 260}, "Settings", std::move(content));
    w.isKey = true;
    w.contentVersion = 1;
    return w;
}

// Window 8, whose effect makes its pixels depend on what lies beneath. It spans x 380 to 680 and y
// 43 to 243, so it overlaps the settings window, which starts out at x 120 to 480 and y 90 to 350.
SceneWindow frostedPanel() {
    SceneWindow w;
    w.windowNumber = 8;
    w.frame = {380, 43, 300, 200};
    w.level = 101;
    w.effect = platform::VisualEffect{6, true, true, 12, true, 0.5, 0.6};
    return w;
}

// Builds a fresh menu on each call, so assigning it to a scene replaces the whole menu and not
// just its highlight. No highlighted value means no row is lit; otherwise it is an index into the
// rows, separators counted.
SceneMenu itemMenu(std::optional<std::size_t> highlighted) {
    SceneMenu m;
    m.origin = {560, 38};
    for (const char* title : {"Open", "Settings…", "", "Quit"}) {
        SceneMenuItem row;
        row.title = title;
        // A row without a title is taken as a separator.
        row.isSeparator = !*title;
        m.items.push_back(row);
    }
    m.items[1].keyEquivalent = ",";
    m.highlighted = highlighted;
    return m;
}

// The drop-down of the system's » on version 27: a row for each item it holds, its icon left
// of its name.
SceneMenu overflowDropDown(std::optional<std::size_t> highlighted) {
    // Starts with no row lit when given nullopt. Steps reach its rows by index, so the order of
    // this table matters: row 2 is the one whose icon is changed later.
    SceneMenu m;
    m.origin = {530, 38};
    const char* rows[][2] = {{"wifi", "Wi-Fi"}, {"cloud", "Backup"}, {"music_note", "Music"}};
    for (const auto& [symbol, title] : rows) {
        SceneMenuItem row;
        row.title = title;
        row.icon.symbol = symbol;
        m.items.push_back(row);
    }
    m.highlighted = highlighted;
    return m;
}

// A titled window that can minimise and zoom.
SceneWindow appWindow(std::uint32_t number, base::Rect frame) {
    // It has no content view and is not key until the caller says so. Both buttons start enabled
    // so that steps can turn them off one at a time.
    SceneWindow w;
    w.windowNumber = number;
    w.frame = frame;
    w.titled = true;
    w.title = "General";
    w.miniaturizable = true;
    w.zoomable = true;
    return w;
}

// The first pixel where two bitmaps differ, as "x,y"; empty when they are equal.
std::string firstDifference(const base::Bitmap& a, const base::Bitmap& b) {
    // The sizes must match before any row is read, or the scan could run past the smaller bitmap.
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    // Whole rows are compared first, and single pixels only in a row that differs. Only width
    // times 4 bytes of a row count, so padding at its end cannot cause a difference. There is no
    // tolerance: one bit in one channel is enough.
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), std::size_t(a.width) * 4) != 0)
            for (int x = 0; x < a.width; ++x)
                if (std::memcmp(a.row(y) + 4 * x, b.row(y) + 4 * x, 4) != 0)
                    return std::to_string(x) + "," + std::to_string(y);
    return "";
}

// Rectangles are half-open: {0, 0, 10, 10} covers pixel 9,9 but not 10,10. When everything is set
// the list of rectangles is not consulted.
bool covered(const FrameDamage& damage, int x, int y) {
    if (damage.everything) return true;
    for (const auto& r : damage.rects)
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
    return false;
}

// A pixel that changed between two frames outside the damage reported for the second.
std::string changedOutside(const base::Bitmap& before, const base::Bitmap& after, const FrameDamage& damage) {
    // Both bitmaps must have the same size, as they do here because no step resizes the display.
    // The check goes one way: damage larger than the change passes, damage that misses a changed
    // pixel does not.
    for (int y = 0; y < after.height; ++y)
        if (std::memcmp(before.row(y), after.row(y), std::size_t(after.width) * 4) != 0)
            for (int x = 0; x < after.width; ++x)
                if (std::memcmp(before.row(y) + 4 * x, after.row(y) + 4 * x, 4) != 0 && !covered(damage, x, y))
                    return std::to_string(x) + "," + std::to_string(y);
    return "";
}

// One step of a session: the script that makes it.
struct SessionStep {
    const char* name;
    // A function rather than a string, so that it is called when its turn comes and can read
    // positions from the machine as the earlier steps left it.
    std::function<std::string()> script;
};

// Runs each step, then compares the frame the display draws in part with the scene drawn whole.
void expectEachFrameDrawnInPartWhole(testing_support::VirtualMacFixture& mac, const std::vector<SessionStep>& steps) {
    // Keeps the previous step's frame alive while the next one is composed, so the compositor
    // meets a frame that is still in use. It is empty during the first step.
    std::shared_ptr<const Frame> shown;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        auto failure = mac.run(step.script());
        // The result is true when the script ran well. A failure returns from this function and
        // skips the remaining steps, but the calling test carries on with its next statement.
        ASSERT_TRUE(failure) << failure.error();
        auto scope = mac.inMachine();
        // No script runs between the two calls, so both frames are drawn from the machine as this
        // step left it.
        auto partly = mac.display().composeNow();
        auto whole = mac.display().composeWhole();
        EXPECT_EQ(firstDifference(partly->pixels, whole->pixels), "") << "first differing pixel";
        shown = partly;  // held, as the viewer holds what it shows
    }
}

}  // namespace

// One compositor lives through all the steps and a new one is made for each. After a step the two
// must agree on the display's pixels, on the set of windows, and on the frame and picture of each
// window; the reported damage is checked against the frame before.
TEST(Damage, FramesDrawnInPartsEqualFramesDrawnWhole) {
    auto content = std::make_shared<BandContent>();
    // A second view, so that its band can change without altering the picture of window 7.
    auto unversioned = std::make_shared<BandContent>();
    struct Step {
        const char* name;
        std::function<void(Scene&)> change;
    };
    // Order matters: the steps change one scene in turn and lean on what earlier ones left. Moving
    // the tooltip, for instance, needs the step that set it, and windows 8 and 10 can be looked up
    // only while they are in the scene.
    const std::vector<Step> steps = {
        {"a window appears", [&](Scene& s) { s.windows.push_back(settingsWindow(content)); }},
        {"it moves", [](Scene& s) { windowNumbered(s, 7).frame.origin = {150, 120}; }},
        {"a frosted panel appears over it", [](Scene& s) { s.windows.push_back(frostedPanel()); }},
        {"the window's content is redrawn under the panel",
         [&](Scene& s) {
             // The band and the version change together; the raised version is what announces the
             // new content.
             content->band = 60;
             ++windowNumbered(s, 7).contentVersion;
         }},
        {"the window moves under the panel", [](Scene& s) { windowNumbered(s, 7).frame.origin = {300, 110}; }},
        {"the window loses key", [](Scene& s) { windowNumbered(s, 7).isKey = false; }},
        {"a status item's symbol changes", [](Scene& s) { s.statusItems[2].glyph.symbol = "battery.25percent"; }},
        {"the clock ticks", [](Scene& s) { s.statusItems[0].glyph.text = "Fri 14:31"; }},
        {"an item is highlighted and its menu opens",
         [](Scene& s) {
             s.statusItems[3].highlighted = true;
             s.menu = itemMenu(std::nullopt);
         }},
        {"a menu row is highlighted", [](Scene& s) { s.menu = itemMenu(1); }},
        {"the pointer moves", [](Scene& s) { s.pointer = base::Point{590, 70}; }},
        {"a tooltip shows over the menu",
         [](Scene& s) { s.tooltip = SceneTooltip{{590, 70}, "Opens the settings window"}; }},
        {"the tooltip moves", [](Scene& s) { s.tooltip->pointer = {300, 400}; }},
        {"the menu closes",
         [](Scene& s) {
             s.menu.reset();
             s.statusItems[3].highlighted = false;
         }},
        {"the tooltip hides", [](Scene& s) { s.tooltip.reset(); }},
        {"an item moves into the notch's shadow and is hidden",
         [](Scene& s) {
             // The item leaves its place at x 616 and is not drawn at the new one, so the place it
             // left has to be drawn again although nothing takes its position.
             s.statusItems[6].frame.origin.x = 380;
             s.statusItems[6].drawn = false;
         }},
        {"the overflow button shows", [](Scene& s) { s.overflowButton = base::Rect{540, 0, 24, 37}; }},
        {"the window comes forward over the panel",
         [](Scene& s) {
             // One above the panel's level of 101. The window still comes before the panel in
             // s.windows, so the level has to decide which is in front, and neither frame moves.
             windowNumbered(s, 7).level = 102;
             windowNumbered(s, 7).isKey = true;
         }},
        {"an alert shows", [](Scene& s) {
             SceneAlert a;
             a.message = "Allow screen recording?";
             a.informative = "Kestrune shows the items hidden by the notch.";
             a.buttons = {"Open Settings", "Not Now"};
             s.alert = a;
         }},
        {"its button is pressed", [](Scene& s) { s.alert->pressedButton = 1; }},
        {"the alert goes and the front application changes",
         [](Scene& s) {
             // Two unrelated changes in one step: what lay under the alert has to return while the
             // menu bar's text changes as well.
             s.alert.reset();
             s.frontApp = "Kestrune";
             s.appMenus = {"Edit"};
         }},
        {"the panel goes", [](Scene& s) { std::erase_if(s.windows, [](auto& w) { return w.windowNumber == 8; }); }},
        {"the window moves off the display", [](Scene& s) { windowNumbered(s, 7).frame.origin = {1000, 700}; }},
        {"the window comes back", [](Scene& s) { windowNumbered(s, 7).frame.origin = {40, 60}; }},
        {"the overflow drop-down opens",
         [](Scene& s) {
             s.overflowButtonHighlighted = true;
             s.menu = overflowDropDown(std::nullopt);
         }},
        {"the pointer moves onto its first row",
         [](Scene& s) {
             s.pointer = base::Point{560, 50};
             s.menu->highlighted = 0;
         }},
        {"and down to the next", [](Scene& s) { s.menu->highlighted = 1; }},
        {"an icon in it changes", [](Scene& s) { s.menu->items[2].icon.symbol = "bolt"; }},
        {"the drop-down closes",
         [](Scene& s) {
             s.menu.reset();
             s.overflowButtonHighlighted = false;
         }},
        {"an item menu with icons opens on its first row",
         [](Scene& s) {
             s.statusItems[4].highlighted = true;
             SceneMenu m = itemMenu(0);
             m.items[0].icon.symbol = "cloud";
             m.items[1].icon.symbol = "gearshape";
             s.menu = m;
         }},
        {"its highlight moves to the row below", [](Scene& s) { s.menu->highlighted = 1; }},
        {"the item menu closes",
         [](Scene& s) {
             s.menu.reset();
             s.statusItems[4].highlighted = false;
         }},
        {"a Command-drag lifts an item above the others",
         [](Scene& s) {
             // Copied before the erase, which destroys the original. Putting the copy at the end
             // places it after the other items, and from here on it is reached with back(), since
             // the erase shifts the indexes behind it.
             SceneStatusItem held = s.statusItems[4];
             // From 676 to 664. The next two steps take it to 709, over the neighbour that spans
             // 706 to 736, and then to 799, over the clock that begins at 796.
             held.frame.origin.x -= 12;
             s.statusItems.erase(s.statusItems.begin() + 4);
             s.statusItems.push_back(held);
             s.pointer = base::Point{held.frame.midX(), 11};
         }},
        {"the held item follows the pointer over its neighbours",
         [](Scene& s) {
             s.statusItems.back().frame.origin.x += 45;
             s.pointer->x += 45;
         }},
        {"and on past the clock",
         [](Scene& s) {
             s.statusItems.back().frame.origin.x += 90;
             s.pointer->x += 90;
         }},
        {"another window becomes key",
         [](Scene& s) {
             // The key state passes from window 7 to window 10 in one step, so the title bars of
             // both change at once.
             windowNumbered(s, 7).isKey = false;
             SceneWindow w = appWindow(10, {420, 200, 320, 220});
             w.isKey = true;
             s.windows.push_back(w);
         }},
        {"its zoom button stops working", [](Scene& s) { windowNumbered(s, 10).zoomable = false; }},
        {"its minimise button stops working", [](Scene& s) { windowNumbered(s, 10).miniaturizable = false; }},
        {"the first window becomes key again",
         [](Scene& s) {
             windowNumbered(s, 10).isKey = false;
             windowNumbered(s, 7).isKey = true;
         }},
        {"System Settings comes to the front",
         [](Scene& s) {
             s.frontApp = "System Settings";
             s.appMenus = {"File", "Edit", "View", "Window", "Help"};
         }},
        {"the appearance changes", [](Scene& s) { s.appearance = Appearance::aqua; }},
        {"a window of unknown content version appears", [&](Scene& s) {
             SceneWindow w = settingsWindow(unversioned);
             w.windowNumber = 9;
             w.frame.origin = {500, 250};
             // Zero stands for a version that is not known. The next step changes the band and
             // nothing in the scene, so it passes only if such content is painted again without a
             // raised version.
             w.contentVersion = 0;
             s.windows.push_back(w);
         }},
        {"its content changes without notice", [&](Scene&) { unversioned->band = 100; }},
    };

    Scene scene = menuBarScene();
    Compositor kept;
    // Frames stay held for a while, as the viewer and captures hold them: the compositor brings
    // older frames up to date, or draws new ones.
    std::deque<std::shared_ptr<const Frame>> held{kept.compose(scene)};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(step.name);
        step.change(scene);
        // Taken before composing, because its serial is the point from which damage is asked and
        // its pixels are the "before" picture. Holding it also keeps those pixels from being drawn
        // over.
        auto previous = held.back();
        auto partly = kept.compose(scene);
        // The number of frames held afterwards cycles through 1, 2 and 3, as i % 3 goes 0, 1, 2.
        // The compositor therefore meets the next step with varying numbers of its recent frames
        // in use.
        held.push_back(partly);
        while (held.size() > 1 + i % 3) held.pop_front();

        // Made anew for each step, so nothing from earlier steps can leak into the picture used as
        // the standard.
        Compositor fresh;
        auto whole = fresh.compose(scene);
        EXPECT_EQ(firstDifference(partly->pixels, whole->pixels), "") << "first differing pixel";
        EXPECT_EQ(changedOutside(previous->pixels, partly->pixels, kept.damageSince(previous->serial)), "")
            << "a changed pixel outside the damage";
        // Equal counts, together with finding each number of the whole frame in the other, prove
        // that both hold the same windows. Status items are among them, under their own numbers.
        ASSERT_EQ(partly->windows.size(), whole->windows.size());
        for (const auto& [number, layer] : whole->windows) {
            ASSERT_TRUE(partly->windows.count(number)) << number;
            EXPECT_EQ(partly->windows.at(number)->frame, layer->frame) << number;
            EXPECT_EQ(firstDifference(partly->windows.at(number)->pixels, layer->pixels), "") << "window " << number;
        }
    }
}

// A frame drawn whole from the pictures the compositor keeps (windows, items, frosts) equals
// the same scene drawn by a compositor that kept nothing, also once the frosted panel's
// content has changed while its frost was kept.
TEST(Damage, FramesDrawnWholeFromKeptPicturesEqualFramesDrawnFresh) {
    auto content = std::make_shared<BandContent>();
    auto panelContent = std::make_shared<BandContent>();
    Scene scene = menuBarScene();
    scene.windows.push_back(settingsWindow(content));
    SceneWindow panel = frostedPanel();
    panel.content = panelContent;
    // The panel has content of its own here, and its background is clear, so both the content and
    // the frost behind it take part in the result.
    panel.backgroundClear = true;
    panel.contentVersion = 1;
    scene.windows.push_back(panel);
    scene.menu = itemMenu(1);
    scene.tooltip = SceneTooltip{{300, 400}, "Opens the settings window"};

    Compositor kept;
    auto first = kept.compose(scene);
    // The first step changes nothing, which tests redrawing from kept pictures by itself. The
    // second changes what is on the panel, the third what lies beneath it.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"nothing changed", [] {}},
        {"the panel's content changed",
         [&] {
             panelContent->band = 80;
             ++windowNumbered(scene, 8).contentVersion;
         }},
        {"the window under the panel moved", [&] { windowNumbered(scene, 7).frame.origin = {330, 60}; }},
    };
    for (const auto& [what, change] : steps) {
        SCOPED_TRACE(what);
        change();
        // Forgetting the frames makes the next compose draw the whole display; the kept pictures
        // are what it then draws from. It comes after the change, so stale pictures would show up
        // in the comparison.
        kept.forget();
        auto whole = kept.compose(scene);
        Compositor fresh;
        auto expected = fresh.compose(scene);
        EXPECT_EQ(firstDifference(whole->pixels, expected->pixels), "") << "first differing pixel";
        EXPECT_TRUE(kept.damageSince(first->serial).everything) << "a frame before forget() is one to draw whole";
        // Moves the reference on, so that the next round asks about the frame composed just before
        // its own forget().
        first = whole;
    }
}

// The pictures of windows and items brought up to date without drawing the display are those
// a drawn frame has, and a frame drawn afterwards is still the one drawn whole.
TEST(Damage, PicturesUpdatedWithoutTheDisplayEqualThoseOfDrawnFrames) {
    auto content = std::make_shared<BandContent>();
    Scene scene = menuBarScene();
    scene.windows.push_back(settingsWindow(content));
    scene.windows.push_back(frostedPanel());
    Compositor kept;
    // Checks the windows that the given frame holds, and does not demand that it hold all of them:
    // the panel may be left out. A failed ASSERT leaves this lambda, not the test.
    auto expectPicturesOfAFrameDrawnWhole = [&](const Frame& windows, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(windows.pixels.data.empty()) << "no pixels of the display";
        Compositor fresh;
        auto whole = fresh.compose(scene);
        for (const auto& [number, layer] : windows.windows) {
            ASSERT_TRUE(whole->windows.count(number)) << number;
            EXPECT_EQ(firstDifference(layer->pixels, whole->windows.at(number)->pixels), "") << "window " << number;
        }
    };

    // The number names the window the caller needs. If its picture cannot be made without drawing
    // the display the answer is null, while a request for window 7 succeeds and merely leaves the
    // panel out.
    EXPECT_EQ(kept.composeWindows(scene, 8), nullptr) << "the panel's frost is not made yet";
    auto first = kept.composeWindows(scene, 7);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->windows.count(8)) << "left out until its frost is made";
    // Seven status items and the settings window make 8; the panel would be the ninth.
    EXPECT_EQ(first->windows.size(), scene.statusItems.size() + 1);
    expectPicturesOfAFrameDrawnWhole(*first, "before any frame is drawn");

    // Called for its effect: drawing the display makes the panel's frost, which the next
    // composeWindows relies on.
    kept.compose(scene);
    // The clock sits in the menu bar, clear of the panel, so this change must not cost the panel
    // its frost.
    scene.statusItems[0].glyph.text = "Fri 14:31";
    auto later = kept.composeWindows(scene, 8);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->windows.size(), scene.statusItems.size() + 2) << "the panel's frost kept";
    expectPicturesOfAFrameDrawnWhole(*later, "after a frame, with an item changed");

    // The window's content changes where the panel lies over it: the panel's frost is stale.
    content->band = 70;
    ++windowNumbered(scene, 7).contentVersion;
    EXPECT_EQ(kept.composeWindows(scene, 8), nullptr) << "what lies under the panel changed";
    auto changed = kept.composeWindows(scene, 7);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(changed->windows.count(8));
    expectPicturesOfAFrameDrawnWhole(*changed, "with the content under the panel changed");

    Compositor fresh;
    // The calls above updated pictures without drawing the display. Those changes must still count
    // as undrawn here, or this frame would keep the old clock and the old band.
    EXPECT_EQ(firstDifference(kept.compose(scene)->pixels, fresh.compose(scene)->pixels), "")
        << "the next frame drawn in part";
}

TEST(Damage, OneStatusItemChangingDamagesOnlyItsPlace) {
    Scene scene = menuBarScene();
    scene.windows.push_back(frostedPanel());
    Compositor c;
    // Only serials are kept in this test. The frames are released at once, which leaves the
    // compositor free to draw into the latest one.
    std::uint64_t first = c.compose(scene)->serial;
    std::uint64_t unchanged = c.compose(scene)->serial;
    EXPECT_TRUE(c.damageSince(first).rects.empty());
    // An empty list alone would prove little, since a frame to be drawn whole is marked by this
    // flag and not by its rectangles.
    EXPECT_FALSE(c.damageSince(first).everything);

    scene.statusItems[0].glyph.text = "Fri 14:31";
    c.compose(scene);
    FrameDamage d = c.damageSince(unchanged);
    ASSERT_FALSE(d.everything);
    ASSERT_EQ(d.rects.size(), 1u);
    // The clock's frame at 2x, a pixel more on each side; the frosted panel below the bar is
    // not touched.
    base::Rect clock = scene.statusItems[0].frame;
    // The clock runs from x 796 to 892, so the expected rectangle goes from 1591 to 1785. The top
    // stays at 0 rather than -1, because the extra pixel would fall outside the display.
    EXPECT_EQ(d.rects[0], (PixelRect{int(clock.x() * 2) - 1, 0, int(clock.maxX() * 2) + 1, int(clock.maxY() * 2) + 1}));
    // The frame it drew into was the one before, stale where the clock was.
    EXPECT_EQ(c.pixelsDrawn(), d.rects[0].area());
}

// Region order counts, since the lists are compared element by element. A merge yields the
// bounding box: {0, 0, 10, 10} and {5, 5, 15, 15} give {0, 0, 15, 15}, which takes in corners
// neither had. For the far pair that box would hold 12100 pixels instead of 200. In the chained
// case the third rectangle reaches from the first to the second, so all three become one.
TEST(Damage, RegionMergesNearbyRectanglesAndKeepsDistantOnesApart) {
    struct Case {
        const char* name;
        std::vector<PixelRect> added;
        std::vector<PixelRect> expected;
    };
    const Case cases[] = {
        {"overlapping", {{0, 0, 10, 10}, {5, 5, 15, 15}}, {{0, 0, 15, 15}}},
        {"side by side", {{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 20, 10}}},
        {"far apart", {{0, 0, 10, 10}, {100, 100, 110, 110}}, {{0, 0, 10, 10}, {100, 100, 110, 110}}},
        {"a merge that makes another worth merging",
         {{0, 0, 10, 10}, {30, 0, 40, 10}, {10, 0, 30, 10}},
         {{0, 0, 40, 10}}},
        {"empty ones are left out", {{5, 5, 5, 9}, {0, 0, 2, 2}}, {{0, 0, 2, 2}}},
    };
    for (const auto& c : cases) {
        Region r;
        for (const auto& rect : c.added) r.add(rect);
        EXPECT_EQ(r.rects(), c.expected) << c.name;
    }
}

// The same over a session of Kestrune on the virtual Mac: its prompt, menus, settings window,
// picker and a third-party item's menu, each frame drawn in part by the display against the
// same scene drawn whole.
TEST(Damage, TheDisplayDrawsInPartWhatItWouldDrawWholeThroughASession) {
    testing_support::VirtualMacFixture mac("default", &kestrune::applicationMain);
    // Returns a copy of the frame, so the value outlives the temporary that dump() gives, and
    // reads it afresh on each call.
    auto status = [&] { return mac.dump("status")["status"]["frame"]; };
    auto thirdPartyItem = [&] {
        // Picks the first item that is on screen, has a process and is not Kestrune's, and clicks
        // the middle of its width. With x 700 and width 30 that is 715.
        nlohmann::json bar = mac.dump("menubar");
        for (const auto& i : bar["menubar"])
            if (i["onScreen"] && i["pid"].get<int>() > 0 && i["app"] != "Kestrune")
                return "click " + std::to_string(i["x"].get<double>() + i["width"].get<double>() / 2) + " 11\n";
        // Wrapped in std::string because both returns of the lambda must have the same type.
        return std::string("wait 0\n");
    };
    const std::vector<SessionStep> steps = {
        {"the first-launch prompt", [] { return "wait 3\n"; }},
        {"Kestrune's menu opens", [] { return "rpress Kestrune\nwait 0.3\n"; }},
        {"the pointer moves over its rows",
         [&] {
             // Read when the step runs, after the menu has opened, so the pointer is aimed from
             // where the item is at that moment.
             auto f = status();
             return "move " + std::to_string(f[0].get<double>() + 30) + " " + std::to_string(f[3].get<double>() + 40) +
                    "\nwait 0.2\n";
         }},
        {"its settings window opens", [] { return "key escape\nrpress Kestrune\nwait 0.3\nkey cmd+,\nwait 1\n"; }},
        {"its General tab", [] { return "press \"General\"\nwait 0.5\n"; }},
        {"its Menu Bar Order tab", [] { return "press \"Menu Bar Order\"\nwait 3\n"; }},
        {"the pointer rests over the window", [] { return "move 700 400\nwait 2\n"; }},
        {"a third-party item's menu opens", [&] { return thirdPartyItem() + "wait 0.3\n"; }},
        {"it closes", [] { return "key escape\nwait 0.3\n"; }},
        {"the picker opens", [] { return "press Kestrune\nwait 0.5\n"; }},
        {"the picker closes", [] { return "key escape\nwait 0.5\n"; }},
        {"time passes", [] { return "wait 65\n"; }},
    };
    expectEachFrameDrawnInPartWhole(mac, steps);
}

// The same on version 27: System Settings coming to the front with its name and menus, Finder
// in front greying the settings window's title bar buttons, and the system's overflow drop-down
// open with the pointer moving over its rows.
TEST(Damage, TheDisplayDrawsInPartWhatItWouldDrawWholeOnVersion27) {
    testing_support::VirtualMacFixture mac("modern", &kestrune::applicationMain);
    auto overflowRow = [&](std::size_t i) {
        // Held in a local variable because rows and f below are references into it. It is read
        // again on each call, as the drop-down exists only once its step has opened it.
        nlohmann::json overflow = mac.dump("system-overflow");
        const auto& rows = overflow["system-overflow"]["rows"];
        if (rows.size() <= i) {
            // Records the failure without leaving the lambda, which must still return a script; an
            // ASSERT would not compile in a function that returns a string.
            ADD_FAILURE() << "the drop-down has no row " << i;
            return std::string("wait 0\n");
        }
        const auto& f = rows[i]["frame"];
        return "move " + std::to_string(f[0].get<double>() + 40) + " " + std::to_string(f[1].get<double>() + 11) +
               "\nwait 0.2\n";
    };
    const std::vector<SessionStep> steps = {
        {"Kestrune starts", [] { return "wait 3\n"; }},
        {"System Settings comes to the front",
         [&] {
             // Lets the test call the platform as the guest does. The scope ends when this lambda
             // returns, before the script it hands back is run.
             auto scope = mac.inGuest();
             EXPECT_TRUE(platform::current().workspace().openURL(kestrune::kAccessibilityPaneURL).ok());
             return std::string("wait 2\n");
         }},
        {"Finder comes to the front", [] { return "click 300 700\nwait 0.5\n"; }},
        {"a click on the settings window brings it back", [] { return "click 600 340\nwait 0.5\n"; }},
        {"the overflow drop-down opens", [] { return "press \u00BB\nwait 0.3\n"; }},
        {"the pointer moves onto its first row", [&] { return overflowRow(0); }},
        {"and down two rows", [&] { return overflowRow(2); }},
        {"the drop-down closes", [] { return "key escape\nwait 0.3\n"; }},
    };
    expectEachFrameDrawnInPartWhole(mac, steps);
    // Confirms that the session went where its steps say. The frame comparisons alone could pass
    // even if the clicks had brought nothing to the front.
    EXPECT_EQ(mac.dump("frontmost")["frontmost"]["name"], "System Settings");
}
