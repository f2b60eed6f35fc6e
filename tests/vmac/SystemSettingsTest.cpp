/*
 * Opens privacy pane addresses as a guest process and then works the resulting System Settings
 * window by clicks and script commands. Each action is checked against several sources that must
 * agree: the pane's dump, the process table, the window list, the permissions themselves and the
 * drawn pixels. The Settings helper holds the machine and the guest, and starts with both
 * permissions off so that a grant is visible. Calls made as the guest run inside an inGuest scope
 * that is closed before a script is run. The later tests add a guest window to check which window
 * takes a click when they overlap.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/VirtualMacFixture.h"
#include "vmac/GuestSystem.h"
#include "vmac/SystemSettings.h"
#include "vmac/appkit/AppKit.h"
#include "vmac/display/Compositor.h"
#include "vmac/display/Layout.h"

using testing_support::VirtualMacFixture;
using testing_support::scenarioNamed;

namespace {

constexpr const char* kAccessibilityPane = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
constexpr const char* kScreenRecordingPane = "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

// A machine with a guest process that runs no program: the test opens addresses as it.
struct Settings {
    Settings() : mac([] {
        // mac is built from a finished scenario, so the lambda edits a copy of "default" before
        // the machine exists. With a permission already granted, the first click on its switch
        // would turn it off.
        auto s = scenarioNamed("default");
        s.accessibility = false;
        s.screenRecording = false;
        return s;
    }()) {
        guest = mac.machine().processTable().launchGuest();
    }
    // A successful openURL does not mean that a pane appeared: the tests also pass addresses that
    // open none, and success is expected for those too. The inner braces end the guest scope
    // before the script runs, and the wait gives the window time to appear.
    void open(const std::string& address) {
        {
            auto scope = mac.inGuest();
            EXPECT_TRUE(guest->system().workspace().openURL(address).ok()) << address;
        }
        run("wait 0.5\n");
    }
    void run(const std::string& script) {
        auto error = mac.run(script);
        ASSERT_TRUE(error) << error.error();
    }
    nlohmann::json shown() { return mac.dump("system-settings")["system-settings"]; }
    // Any name other than "accessibility" is answered with the screen recording permission, so a
    // misspelt one does not fail here.
    bool granted(const std::string& permission) {
        return permission == "accessibility" ? mac.machine().systemServices().accessibilityGranted() : mac.machine().systemServices().screenRecordingGranted();
    }
    std::optional<base::Point> switchAt() { return mac.machine().systemSettings().switchLocation("Kestrune"); }
    void clickAt(base::Point p) { run("click " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n"); }
    // The process table may have no entry for System Settings or an entry that is no longer
    // running; both count as not running.
    bool processRunning() {
        auto p = mac.machine().processTable().process(vmac::SystemSettings::kPid);
        return p && p->running;
    }
    // The System Settings entries of the window list.
    int listedWindows() {
        int n = 0;
        auto windows = mac.dump("windows");
        // Both the owner and the window's name have to match, so another window of the same owner
        // would not be counted.
        for (const auto& w : windows["windows"])
            if (w["kCGWindowOwnerName"] == "System Settings" && w["kCGWindowName"] == "System Settings") ++n;
        return n;
    }
    // The display's pixel a little left of the switch's centre: the track when on, the knob when off.
    bool drawnBlueLeftOfSwitch() {
        // Callers must have a pane open with the Kestrune row on it, since the location is
        // dereferenced without a check.
        auto at = *switchAt();
        auto scope = mac.inMachine();
        auto frame = mac.display().composeNow();
        auto pixels = vmac::display::captureDisplay(*frame, base::Rect(at.x - 10, at.y, 1, 1), 1, 1, false);
        EXPECT_TRUE(pixels);
        if (!pixels) return false;
        const std::uint8_t* p = pixels->row(0);
        // Compares blue with red instead of testing one exact colour. A blue track of (0, 122,
        // 255) gives 255 > 80, which is on; a white knob gives 255 > 335, which is off.
        return p[2] > p[0] + 80;
    }

    VirtualMacFixture mac;
    vmac::Guest* guest = nullptr;
};

}  // namespace

TEST(SystemSettings, EachPrivacyPaneOpensAWindowWhoseSwitchGrantsAndShowsThePermission) {
    // A case without a pane is an address that must open nothing. Such cases cover a privacy
    // section with no pane here, the right section under another preference pane, and the right
    // query on a web address.
    struct Case { const char* address; std::optional<std::string> pane; std::string permission; };
    const Case cases[] = {
        {kAccessibilityPane, "Accessibility", "accessibility"},
        {kScreenRecordingPane, "Screen Recording", "screen-recording"},
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_Camera", std::nullopt, ""},
        {"x-apple.systempreferences:com.apple.preference.general?Privacy_Accessibility", std::nullopt, ""},
        {"https://example.com/?Privacy_Accessibility", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // A new machine for each address, so that a permission granted in one case cannot carry
        // over into the next.
        Settings s;
        s.open(c.address);
        if (!c.pane) {
            EXPECT_TRUE(s.shown().is_null()) << c.address;
            EXPECT_FALSE(s.processRunning()) << c.address;
            EXPECT_EQ(s.listedWindows(), 0) << c.address;
            continue;
        }
        auto shown = s.shown();
        EXPECT_EQ(shown["pane"], *c.pane);
        EXPECT_EQ(shown["rows"], nlohmann::json::parse(R"([{"app":"Kestrune","on":false}])")) << *c.pane;
        EXPECT_TRUE(s.processRunning()) << *c.pane;
        EXPECT_EQ(s.listedWindows(), 1) << *c.pane;
        EXPECT_FALSE(s.drawnBlueLeftOfSwitch()) << *c.pane;

        // A person's click on the switch, then the script's press: on, then off again.
        auto at = s.switchAt();
        ASSERT_TRUE(at) << *c.pane;
        s.clickAt(*at);
        EXPECT_TRUE(s.granted(c.permission)) << *c.pane;
        EXPECT_TRUE(s.shown()["rows"][0]["on"]) << *c.pane;
        EXPECT_TRUE(s.drawnBlueLeftOfSwitch()) << *c.pane;
        s.run("press \"Kestrune switch\"\nwait 0.2\n");
        EXPECT_FALSE(s.granted(c.permission)) << *c.pane;
        // The other permission has been off from the start. If the switch were wired to the wrong
        // one or to both, it would show here or in the checks above.
        EXPECT_FALSE(s.granted(c.permission == "accessibility" ? "screen-recording" : "accessibility"))
            << *c.pane << ": only this pane's permission";

        // The script's grant is what the user does in this window: the switch shows it.
        s.run("grant " + c.permission + "\nwait 0.2\n");
        EXPECT_TRUE(s.shown()["rows"][0]["on"]) << *c.pane;
        EXPECT_TRUE(s.drawnBlueLeftOfSwitch()) << *c.pane;
    }
}

TEST(SystemSettings, OneWindowFollowsTheLatestPaneAndGoesWhenClosedOrQuit) {
    Settings s;
    s.open(kAccessibilityPane);
    auto first = s.mac.machine().systemSettings().shown();
    ASSERT_TRUE(first);
    s.open(kScreenRecordingPane);
    auto second = s.mac.machine().systemSettings().shown();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pane, vmac::PrivacyPane::screenRecording);
    EXPECT_EQ(second->windowNumber, first->windowNumber) << "the same window, on the other pane";
    EXPECT_EQ(s.listedWindows(), 1);
    EXPECT_FALSE(s.mac.run("press \"Nobody switch\"\n")) << "no row for an application that is not listed";

    // The close button of the title bar quits System Settings.
    s.clickAt({second->frame.x() + 20, second->frame.y() + 14});
    EXPECT_TRUE(s.shown().is_null());
    EXPECT_FALSE(s.processRunning());
    EXPECT_EQ(s.listedWindows(), 0);
    EXPECT_FALSE(s.mac.run("press \"Kestrune switch\"\n")) << "nothing to press once closed";

    // Opened again, and quit by a script.
    s.open(kAccessibilityPane);
    EXPECT_EQ(s.shown()["pane"], "Accessibility");
    s.run("quit com.apple.systempreferences\nwait 0.2\n");
    EXPECT_TRUE(s.shown().is_null());
    EXPECT_EQ(s.listedWindows(), 0);
}

TEST(SystemSettings, ClicksGoToWhicheverWindowIsInFront) {
    Settings s;
    // A window of the guest that covers where System Settings shows its switch.
    std::shared_ptr<platform::Window> window;
    {
        auto scope = s.mac.inGuest();
        // Made before the pane is opened, so it starts behind System Settings. It has no title,
        // which is how frontTitle tells the two windows apart.
        window = s.guest->system().application().makeWindow({300, 382, 900, 450}, 0, false);
        window->orderFrontRegardless();
    }
    s.open(kAccessibilityPane);
    auto at = s.switchAt();
    ASSERT_TRUE(at);
    auto guestWindow = std::dynamic_pointer_cast<vmac::SimWindow>(window);
    // If the windows did not overlap at the switch, the clicks below would prove nothing about
    // which one is in front.
    ASSERT_TRUE(guestWindow->screenFrame().contains(*at)) << "the windows overlap at the switch";
    auto frontTitle = [&] {
        auto scope = s.mac.inMachine();
        // The scene lists windows from back to front, so the last one is the one drawn on top.
        return s.mac.display().scene().windows.back().title;
    };

    EXPECT_EQ(frontTitle(), "System Settings") << "opened last, drawn in front";
    s.clickAt(*at);
    EXPECT_TRUE(s.granted("accessibility")) << "System Settings in front takes the click";

    {
        auto scope = s.mac.inGuest();
        window->orderFrontRegardless();
    }
    EXPECT_EQ(frontTitle(), "");
    s.clickAt(*at);
    // The permission was on before this click. Had the click reached the covered switch, it would
    // have turned it off, so an unchanged grant shows that the guest's window took it.
    EXPECT_TRUE(s.granted("accessibility")) << "the guest's window in front takes the click";
    EXPECT_FALSE(s.mac.run("press \"Kestrune switch\"\n")) << "a covered switch cannot be pressed";
    EXPECT_TRUE(s.granted("accessibility"));
}

TEST(SystemSettings, AClickOnItsTitleBarBringsItsWindowForwardFromBehind) {
    Settings s;
    s.open(kAccessibilityPane);
    // A window of the guest that comes forward over the pane but leaves its title bar uncovered.
    std::shared_ptr<platform::Window> window;
    {
        auto scope = s.mac.inGuest();
        window = s.guest->system().application().makeWindow({300, 300, 900, 400}, 0, false);
        window->orderFrontRegardless();
    }
    auto frame = s.mac.machine().systemSettings().shown()->frame;
    // The middle of the title bar, halfway along and halfway down, keeps the click well away from
    // the close button near the left edge.
    base::Point title{frame.midX(), frame.y() + vmac::display::kTitleBarHeight / 2};
    auto guestWindow = std::dynamic_pointer_cast<vmac::SimWindow>(window);
    ASSERT_FALSE(guestWindow->screenFrame().contains(title)) << "the title bar is left uncovered";
    ASSERT_TRUE(guestWindow->screenFrame().intersects(frame)) << "the guest's window covers part of the pane";
    auto frontTitle = [&] {
        auto scope = s.mac.inMachine();
        return s.mac.display().scene().windows.back().title;
    };
    ASSERT_EQ(frontTitle(), "") << "the guest's window came forward last";

    s.clickAt(title);
    EXPECT_EQ(frontTitle(), "System Settings");
    EXPECT_EQ(s.mac.dump("frontmost")["frontmost"]["name"], "System Settings");
    // The window must come forward and stay open: a title bar click mistaken for the close button
    // would quit System Settings and leave this empty.
    EXPECT_TRUE(s.mac.machine().systemSettings().shown()) << "a click on the title bar is no button's";
}
