/*
 * Tests the application kit at two levels. The first tests drive the menu tracker, the alert
 * session and the symbol images directly, with points and keys, and read the results. The later
 * ones start a virtual Mac whose guest program makes windows, alerts, status items or captures; a
 * script of text commands then moves virtual time on and acts as the user, and the test reads what
 * the guest recorded. Calls into the guest's platform from a test body need the guest's scope to
 * be entered first, and objects the guest refers to are declared before the machine so that they
 * outlive it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "vmac/appkit/AboutPanelView.h"
#include "vmac/appkit/AlertSession.h"
#include "vmac/appkit/MenuTracker.h"
#include "ui/SymbolImages.h"

using namespace vmac;
using namespace vmac::appkit;
using platform::Menu;
using platform::MenuItem;

namespace {

constexpr std::uint16_t kVK_DownArrow = 125;
constexpr std::uint64_t kCommand = platform::NSEventModifierFlagCommand;

// The shape of the program's status menu: a disabled header, separators, a hidden item and
// two items with key equivalents. Chosen items append their title to `chosen`.
std::shared_ptr<Menu> statusMenu(std::vector<std::string>& chosen) {
    auto menu = std::make_shared<Menu>();
    auto add = [&](const std::string& title, bool withAction, const std::string& key = "", bool hidden = false) {
        auto item = std::make_shared<MenuItem>();
        item->title = title;
        item->keyEquivalent = key;
        item->hidden = hidden;
        // The title is copied, as the parameter is gone when the action runs, while `chosen` is
        // held by reference and must outlive the menu.
        if (withAction) item->action = [&chosen, title] { chosen.push_back(title); };
        menu->addItem(item);
    };
    add("Kestrune", false);
    menu->addItem(MenuItem::separator());
    add("Show Hidden Items", true);
    add("Grant Accessibility Permission…", true, "", true);
    add("Settings…", true, ",");
    menu->addItem(MenuItem::separator());
    add("Quit Kestrune", true, "q");
    return menu;
}

base::Point rowCentre(const MenuTracker& t, const std::string& title) {
    // Scene items and layout rows are parallel, separators included, so an index found in one
    // serves the other. The first match wins; separators share an empty title and have to be
    // reached by index.
    for (std::size_t i = 0; i < t.scene().items.size(); ++i)
        if (t.scene().items[i].title == title) return t.layout().rows[i].center();
    // The failure is recorded without ending the test, and the origin is returned as a point to go
    // on with.
    ADD_FAILURE() << "no row " << title;
    return {};
}

}  // namespace

TEST(MenuTracker, ChoosesEnabledItemsByClickKeyEquivalentOrArrowsAndCloses) {
    // `closes` is the expected end of the tracking, and `chosen` the titles whose actions ran.
    struct Step { const char* what; std::function<MenuTracker::Result(MenuTracker&)> act; bool closes; std::vector<std::string> chosen; };
    // Closing and choosing are separate: a press outside and Escape close with nothing chosen,
    // while the header, a separator and a plain q leave the menu open. Row 1 is the separator just
    // below the header.
    const Step steps[] = {
        {"click on an item", [](MenuTracker& t) { return t.mouseUp(rowCentre(t, "Show Hidden Items")); }, true, {"Show Hidden Items"}},
        {"click on the disabled header", [](MenuTracker& t) { return t.mouseUp(rowCentre(t, "Kestrune")); }, false, {}},
        {"click on a separator", [](MenuTracker& t) { return t.mouseUp(t.layout().rows[1].center()); }, false, {}},
        {"press outside", [](MenuTracker& t) { return t.mouseDown({10, 500}); }, true, {}},
        {"press inside only highlights", [](MenuTracker& t) { return t.mouseDown(rowCentre(t, "Settings…")); }, false, {}},
        {"escape", [](MenuTracker& t) { return t.keyDown(platform::kVK_Escape, "\x1b", 0); }, true, {}},
        {"command-comma", [](MenuTracker& t) { return t.keyDown(43, ",", kCommand); }, true, {"Settings…"}},
        {"command-Q", [](MenuTracker& t) { return t.keyDown(12, "q", kCommand); }, true, {"Quit Kestrune"}},
        {"q without command", [](MenuTracker& t) { return t.keyDown(12, "q", 0); }, false, {}},
        {"down skips the header, return chooses",
         [](MenuTracker& t) {
             // From no highlight, one step down passes row 0, which is disabled, and row 1, a
             // separator, and lands on "Show Hidden Items" in row 2. Return then chooses that row.
             t.keyDown(kVK_DownArrow, "", 0);
             return t.keyDown(platform::kVK_Return, "\r", 0);
         },
         true, {"Show Hidden Items"}},
    };
    for (const auto& step : steps) {
        std::vector<std::string> chosen;
        // Each step gets a new menu and tracker, because a tracker that has closed has no further
        // choice to make.
        MenuTracker tracker(statusMenu(chosen), {1200, 37}, {1512, 982});
        auto result = step.act(tracker);
        // The tracker hands the chosen action back instead of running it. Until the caller does
        // so, `chosen` stays empty even after a successful click.
        if (result.action) result.action();
        EXPECT_EQ(result.closed, step.closes) << step.what;
        EXPECT_EQ(tracker.isOpen(), !step.closes) << step.what;
        EXPECT_EQ(chosen, step.chosen) << step.what;
    }
}

TEST(MenuTracker, LeavesOutHiddenItemsAndPressesByTitle) {
    std::vector<std::string> chosen;
    MenuTracker tracker(statusMenu(chosen), {1200, 37}, {1512, 982});
    std::vector<std::string> titles;
    // Seven items went in and six come out: the hidden one has no row at all, while the separators
    // stay as rows with an empty title.
    for (const auto& item : tracker.scene().items) titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Kestrune", "", "Show Hidden Items", "Settings…", "", "Quit Kestrune"}));
    EXPECT_FALSE(tracker.scene().items[0].enabled) << "an item without action is disabled";
    EXPECT_FALSE(tracker.press("Kestrune"));
    EXPECT_FALSE(tracker.press("Grant Accessibility Permission…")) << "hidden";
    auto result = tracker.press("Quit Kestrune");
    ASSERT_TRUE(result);
    // Pressing by title follows the same rule as a click: the result carries the action, and
    // nothing happens until it is run.
    result->action();
    EXPECT_EQ(chosen, std::vector<std::string>{"Quit Kestrune"});
}

TEST(AlertSession, AnswersWithTheChosenButtonsResponse) {
    platform::Alert alert;
    alert.messageText = "Couldn’t change the login item";
    alert.buttons = {"Retry", "Cancel"};
    struct Case { const char* what; std::function<void(AlertSession&)> act; std::optional<int> response; };
    // Responses count from 1000 in button order, so "Retry" is 1000 and "Cancel" 1001. A case with
    // no value expects the alert to be still waiting.
    const Case cases[] = {
        {"return", [](AlertSession& a) { a.keyDown(platform::kVK_Return, "\r", 0); }, 1000},
        {"escape picks Cancel", [](AlertSession& a) { a.keyDown(platform::kVK_Escape, "", 0); }, 1001},
        {"press by title", [](AlertSession& a) { a.press("Cancel"); }, 1001},
        {"click on the second button",
         [](AlertSession& a) {
             // The layout is computed from the session's own scene and the same screen size, so
             // the point is where the session looks for that button.
             auto b = display::layoutAlert(a.scene(), {1512, 982}).buttons[1].center();
             a.mouseDown(b);
             a.mouseUp(b);
         },
         1001},
        {"press on one button, release off it",
         [](AlertSession& a) {
             auto b = display::layoutAlert(a.scene(), {1512, 982}).buttons[0].center();
             a.mouseDown(b);
             // 100 points lower is off the button. The press alone must not answer, which lets a
             // person change their mind by dragging away.
             a.mouseUp({b.x, b.y + 100});
         },
         std::nullopt},
        {"an unknown title", [](AlertSession& a) { EXPECT_FALSE(a.press("OK")); }, std::nullopt},
    };
    for (const auto& c : cases) {
        // An answered session keeps its response, so the cases cannot share one.
        AlertSession session(alert, {}, {1512, 982});
        c.act(session);
        EXPECT_EQ(session.response(), c.response) << c.what;
    }
    // An alert that names no button would leave no way to answer it; the session supplies "OK".
    AlertSession bare(platform::Alert{}, {}, {1512, 982});
    EXPECT_EQ(bare.scene().buttons, std::vector<std::string>{"OK"});
}

TEST(SymbolImages, KnowsTheSymbolFontsNamesOnly) {
    ui::SymbolImages images;
    auto wifi = images.systemSymbol("wifi", "Wi-Fi");
    ASSERT_TRUE(wifi);
    EXPECT_EQ(wifi->kind, base::ImageKind::symbol);
    EXPECT_EQ(wifi->accessibilityDescription, "Wi-Fi");
    EXPECT_FALSE(images.systemSymbol("no.such.symbol.anywhere", ""));
    // The configured image is a new one: the size of `wifi` is still the old one below, which is
    // what the height is compared with. The description must carry over.
    base::Image big = images.withSymbolConfiguration(*wifi, 20, base::FontWeight::bold);
    ASSERT_TRUE(big.symbol);
    EXPECT_EQ(big.symbol->pointSize, 20);
    EXPECT_EQ(big.symbol->weight, base::FontWeight::bold);
    EXPECT_GT(big.size.height, wifi->size.height);
    EXPECT_EQ(big.accessibilityDescription, "Wi-Fi");
}

// ---------------------------------------------------------------------------------------------
// The application kit through the machine: a guest program makes windows, panels, status items
// and monitors, and the script drives them as a person would.

#include "support/VirtualMacFixture.h"
#include "platform/System.h"
#include "vmac/Guest.h"
#include "vmac/appkit/AppKit.h"

using testing_support::VirtualMacFixture;

namespace {

// A content view that records what reaches it.
class RecordingView : public platform::ContentView {
public:
    base::Size fittingSize() override { return size; }
    // The size given is also the size reported as fitting, so the view does not ask for another
    // one after a window has laid it out.
    void setFrameSize(base::Size s) override { size = s; }
    void render(base::Bitmap&, base::Point, double, platform::Appearance) override {}
    // Mouse events of every kind count as handled, but only presses are kept, so that one click
    // adds one entry to `downs`.
    bool mouseEvent(const platform::ViewMouseEvent& e) override {
        if (e.kind == platform::ViewMouseEvent::Kind::down) downs.push_back(e.location);
        return true;
    }
    bool keyEvent(const platform::ViewKeyEvent& e) override {
        keys.push_back(e.keyCode);
        return true;
    }
    // Empty by default, which means no tooltip; a test sets `tip` to get one.
    std::optional<std::string> tooltipAt(base::Point) override { return tip; }
    base::Size size;
    std::vector<base::Point> downs;
    std::vector<std::uint16_t> keys;
    std::optional<std::string> tip;
};

class Delegate : public platform::WindowDelegate {
public:
    // The answer is read from a field, so a test can change the rule while the windows are up.
    bool canBecomeKey() override { return key; }
    bool canBecomeMain() override { return main; }
    void didResignKey() override { ++resigned; }
    bool key = true, main = true;
    int resigned = 0;
};

// What the guest program made, for the test to look at.
struct GuestWorld {
    std::shared_ptr<platform::Window> window, panel;
    std::shared_ptr<RecordingView> windowView = std::make_shared<RecordingView>();
    std::shared_ptr<RecordingView> panelView = std::make_shared<RecordingView>();
    // The windows are handed plain pointers to these delegates. A GuestWorld is therefore declared
    // before the machine, so that it is destroyed after it.
    Delegate windowDelegate, panelDelegate;
    std::shared_ptr<platform::StatusItem> item;
    std::vector<std::string> log;
};

// A titled window at kit (300, 300, 400, 200) and a non-activating panel at (900, 600, 300, 200),
// both shown; the panel cannot become main.
std::function<int()> windowsProgram(GuestWorld& world) {
    // Holds the world by reference and can be given to the machine or called from within a larger
    // guest program. Its return ends the set-up only: the windows stay up and go on receiving
    // events.
    return [&world] {
        auto& app = platform::current().application();
        app.setActivationPolicy(platform::ActivationPolicy::accessory);
        world.window = app.makeWindow({300, 300, 400, 200}, platform::NSWindowStyleMaskTitled, false);
        world.window->setDelegate(&world.windowDelegate);
        world.window->setContentView(world.windowView, std::nullopt);
        world.panel = app.makeWindow({900, 600, 300, 200},
                                     platform::NSWindowStyleMaskNonactivatingPanel | platform::NSWindowStyleMaskFullSizeContentView,
                                     true);
        world.panelDelegate.main = false;
        world.panel->setDelegate(&world.panelDelegate);
        // The visual effect makes this the frosted window that the capture tests rely on; the
        // titled window gets none.
        world.panel->setContentView(world.panelView, platform::VisualEffect{6, true, true, 12, true, 0.5, 0.6});
        // Ordering front shows a window without making it key or activating the application, so
        // tests start with no key window.
        world.window->orderFrontRegardless();
        world.panel->orderFrontRegardless();
        return 0;
    };
}

// Window-server point of a kit point on the default 982-point-high display.
std::string at(double kitX, double kitY) {
    // Kit points count up from the bottom and window-server points down from the top: kit y 700
    // becomes 982 − 700 = 282.
    return std::to_string(kitX) + " " + std::to_string(982 - kitY);
}

vmac::AppKit& kitOf(VirtualMacFixture& mac) { return mac.guest()->appKit(); }

}  // namespace

TEST(AppKitWindows, KeyAndMainFollowClicksAndTheDelegatesRules) {
    GuestWorld world;
    VirtualMacFixture mac("default", windowsProgram(world));
    auto& kit = kitOf(mac);
    EXPECT_FALSE(world.window->isKeyWindow());
    EXPECT_FALSE(kit.isActive());

    // A click on the non-activating panel makes it key without activating the application,
    // and it does not become main.
    ASSERT_TRUE(mac.run("click " + at(1000, 700)));
    EXPECT_TRUE(world.panel->isKeyWindow());
    EXPECT_FALSE(kit.isActive());
    EXPECT_EQ(kit.mainWindow(), nullptr);
    ASSERT_EQ(world.panelView->downs.size(), 1u);
    // The panel's left edge is at 900 and its top at kit 600 + 200 = 800, so the click lies 1000 −
    // 900 = 100 across and 800 − 700 = 100 down.
    EXPECT_EQ(world.panelView->downs[0], (base::Point{100, 100})) << "in the view's own top-left points";

    // A click on the titled window activates, takes key from the panel (which hears so) and
    // makes the window main; its view gets points below the title bar.
    ASSERT_TRUE(mac.run("click " + at(400, 400)));
    EXPECT_TRUE(world.window->isKeyWindow());
    EXPECT_FALSE(world.panel->isKeyWindow());
    EXPECT_EQ(world.panelDelegate.resigned, 1);
    EXPECT_TRUE(kit.isActive());
    EXPECT_EQ(static_cast<platform::Window*>(kit.mainWindow()), world.window.get());
    ASSERT_EQ(world.windowView->downs.size(), 1u);
    // The given rectangle is the content's, with its top at kit 300 + 200 = 500. The click at 400
    // is thus 100 below that, and the title bar lies above it.
    EXPECT_EQ(world.windowView->downs[0], (base::Point{100, 100})) << "measured from below the title bar";

    // A window that refuses key status stays as it is when clicked; a click on the desktop
    // takes key status away.
    world.panelDelegate.key = false;
    ASSERT_TRUE(mac.run("click " + at(1000, 700)));
    EXPECT_TRUE(world.window->isKeyWindow());
    // These are window-server points already: kit (100, 82), which neither window covers.
    ASSERT_TRUE(mac.run("click 100 900"));
    EXPECT_FALSE(world.window->isKeyWindow());
    EXPECT_EQ(world.windowDelegate.resigned, 1);

    // A window that refuses key status still gets its clicks; ordered out, it gets none.
    EXPECT_EQ(world.panelView->downs.size(), 2u);
    {
        // Ordering out is a call into the guest's kit, so it runs in the guest's scope. The braces
        // leave that scope before the script runs again.
        auto scope = mac.inGuest();
        world.panel->orderOut();
    }
    EXPECT_FALSE(world.panel->isVisible());
    ASSERT_TRUE(mac.run("click " + at(1000, 700)));
    EXPECT_EQ(world.panelView->downs.size(), 2u);
}

TEST(AppKitEvents, LocalMonitorSwallowsEscapeAndGlobalMonitorSeesClicksElsewhere) {
    GuestWorld world;
    std::vector<std::string> seen;
    std::shared_ptr<platform::EventMonitor> local, global;
    // `seen` and both monitors are captured by reference and stand before the machine, so they are
    // still there whenever it delivers an event.
    VirtualMacFixture mac("default", [&] {
        windowsProgram(world)();
        auto& events = platform::current().events();
        // The returned event is what travels on to the window. Returning none stops it, so the
        // panel's view gets the a but not the Escape.
        local = events.addLocalMonitor(platform::NSEventMaskKeyDown, [&](const platform::NSEvent& e) -> std::optional<platform::NSEvent> {
            seen.push_back("local " + std::to_string(e.keyCode));
            if (e.keyCode == platform::kVK_Escape) return std::nullopt;
            return e;
        });
        global = events.addGlobalMonitor(platform::NSEventMaskLeftMouseDown, [&](const platform::NSEvent& e) {
            seen.push_back("global " + std::to_string(int(e.locationInScreen.x)) + "," + std::to_string(int(e.locationInScreen.y)));
        });
        // Keys go to the key window. Making the panel key by a call, not by a click, also keeps
        // the mouse out of the record.
        world.panel->makeKeyWindow();
        return 0;
    });
    ASSERT_TRUE(world.panel->isKeyWindow());
    ASSERT_TRUE(mac.run("key escape\nkey a"));
    EXPECT_EQ(world.panelView->keys, std::vector<std::uint16_t>{0}) << "escape was swallowed, a passed";
    // A click on this application's own window is not another application's event.
    ASSERT_TRUE(mac.run("click " + at(1000, 700) + "\nclick 100 900"));
    // The click on the panel leaves no entry. The one on the desktop does, in kit coordinates: 982
    // − 900 = 82.
    EXPECT_EQ(seen, (std::vector<std::string>{"local 53", "local 0", "global 100,82"}));
    {
        auto scope = mac.inGuest();
        platform::current().events().removeMonitor(global);
    }
    ASSERT_TRUE(mac.run("click 100 900"));
    // Still three entries: after its removal the global monitor does not hear a click that it
    // recorded before.
    EXPECT_EQ(seen.size(), 3u);
}

TEST(AppKitAlerts, RunModalWaitsForAPressAndAnswersWithTheButton) {
    std::vector<int> responses;
    VirtualMacFixture mac("default", [&] {
        // runModal comes back only when the alert is answered. Starting it from a timer lets the
        // guest program return first, so that the script can later give the answer.
        runtime::mainLoop().after(runtime::seconds(1), [&] {
            platform::Alert alert;
            alert.messageText = "Kestrune needs Accessibility access";
            alert.informativeText = "Grant it in System Settings.";
            alert.buttons = {"Open System Settings", "Later"};
            responses.push_back(platform::current().application().runModal(alert));
        });
        return 0;
    });
    // The modal run goes on while the script does: it looks, waits, looks again, and presses.
    ASSERT_TRUE(mac.run("wait 1.5\ndump alert\nwait 2\ndump alert\npress Later\nwait 0.1"));
    // A dump writes one line of JSON, so the output is read line by line.
    std::istringstream lines(mac.output());
    for (std::string line; std::getline(lines, line);) {
        auto shown = nlohmann::json::parse(line);
        EXPECT_EQ(shown["alert"]["message"], "Kestrune needs Accessibility access");
        EXPECT_EQ(shown["alert"]["buttons"], nlohmann::json({"Open System Settings", "Later"}));
    }
    // "Later" is the second button, hence the first button's value plus one, 1001.
    EXPECT_EQ(responses, std::vector<int>{platform::NSAlertFirstButtonReturn + 1});
    EXPECT_EQ(mac.dump("alert")["alert"], nullptr);
    EXPECT_FALSE(mac.run("press Later")) << "nothing left to press";
}

TEST(AppKitAlerts, ReturnAnswersWithTheDefaultButtonAndTheAlertIsDrawn) {
    std::vector<int> responses;
    std::optional<vmac::Scene> scene;
    VirtualMacFixture mac("default", [&] {
        runtime::mainLoop().after(runtime::seconds(1), [&] {
            platform::Alert alert = platform::Alert::fromError("The operation couldn’t be completed.");
            responses.push_back(platform::current().application().runModal(alert));
        });
        return 0;
    });
    {
        auto scope = mac.inMachine();
        // The scene is copied at 1.2 s, after the alert opens at 1 s and before Return is pressed
        // at 1.5 s. Read after the script, it would show no alert.
        runtime::mainLoop().after(runtime::seconds(1.2), [&] { scene = mac.display().scene(); });
    }
    ASSERT_TRUE(mac.run("wait 1.5\nkey return\nwait 0.1"));
    ASSERT_TRUE(scene && scene->alert);
    EXPECT_EQ(scene->alert->buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(scene->alert->icon.kind, base::ImageKind::appIcon);
    EXPECT_EQ(responses, std::vector<int>{platform::NSAlertFirstButtonReturn});
}

TEST(AppKitStatusItems, PerformClickPopsTheMenuAndAChosenItemRunsItsAction) {
    GuestWorld world;
    bool returned = false, updated = false;
    VirtualMacFixture mac("default", [&] {
        auto& bar = platform::current().application().statusBar();
        world.item = bar.statusItem(platform::NSSquareStatusItemLength);
        world.item->setAutosaveName("Kestrune.main");
        auto menu = std::make_shared<platform::Menu>();
        auto show = std::make_shared<platform::MenuItem>();
        show->title = "Show Hidden Items";
        // The action writes down the name of the process context it runs in, which shows that a
        // choice made by the machine's script is carried out as the guest.
        show->action = [&] { world.log.push_back("show in " + runtime::Context::current()->name()); };
        auto hidden = std::make_shared<platform::MenuItem>();
        hidden->title = "Grant Accessibility Permission…";
        hidden->action = [&] { world.log.push_back("grant"); };
        menu->addItem(show);
        menu->addItem(hidden);
        // The item is hidden at the last moment, when the menu is about to open. The callback
        // holds its own share of `hidden`, since the local variable is gone by then.
        menu->menuNeedsUpdate = [&, hidden](platform::Menu&) {
            updated = true;
            hidden->hidden = true;
        };
        world.item->setMenu(menu);
        runtime::mainLoop().after(runtime::seconds(1), [&] {
            // The click does not return while the menu is open, so `returned` turns true only
            // after the choice.
            world.item->button()->performClick();
            returned = true;
            world.item->setMenu(nullptr);
        });
        return 0;
    });
    // Starts as true, so the check below fails if the probe never gets to run.
    bool returnedEarly = true;
    {
        auto scope = mac.inMachine();
        // The menu opens at 1 s and the choice comes at 2.5 s; at 2 s the click must still be
        // waiting.
        runtime::mainLoop().after(runtime::seconds(2), [&] { returnedEarly = returned; });
    }
    ASSERT_TRUE(mac.run("wait 1.5\ndump menu\nwait 1\npress \"Show Hidden Items\"\nwait 0.1"));
    EXPECT_TRUE(updated) << "the delegate is asked before the menu opens";
    auto menu = nlohmann::json::parse(mac.output())["menu"];
    ASSERT_EQ(menu.size(), 2u);
    // The dump keeps hidden items and marks them, so both entries are there although one has no
    // row on the screen.
    EXPECT_TRUE(menu[1]["hidden"].get<bool>());
    EXPECT_FALSE(returnedEarly) << "performClick waits for the menu";
    EXPECT_TRUE(returned);
    ASSERT_EQ(world.log.size(), 1u);
    // Searching backwards from position 0 tests the beginning of the string, so the context's name
    // may go on after "Kestrune".
    EXPECT_EQ(world.log[0].rfind("show in Kestrune", 0), 0u) << world.log[0];
    EXPECT_EQ(mac.dump("menu")["menu"], nullptr);
    world.item.reset();  // status items go before the machine that shows them
}

TEST(AppKitStatusItems, PreferredPositionFromTheOwnersDefaultsPlacesTheItem) {
    struct Case { const char* what; double position; };
    const Case cases[] = {{"rightmost of the applications' items", 1}, {"further left", 4000}};
    std::vector<double> xs;
    for (const auto& c : cases) {
        std::shared_ptr<platform::StatusItem> item;
        VirtualMacFixture mac("no-notch", [&] {
            auto& defaults = platform::current().userDefaults();
            // The defaults are written before the item takes its autosave name: the keys end in
            // that name, and the stored position is found through it.
            defaults.set("NSStatusItem Preferred Position Kestrune.main", base::Value(c.position));
            defaults.set("NSStatusItem Visible Kestrune.main", base::Value(true));
            item = platform::current().application().statusBar().statusItem(platform::NSSquareStatusItemLength);
            item->setAutosaveName("Kestrune.main");
            return 0;
        });
        auto status = mac.dump("status")["status"];
        ASSERT_TRUE(status.is_object()) << c.what;
        xs.push_back(status["frame"][0].get<double>());
        {
            auto scope = mac.inGuest();
            EXPECT_EQ(status["frame"][2].get<double>(), platform::current().application().statusBar().thickness())
                << "a square item is as wide as the bar is thick";
            auto* window = item->button()->window();
            ASSERT_NE(window, nullptr);
            base::Rect kit = window->frame();
            EXPECT_EQ(kit.x(), xs.back()) << "the button's window, in kit coordinates";
            // Kit y grows upwards, so a window at the top of the screen has its upper edge at the
            // display's full height.
            EXPECT_EQ(kit.maxY(), mac.machine().scenario().display.height) << "at the top of the screen";
        }
        // The item was declared outside the machine and would outlive it; it is let go here while
        // the machine still stands.
        item.reset();
    }
    // The smaller position is the one further right: 1 must give a larger x than 4000.
    EXPECT_GT(xs[0], xs[1]);
}

namespace {

// The capture service's answers, waited for on the main loop in the guest's process.
std::pair<std::optional<base::Bitmap>, std::string> screenshotOf(VirtualMacFixture& mac, const platform::ContentFilter& filter,
                                                                const platform::StreamConfiguration& config) {
    auto scope = mac.inGuest();
    // The callback writes into this local variable by reference, so the function must not return
    // before the answer has come.
    std::optional<std::pair<std::optional<base::Bitmap>, std::string>> answer;
    platform::current().screenCapture().captureImage(filter, config, [&](std::optional<base::Bitmap> image, platform::CaptureError error) {
        answer.emplace(std::move(image), error.message);
    });
    // Runs the guest's loop, and with it virtual time, until the callback has been called;
    // blocking the thread instead would keep the answer from arriving.
    runtime::mainLoop().runUntil([&] { return answer.has_value(); });
    return answer.value_or(std::pair{std::nullopt, std::string("no answer")});
}

std::pair<std::optional<platform::ShareableContent>, std::string> contentOf(VirtualMacFixture& mac, bool onScreenOnly) {
    auto scope = mac.inGuest();
    std::optional<std::pair<std::optional<platform::ShareableContent>, std::string>> answer;
    platform::current().screenCapture().shareableContent(false, onScreenOnly, [&](std::optional<platform::ShareableContent> content, platform::CaptureError error) {
        answer.emplace(std::move(content), error.message);
    });
    // The same wait as for a screenshot: the list of windows also comes through a callback on the
    // loop.
    runtime::mainLoop().runUntil([&] { return answer.has_value(); });
    return answer.value_or(std::pair{std::nullopt, std::string("no answer")});
}

}  // namespace

TEST(ScreenCapture, RefusedWithoutPermissionThenWindowsCaptureAtTheAskedSize) {
    GuestWorld world;
    VirtualMacFixture mac("default", windowsProgram(world));
    // Asks for the panel by its window number, with the size in pixels left to the caller.
    auto capture = [&](int w, int h) {
        platform::ContentFilter filter;
        filter.kind = platform::ContentFilter::Kind::desktopIndependentWindow;
        filter.windowID = world.panel->windowNumber();
        platform::StreamConfiguration config;
        config.width = w;
        config.height = h;
        return screenshotOf(mac, filter, config);
    };
    {
        auto [content, why] = contentOf(mac, false);
        EXPECT_FALSE(content);
        EXPECT_FALSE(why.empty());
        auto scope = mac.inGuest();
        EXPECT_FALSE(platform::current().screenCapture().preflightAccess());
    }
    // A refusal still calls back, with no image and a reason in words, so a caller is not left
    // waiting.
    auto [refused, why] = capture(600, 400);
    EXPECT_FALSE(refused);
    EXPECT_FALSE(why.empty());

    ASSERT_TRUE(mac.run("grant screen-recording"));
    {
        auto [content, why] = contentOf(mac, true);
        ASSERT_TRUE(content) << why;
        bool listed = false;
        for (auto& w : content->windows) {
            EXPECT_TRUE(w.isOnScreen);
            if (w.windowID == world.panel->windowNumber()) {
                listed = true;
                // The service measures from the top of the display: the panel's upper edge is at
                // kit 800, and 982 − 800 = 182.
                EXPECT_EQ(w.frame, (base::Rect{900, 182, 300, 200}));
            }
        }
        EXPECT_TRUE(listed);
        ASSERT_EQ(content->displays.size(), 1u);
        EXPECT_EQ(content->displays[0].width, 1512);
    }
    // A status item's window alone: its glyph, light on the dark menu bar, on transparency.
    {
        std::optional<vmac::StatusSlot> cloudy;
        for (auto& slot : mac.machine().windowServer().statusSlots())
            if (slot.setup.description == "Cloudy") cloudy = slot;
        ASSERT_TRUE(cloudy);
        platform::ContentFilter filter;
        filter.kind = platform::ContentFilter::Kind::desktopIndependentWindow;
        filter.windowID = cloudy->windowNumber;
        platform::StreamConfiguration config;
        // Two pixels for a point, the display's own scale, so the glyph is not shrunk or enlarged.
        config.width = int(cloudy->frame.width() * 2);
        config.height = int(cloudy->frame.height() * 2);
        auto [glyph, why] = screenshotOf(mac, filter, config);
        ASSERT_TRUE(glyph) << why;
        int opaque = 0;
        double light = 0;
        for (int y = 0; y < glyph->height; ++y)
            for (int x = 0; x < glyph->width; ++x) {
                const std::uint8_t* p = glyph->row(y) + 4 * x;
                // Thin, smoothed edge pixels say little about the glyph's colour and are left out
                // of the average.
                if (p[3] < 201) continue;
                ++opaque;
                // The bytes are premultiplied, so dividing by alpha gives the true brightness:
                // white at alpha 204 is stored as 204, and 204 / 204 = 1.
                light += (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / p[3];
            }
        // Ends the test before the division below if the capture came out blank.
        ASSERT_GT(opaque, 20);
        EXPECT_GT(light / opaque, 0.9);
        EXPECT_EQ(glyph->row(0)[3], 0);
    }

    auto [image, error] = capture(600, 400);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, 600);
    EXPECT_EQ(image->height, 400);
    EXPECT_EQ(image->alphaInfo, base::AlphaInfo::premultipliedLast);
    EXPECT_EQ(image->row(0)[3], 0) << "transparent outside the panel's rounded corner";
    // Column 300 of row 200 is the middle of the 600 by 400 image, far from the rounded corners.
    EXPECT_EQ(image->row(200)[4 * 300 + 3], 255) << "the frosted panel itself is opaque";
}

TEST(Display, TooltipShowsAfterTheRestAndScreenshotsAreWritten) {
    GuestWorld world;
    VirtualMacFixture mac("default", [&] {
        windowsProgram(world)();
        world.panelView->tip = "Cloudy — 12°";
        return 0;
    });
    // The pointer has rested for 0.5 s here and for 1.1 s after the next wait, so the tooltip must
    // appear between the two.
    ASSERT_TRUE(mac.run("move " + at(1000, 700) + "\nwait 0.5"));
    EXPECT_FALSE(mac.display().scene().tooltip);
    ASSERT_TRUE(mac.run("wait 0.6"));
    auto tip = mac.display().scene().tooltip;
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->text, "Cloudy — 12°");
    // For a person to look at: build/debug/display-machine.png.
    ASSERT_TRUE(mac.run("screenshot " + std::string(KESTRUNE_BINARY_DIR) + "/display-machine.png"));
    // Ten points are still inside the panel, which has the same tip throughout: the movement
    // itself hides the tooltip and starts the rest anew.
    ASSERT_TRUE(mac.run("move " + at(1010, 700)));
    EXPECT_FALSE(mac.display().scene().tooltip) << "moving hides it";
    ASSERT_TRUE(mac.run("wait 1.1"));
    ASSERT_TRUE(mac.display().scene().tooltip);
    ASSERT_TRUE(mac.run("click " + at(1010, 700) + "\nwait 2"));
    EXPECT_FALSE(mac.display().scene().tooltip) << "a click hides it until the pointer moves on";

    std::string path = mac.home() + "/shot.png";
    ASSERT_TRUE(mac.run("screenshot " + path));
    auto png = base::readPNG(path, {4096, 64u << 20});  // room for one 3024 × 1964 screenshot
    ASSERT_TRUE(png);
    // The display is 1512 by 982 points at two pixels a point.
    EXPECT_EQ(png->width, 3024);
    EXPECT_EQ(png->height, 1964);
    // One that cannot be written fails its line with the system's reason.
    struct Case { std::string path; const char* reason; };
    const Case unwritable[] = {
        {"/nonexistent-dir/shot.png", "No such file or directory"},
        {mac.home(), "Is a directory"},
    };
    for (const auto& c : unwritable) {
        auto shot = mac.run("screenshot " + c.path);
        ASSERT_FALSE(shot) << c.path;
        EXPECT_EQ(shot.error(), "line 1: screenshot: cannot write " + c.path + ": " + c.reason);
    }
}

TEST(AppKitAbout, StandardAboutPanelIsAWindowWithTheVersion) {
    VirtualMacFixture mac("default", [] {
        platform::AboutPanelOptions options;
        options.applicationName = "Kestrune";
        options.applicationVersion = "1.0";
        options.version = "7";
        options.credits = "Reach every menu bar item, notch or not.";
        platform::current().application().orderFrontStandardAboutPanel(options);
        return 0;
    });
    auto& kit = kitOf(mac);
    auto about = kit.about();
    ASSERT_TRUE(about && about->visible);
    std::shared_ptr<vmac::SimWindow> window;
    // The about panel is the one window this guest shows, so the visible one is it.
    for (auto& w : kit.windows())
        if (w->isVisible()) window = w;
    ASSERT_TRUE(window);
    auto view = std::dynamic_pointer_cast<vmac::appkit::AboutPanelView>(window->contentView());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->versionLine(), "Version 1.0 (7)");
    // Its close button closes it.
    base::Rect f = window->screenFrame();
    // The screen frame already counts from the top left, so the point needs no turning over: 20
    // across and 14 down, on the close button in the title bar.
    ASSERT_TRUE(mac.run("click " + std::to_string(f.x() + 20) + " " + std::to_string(f.y() + 14)));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(kit.about()->visible);
}

#include "ui/HostingView.h"

TEST(Display, PressClicksAVisibleControlOfADeclarativeView) {
    std::vector<std::string> pressed;
    std::shared_ptr<platform::Window> window;
    VirtualMacFixture mac("default", [&] {
        auto host = std::make_shared<ui::HostingView>([&] {
            return ui::VStack({ui::Text("Kestrune Settings"), ui::Button("Apply", [&] { pressed.push_back("Apply"); }),
                               ui::Button("Revert", [&] { pressed.push_back("Revert"); })});
        });
        window = platform::current().application().makeWindow(
            {400, 300, 300, 200}, platform::NSWindowStyleMaskTitled | platform::NSWindowStyleMaskClosable, false);
        window->setContentView(host, std::nullopt);
        window->makeKeyAndOrderFront();
        return 0;
    });
    // The presses come in the opposite order to the layout, so a mix-up between the two buttons
    // would show in the record.
    ASSERT_TRUE(mac.run("press Revert\npress Apply"));
    EXPECT_EQ(pressed, (std::vector<std::string>{"Revert", "Apply"})) << "clicked where they are drawn";
    EXPECT_FALSE(mac.run("press Cancel")) << "no such control";
    {
        auto scope = mac.inGuest();
        window->orderOut();
    }
    // A press looks for a control that can be seen; with its window ordered out, the button is no
    // longer found although the view still exists.
    EXPECT_FALSE(mac.run("press Apply")) << "not visible any more";
}

// A capture of one window takes that window's picture: the display is drawn only for a frosted
// window whose frost must be made from what lies under it.
TEST(ScreenCapture, CapturingAWindowDrawsTheDisplayOnlyForAFrostToMake) {
    GuestWorld world;
    VirtualMacFixture mac("default", windowsProgram(world));
    ASSERT_TRUE(mac.run("grant screen-recording"));
    auto capture = [&](const std::shared_ptr<platform::Window>& window) {
        platform::ContentFilter filter;
        filter.kind = platform::ContentFilter::Kind::desktopIndependentWindow;
        filter.windowID = window->windowNumber();
        platform::StreamConfiguration config;
        config.width = 300;
        config.height = 200;
        return screenshotOf(mac, filter, config).first;
    };
    // The counter is compared before and after a capture, which tells whether the display had to
    // be drawn for it.
    int before = mac.display().framesDrawn();
    auto titled = capture(world.window);
    ASSERT_TRUE(titled);
    EXPECT_EQ(mac.display().framesDrawn(), before) << "a window without frost";
    auto frosted = capture(world.panel);
    ASSERT_TRUE(frosted);
    EXPECT_EQ(mac.display().framesDrawn(), before + 1) << "the panel's frost is made once";
    ASSERT_TRUE(mac.run("wait 1"));
    // Read again after the wait, so that frames drawn in that second are not charged to the
    // capture.
    before = mac.display().framesDrawn();
    EXPECT_TRUE(capture(world.panel));
    EXPECT_EQ(mac.display().framesDrawn(), before) << "and kept";
}

TEST(ScreenCapture, ConcurrentCapturesFromBackgroundThreadsShareOneFrame) {
    GuestWorld world;
    VirtualMacFixture mac("default", windowsProgram(world));
    ASSERT_TRUE(mac.run("grant screen-recording"));
    constexpr int kCaptures = 8;
    // Atomic, because the requests are made from pool threads and the callbacks may touch the
    // counters from more than one.
    std::atomic<int> captured{0}, answered{0};
    int before = mac.display().framesDrawn();
    {
        auto scope = mac.inGuest();
        for (int i = 0; i < kCaptures; ++i) {
            runtime::current().pool.submit([&] {
                platform::ContentFilter filter;
                filter.kind = platform::ContentFilter::Kind::desktopIndependentWindow;
                filter.windowID = world.panel->windowNumber();
                platform::StreamConfiguration config;
                config.width = 300;
                config.height = 200;
                platform::current().screenCapture().captureImage(filter, config, [&](std::optional<base::Bitmap> image, platform::CaptureError) {
                    // The image is counted before the answer. In the other order the loop could
                    // see the eighth answer and stop before the last image was counted.
                    if (image) ++captured;
                    ++answered;
                });
            });
        }
        // Also keeps the counters and the world, held by reference in the tasks, alive until all
        // eight have answered.
        runtime::mainLoop().runUntil([&] { return answered.load() == kCaptures; });
    }
    EXPECT_EQ(captured.load(), kCaptures);
    // Eight captures of one frosted panel may cost a single drawn frame.
    EXPECT_EQ(mac.display().framesDrawn() - before, 1);
}

// Screenshots asked for at one moment come back together, from one piece of the main loop's
// work, in the order asked; one asked later still waits its own latency.
TEST(ScreenCapture, ScreenshotsAskedTogetherAreAnsweredTogether) {
    GuestWorld world;
    VirtualMacFixture mac("default", windowsProgram(world));
    ASSERT_TRUE(mac.run("grant screen-recording"));
    struct Answer {
        int asked;
        double at;             // virtual seconds since the first was asked
        std::uint64_t work;    // the main loop's pieces of work done before it
        bool image;
    };
    std::vector<Answer> answers;
    // Held to the end of the test, as the requests, the clock and the loop below all belong to the
    // guest's process.
    auto scope = mac.inGuest();
    auto& loop = runtime::mainLoop();
    const auto start = runtime::now();
    auto ask = [&](int n) {
        platform::ContentFilter filter;
        filter.kind = platform::ContentFilter::Kind::desktopIndependentWindow;
        // Odd numbers take the titled window and even ones the frosted panel, so the order must
        // hold across both kinds.
        filter.windowID = (n % 2 ? world.window : world.panel)->windowNumber();
        platform::StreamConfiguration config;
        config.width = 300;
        config.height = 200;
        // The number is copied because the callback runs after the call has returned; the record
        // and the loop are shared by reference.
        platform::current().screenCapture().captureImage(filter, config, [&, n](std::optional<base::Bitmap> image, platform::CaptureError) {
            answers.push_back({n, runtime::toSeconds(runtime::now() - start), loop.workDone(), image.has_value()});
        });
    };
    for (int n = 0; n < 3; ++n) ask(n);
    // Moves virtual time on by 5 ms, less than a capture's latency, so the fourth is asked while
    // the first three are still due.
    loop.runFor(runtime::milliseconds(5));
    ask(3);
    loop.runUntil([&] { return answers.size() == 4; });
    ASSERT_EQ(answers.size(), 4u);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(answers[n].asked, n);
        EXPECT_TRUE(answers[n].image) << n;
        // The latency is 16 ms from the moment of asking: 0.016 for the first three, and 0.005 +
        // 0.016 = 0.021 for the fourth.
        EXPECT_NEAR(answers[n].at, n < 3 ? 0.016 : 0.021, 1e-9) << n;
    }
    // An equal count of finished work means that no other piece of the loop's work ended between
    // two answers.
    EXPECT_EQ(answers[1].work, answers[0].work) << "the first three from one timer";
    EXPECT_EQ(answers[2].work, answers[0].work);
    EXPECT_GT(answers[3].work, answers[0].work) << "the fourth from a later one";
}
