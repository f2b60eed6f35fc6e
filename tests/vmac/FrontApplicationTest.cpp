// Which application is in front (its name and menus in the menu bar, its key window drawn key),
// and what the title bar's buttons do, driven as a person would through the script driver.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/VirtualMacFixture.h"
#include "vmac/SystemSettings.h"
#include "vmac/appkit/AppKit.h"
#include "vmac/display/Compositor.h"
#include "vmac/display/Layout.h"

using testing_support::VirtualMacFixture;

namespace {

constexpr const char* kAccessibilityPane = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
// The resizable bit is left out, so a window with this style can be closed and minimised but its
// zoom button stays grey. The title bar test adds that bit for its last case.
constexpr std::uint64_t kSettingsStyle =
    platform::NSWindowStyleMaskTitled | platform::NSWindowStyleMaskClosable | platform::NSWindowStyleMaskMiniaturizable;

// A failed ASSERT in a void helper ends only the helper. The calling test is marked failed but
// carries on with its next statement.
void run(VirtualMacFixture& mac, const std::string& script) {
    auto error = mac.run(script);
    ASSERT_TRUE(error) << error.error();
}

std::string point(base::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

using testing_support::RGB;
// Neighbouring channels must differ by less than 16, so (100, 115, 130) passes as grey although
// red and blue are 30 apart, while (100, 116, 116) does not. The slack lets shades that are not
// exactly neutral count as grey.
bool isGrey(RGB c) { return std::abs(c.r - c.g) < 16 && std::abs(c.g - c.b) < 16; }

// The colour drawn at the centre of a window's title bar button (0 close, 1 minimise, 2 zoom).
RGB buttonColour(VirtualMacFixture& mac, const base::Rect& window, int button) {
    // The centre is an offset from the window's top left corner, so the window's origin is added
    // to get a point on the screen.
    base::Point c = vmac::display::titleButtonCentre(button);
    return mac.drawnAt({window.x() + c.x, window.y() + c.y});
}

// The result points into the scene passed in, so that scene must outlive it. A window that is not
// drawn gives null, which callers use to skip their checks on it.
const vmac::SceneWindow* drawnWindow(const vmac::Scene& scene, const std::string& title) {
    for (const auto& w : scene.windows)
        if (w.title == title) return &w;
    return nullptr;
}

// A guest that shows a settings window like Kestrune's at kit (100, 100), content 400 × 300.
struct SettingsWindowGuest {
    // Empty until the program has run. The test shares ownership with the guest so that it can
    // inspect and close the window later.
    std::shared_ptr<platform::Window> window;
    std::function<int()> program(std::uint64_t style = kSettingsStyle) {
        // The closure keeps a pointer to this struct, so the tests declare the guest before the
        // fixture that runs it; the guest is then destroyed after the fixture.
        return [this, style] {
            auto& app = platform::current().application();
            app.setActivationPolicy(platform::ActivationPolicy::accessory);
            window = app.makeWindow({100, 100, 400, 300}, style, false);
            window->setTitle("Kestrune Settings");
            // Shows the window without bringing its application forward: at boot the test expects
            // Finder in front and this window drawn but not key.
            window->orderFrontRegardless();
            return 0;
        };
    }
    base::Rect frame() { return std::dynamic_pointer_cast<vmac::SimWindow>(window)->screenFrame(); }
};

}  // namespace

TEST(FrontApplication, TheMenuBarShowsWhicheverApplicationCameForwardLast) {
    SettingsWindowGuest guest;
    VirtualMacFixture mac("default", guest.program());
    const std::vector<std::string> finderMenus = mac.machine().scenario().frontmostApp.menus;
    const std::vector<std::string> systemSettingsMenus = {"File", "Edit", "View", "Window", "Help"};
    // Taken once and clicked twice, which works because the window does not move during the test.
    // The second click comes with the System Settings window open, so this point has to stay
    // uncovered by it.
    base::Point onKestrune = guest.frame().center();
    auto openPane = [&] {
        auto scope = mac.inGuest();
        EXPECT_TRUE(platform::current().workspace().openURL(kAccessibilityPane).ok());
    };
    auto applyMenus = [&](bool on) {
        auto scope = mac.inGuest();
        auto& app = platform::current().application();
        if (on) {
            auto menu = std::make_shared<platform::Menu>();
            // The first item is the application's own menu, shown in the bar as the application's
            // name. That is why the step that applies these menus expects only "Edit" in its list.
            for (const char* title : {"Kestrune", "Edit"}) {
                auto item = std::make_shared<platform::MenuItem>();
                item->submenu = std::make_shared<platform::Menu>();
                item->submenu->title = title;
                menu->addItem(item);
            }
            app.setMainMenu(menu);
            app.setActivationPolicy(platform::ActivationPolicy::regular);
            // Activation changes the name and menus but raises no window here: the step expects
            // System Settings still drawn frontmost, and neither window key.
            app.activate(true);
        } else {
            app.setActivationPolicy(platform::ActivationPolicy::accessory);
            app.setMainMenu(nullptr);
        }
    };

    struct Step {
        const char* what;
        std::function<void()> act;
        std::string front;
        std::vector<std::string> menus;
        bool kestruneKey, systemSettingsKey;
        std::string frontWindow;  // drawn in front of the others; empty: no window
    };
    // The steps run in order on one machine, each starting from the state the one before left, so
    // moving or removing one changes what the later ones should expect.
    const Step steps[] = {
        {"at boot", [] {}, "Finder", finderMenus, false, false, "Kestrune Settings"},
        {"a click on Kestrune's settings window", [&] { run(mac, "click " + point(onKestrune) + "\n"); }, "Kestrune", {},
         true, false, "Kestrune Settings"},
        {"a privacy pane opens", [&] { openPane(); }, "System Settings", systemSettingsMenus, false, true,
         "System Settings"},
        {"Kestrune's window is clicked again", [&] { run(mac, "click " + point(onKestrune) + "\n"); }, "Kestrune", {},
         true, false, "Kestrune Settings"},
        {"a click on the desktop", [&] { run(mac, "click 1300 800\n"); }, "Finder", finderMenus, false, false,
         "Kestrune Settings"},
        {"a click on System Settings",
         [&] { run(mac, "click " + point(mac.machine().systemSettings().shown()->frame.center()) + "\n"); },
         "System Settings", systemSettingsMenus, false, true, "System Settings"},
        {"Kestrune applies an arrangement with a main menu of its own", [&] { applyMenus(true); }, "Kestrune", {"Edit"},
         false, false, "System Settings"},
        {"the arrangement ends and its window closes",
         [&] {
             // applyMenus opens and leaves its own guest scope before the next line opens another
             // for closing the window.
             applyMenus(false);
             auto scope = mac.inGuest();
             guest.window->close();
         },
         "System Settings", systemSettingsMenus, false, true, "System Settings"},
        {"System Settings is minimised",
         [&] {
             // Looked up when the step runs, since no System Settings window exists when the table
             // is built.
             base::Rect f = mac.machine().systemSettings().shown()->frame;
             base::Point yellow = vmac::display::titleButtonCentre(1);
             run(mac, "click " + point({f.x() + yellow.x, f.y() + yellow.y}) + "\n");
         },
         "Finder", finderMenus, false, false, ""},
    };
    for (const auto& step : steps) {
        step.act();
        mac.wait(0.5);
        auto front = mac.dump("frontmost")["frontmost"];
        EXPECT_EQ(front["name"], step.front) << step.what;
        EXPECT_EQ(front["menus"].get<std::vector<std::string>>(), step.menus) << step.what;
        // The same facts are checked in the dump and in the scene that gets drawn, so the two
        // cannot drift apart unnoticed.
        auto scene = mac.display().scene();
        EXPECT_EQ(scene.frontApp, step.front) << step.what;
        EXPECT_EQ(scene.appMenus, step.menus) << step.what;
        auto titles = vmac::display::menuBarTitles(scene);
        // Guards the index below: entry 0 is the logo and entry 1 the application's name.
        ASSERT_GE(titles.size(), 2u);
        EXPECT_EQ(titles[1].text, step.front) << step.what << ": the name in bold after the logo";
        EXPECT_TRUE(titles[1].bold);
        // Windows are listed back to front, so the last is the topmost. An empty scene becomes an
        // empty string, which is what the minimise step expects.
        EXPECT_EQ(scene.windows.empty() ? std::string() : scene.windows.back().title, step.frontWindow) << step.what;

        if (auto* k = drawnWindow(scene, "Kestrune Settings")) {
            EXPECT_EQ(k->isKey, step.kestruneKey) << step.what;
            RGB close = buttonColour(mac, k->frame, 0);
            // Comparing the two truth values tests both directions: a key window must have a
            // coloured button, and any other a grey one.
            EXPECT_EQ(isGrey(close), !step.kestruneKey) << step.what << ": close button red only when key";
        }
        if (auto* s = drawnWindow(scene, "System Settings")) {
            EXPECT_EQ(s->isKey, step.systemSettingsKey) << step.what;
            EXPECT_EQ(isGrey(buttonColour(mac, s->frame, 0)), !step.systemSettingsKey) << step.what;
        }
    }
    EXPECT_TRUE(mac.machine().processTable().process(vmac::SystemSettings::kPid)->running) << "minimised, not quit";
    EXPECT_FALSE(mac.machine().systemSettings().shown());
}

TEST(TitleBarButtons, MinimiseAndZoomWhereTheWindowAllowsAndAreGreyWhereNot) {
    struct Case {
        const char* what;
        std::uint64_t style;
        bool minimises, zooms;
    };
    const Case cases[] = {
        {"closable only", platform::NSWindowStyleMaskTitled | platform::NSWindowStyleMaskClosable, false, false},
        {"minimisable, like the settings window", kSettingsStyle, true, false},
        {"minimisable and resizable", kSettingsStyle | platform::NSWindowStyleMaskResizable, true, true},
    };
    for (const auto& c : cases) {
        SettingsWindowGuest guest;
        VirtualMacFixture mac("default", guest.program(c.style));
        auto window = std::dynamic_pointer_cast<vmac::SimWindow>(guest.window);
        base::Rect frame = guest.frame();
        // The window has to be key first, because a window that is not key draws its buttons grey
        // whatever its style allows.
        run(mac, "click " + point(frame.center()) + "\n");
        ASSERT_TRUE(window->isKeyWindow()) << c.what;
        EXPECT_EQ(isGrey(buttonColour(mac, frame, 1)), !c.minimises) << c.what << ": yellow or grey";
        EXPECT_EQ(isGrey(buttonColour(mac, frame, 2)), !c.zooms) << c.what << ": green or grey";

        auto press = [&](int button) {
            base::Point p = vmac::display::titleButtonCentre(button);
            // Read afresh for each press, because zooming moves the title bar and the second press
            // must land on the button's new place.
            base::Rect f = window->screenFrame();
            run(mac, "click " + point({f.x() + p.x, f.y() + p.y}) + "\n");
        };
        // Zoom fills the screen below the menu bar, and a second press puts the window back.
        press(2);
        const auto& d = mac.machine().scenario().display;
        // A display of 1440 × 900 with a menu bar 24 high would give a window at (0, 24) measuring
        // 1440 × 876.
        base::Rect zoomed{0, d.menuBarHeight, d.width, d.height - d.menuBarHeight};
        EXPECT_EQ(window->screenFrame(), c.zooms ? zoomed : frame) << c.what;
        press(2);
        EXPECT_EQ(window->screenFrame(), frame) << c.what;

        // Minimise takes the window off the screen until it is ordered front again.
        press(1);
        EXPECT_EQ(window->isVisible(), !c.minimises) << c.what;
        EXPECT_EQ(window->isMiniaturized(), c.minimises) << c.what;
        // Minimising also gives up key status; where the style forbids it, the press must leave
        // the window key.
        EXPECT_EQ(window->isKeyWindow(), !c.minimises) << c.what;
        {
            auto scope = mac.inGuest();
            window->makeKeyAndOrderFront();
        }
        EXPECT_TRUE(window->isVisible()) << c.what;
        EXPECT_FALSE(window->isMiniaturized()) << c.what;
    }
}

// The menus of the application in front take the menu bar's left side: status items that
// would stand over them are not drawn, and come back when a narrower application comes forward.
TEST(FrontApplication, TheItemsItsMenusCoverFollowWhicheverApplicationIsInFront) {
    auto scenario = testing_support::scenarioNamed("no-notch");
    VirtualMacFixture mac(scenario);
    auto& machine = mac.machine();
    // Measured while Finder is still in front, before the pane opens and the edge moves.
    const double finderEdge = machine.windowServer().frontMenusRightEdge();
    {
        auto scope = mac.inMachine();
        machine.systemSettings().open(kAccessibilityPane);
    }
    mac.wait(0.5);
    ASSERT_EQ(mac.dump("frontmost")["frontmost"]["name"], "System Settings");
    const double settingsEdge = machine.windowServer().frontMenusRightEdge();
    // The item below is aimed midway between the two edges, which separates the two cases only if
    // this one lies further right.
    ASSERT_GT(settingsEdge, finderEdge) << "System Settings' name and menus are the wider";

    // An item whose left edge falls between where Finder's menus end and where System Settings' do.
    double leftmost = machine.windowServer().statusSlots().front().frame.x();
    vmac::AppSpec wide;
    wide.name = "Wide";
    wide.bundleId = "com.example.wide";
    vmac::ItemSpec item;
    item.description = "Wide";
    // The new item goes to the left of the present leftmost one, so its width decides where its
    // left edge falls. With edges at 300 and 400 and the leftmost item at 1000, the width is 1000
    // − 350 = 650 and the left edge lands at 350: clear of Finder's menus, under those of System
    // Settings.
    item.width = leftmost - (finderEdge + settingsEdge) / 2;
    wide.items.push_back(item);
    pid_t pid = machine.processTable().launchApp(wide);
    auto drawn = [&] {
        // A covered item keeps its slot and only its onScreen flag turns false, so finding no slot
        // for the process is a failure of its own and not the same as being hidden.
        for (const auto& s : machine.windowServer().statusSlots())
            if (s.pid == pid) return s.onScreen;
        ADD_FAILURE() << "the wide item is in the menu bar";
        return false;
    };
    EXPECT_FALSE(drawn()) << "System Settings' menus cover it";
    run(mac, "click 1300 800\n");
    ASSERT_EQ(mac.dump("frontmost")["frontmost"]["name"], "Finder");
    EXPECT_TRUE(drawn()) << "Finder's menus leave it room";
    run(mac, "click " + point(machine.systemSettings().shown()->frame.center()) + "\n");
    ASSERT_EQ(mac.dump("frontmost")["frontmost"]["name"], "System Settings");
    EXPECT_FALSE(drawn()) << "covered again once System Settings is in front";
}
