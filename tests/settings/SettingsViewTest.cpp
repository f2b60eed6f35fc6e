// The settings window's views in a guest process: the tabs, the picker switches, the reset and
// the permission rows.
#include <gtest/gtest.h>

#include "app/SystemAppServices.h"
#include "arrange/ArrangeModel.h"
#include "settings/SettingsStore.h"
#include "settings/HiddenItemsSettings.h"
#include "settings/SettingsView.h"
#include "support/VirtualMacFixture.h"
#include "ui/HostingView.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"

using namespace kestrune;
using testing_support::VirtualMacFixture;
using testing_support::scenarioNamed;

namespace {

// Opens the real settings window inside a virtual Mac and lets a test press and inspect it by
// label. The member order matters: services is initialised from mac, so mac must be declared
// first, and it is destroyed last. Each helper enters the guest by itself and stays there only for
// its own call, so a test holds inGuest() itself only when it touches the window, the tabs or the
// defaults directly.
struct SettingsMac {
    VirtualMacFixture mac{scenarioNamed("default"), [] { return 0; }};
    SystemAppServices services{mac.guest()->system()};
    std::shared_ptr<ArrangeModel> model;
    std::shared_ptr<SettingsTabSelection> tabs;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<ui::HostingView> host;

    SettingsMac() {
        auto in = mac.inGuest();
        auto made = makeSettingsWindow(mac.guest()->system(), mac.guestPath(), [] { return std::optional<base::Rect>(); },
                                       SettingsStore::shared(), services);
        model = made.arrange;
        tabs = made.tabs;
        window = made.window;
        // The tests need the hosting view itself, because press, inspect and update are called on
        // it rather than on the window.
        host = std::dynamic_pointer_cast<ui::HostingView>(window->contentView());
        window->makeKeyAndOrderFront();
    }
    // The window, its view and the model are released here by hand, while the guest is still
    // entered. Left to the implicit destruction of the members, they would go only after this body
    // has ended and the guest scope with it.
    ~SettingsMac() {
        auto in = mac.inGuest();
        window->close();
        host.reset();
        window.reset();
        model.reset();
    }
    Settings settings() {
        auto in = mac.inGuest();
        return SettingsStore::shared().settings.get();
    }
    // Returns whether a control with this label could be pressed. The update afterwards lets the
    // next inspection see the views as they are after the press.
    bool press(const std::string& label) {
        auto in = mac.inGuest();
        bool pressed = host->press(label);
        host->update();
        return pressed;
    }
    // Finds the first visible view whose kind and text both match exactly, and returns a copy that
    // stays valid after the inspected list is gone. Empty means absent or not visible, which is
    // how the tests check that a tab's content is not showing.
    std::optional<ui::InspectNode> node(const std::string& kind, const std::string& text) {
        auto in = mac.inGuest();
        for (auto& n : host->inspect())
            if (n.kind == kind && n.text == text && n.visible) return n;
        return std::nullopt;
    }
};

}  // namespace

TEST(SettingsWindow, IsTheTitledFixedSizeWindow) {
    SettingsMac s;
    auto in = s.mac.inGuest();
    EXPECT_EQ(s.window->title(), "Kestrune Settings");
    // In AppKit's style mask, 7 is titled (1) plus closable (2) plus miniaturizable (4). The
    // resizable bit, 8, is not set, which is what keeps the size fixed.
    EXPECT_EQ(s.window->styleMask(), 7u);
    EXPECT_EQ(s.host->frameSize(), (base::Size{520, 560}));
}

// Checks the link in both directions: setting the selection swaps the content, and pressing a tab
// changes the selection. The first check also shows that the window opens on the general tab.
TEST(SettingsWindow, TheSelectionChoosesTheTabAndTheTabBarWritesIt) {
    SettingsMac s;
    EXPECT_TRUE(s.node("toggle", "Show names under icons"));
    {
        auto in = s.mac.inGuest();
        s.tabs->tab = SettingsTab::arrange;
        // The block ends the guest scope before node() and press() are called, as those enter the
        // guest themselves.
        s.host->update();
    }
    EXPECT_TRUE(s.node("button", "Apply"));
    EXPECT_FALSE(s.node("toggle", "Show names under icons"));
    EXPECT_TRUE(s.press("General"));
    auto in = s.mac.inGuest();
    EXPECT_EQ(s.tabs->tab.get(), SettingsTab::general);
}

// The hidden items' section of a settings form, in a hosting view of its own.
struct HiddenItemsForm {
    VirtualMacFixture mac{scenarioNamed("default"), [] { return 0; }};
    std::shared_ptr<ui::HostingView> host;
    HiddenItemsForm() {
        auto in = mac.inGuest();
        // The store belongs to the process, not to this form. The empty deleter lets the section
        // hold a shared_ptr to it without destroying it when the last copy goes.
        auto store = std::shared_ptr<SettingsStore>(&SettingsStore::shared(), [](SettingsStore*) {});
        host = std::make_shared<ui::HostingView>([store] { return ui::Form({hiddenItemsSection(store)}); });
        // The builder above makes the form from the store, so the view has to observe the settings
        // to follow a change. Size and first update come next, so that there are views to press
        // when the constructor returns.
        host->observe(store->settings);
        host->setFrameSize({kSettingsWidth, kSettingsHeight});
        host->update();
    }
    bool press(const std::string& label) {
        auto in = mac.inGuest();
        bool pressed = host->press(label);
        host->update();
        return pressed;
    }
    Settings settings() {
        auto in = mac.inGuest();
        return SettingsStore::shared().settings.get();
    }
};

TEST(HiddenItemsSettings, TheHoverToggleChangesOnlyItsField) {
    HiddenItemsForm s;
    Settings expected = s.settings();
    // The whole Settings is compared, so a toggle that also altered another field would fail here.
    expected.revealOnHover = true;
    ASSERT_TRUE(s.press("Show hidden items when the pointer rests on the menu bar"));
    EXPECT_EQ(s.settings(), expected);
}

TEST(SettingsWindow, EachPickerToggleChangesExactlyItsField) {
    // Pairs a label with a pointer to the field it should change, so one loop can check all four
    // toggles.
    struct Case { const char* label; bool Settings::*field; };
    const Case cases[] = {
        {"Only list hidden items (instead of every item)", &Settings::onlyHiddenItems},
        {"Show names under icons", &Settings::showLabels},
        {"Live icons (captured from the menu bar)", &Settings::liveIcons},
        {"Global shortcut \u2303\u2325\u2318T opens the picker", &Settings::hotkeyEnabled},
    };
    // Each case gets a fresh Mac and window, so it starts from unchanged settings and not from
    // what the previous toggle left.
    for (const auto& c : cases) {
        SettingsMac s;
        Settings before = s.settings();
        ASSERT_TRUE(s.press(c.label)) << c.label;
        Settings expected = before;
        // The expression reads as expected.*(c.field), as the plain dot binds tighter. For
        // showLabels, which starts as true, the expected value becomes false and all else stays as
        // before.
        expected.*c.field = !(before.*c.field);
        EXPECT_EQ(s.settings(), expected) << c.label;
    }
}

// How long a revealed section stays: Sooner and Later step through the choices and stop at
// their ends; without the timer it stays until the pointer leaves the menu bar.
TEST(HiddenItemsSettings, TheHiddenSectionStaysAsLongAsTheButtonsSet) {
    HiddenItemsForm s;
    struct Step { const char* press; int seconds; };
    // The steps share one form and build on each other, so their order matters. From the default
    // 15, Later goes through 20, 30, 45 and 60, and Sooner goes back to 45. Switching the timer
    // off stores 0, and switching it on again gives 15, not the 45 from before.
    const Step steps[] = {
        {"Later", 20}, {"Later", 30}, {"Later", 45}, {"Later", 60}, {"Sooner", 45},
        {"Hide them again after a while", 0}, {"Hide them again after a while", 15},
        {"Sooner", 10}, {"Sooner", 5},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(s.press(step.press)) << step.press;
        EXPECT_EQ(s.settings().hideAfterSeconds, step.seconds) << step.press;
    }
    // At the lower end the button must refuse the press, not merely leave the value alone, hence
    // the check on the result as well as on the setting.
    EXPECT_FALSE(s.press("Sooner")) << "shorter than 5 s";
    EXPECT_EQ(s.settings().hideAfterSeconds, 5);
}

TEST(SettingsWindow, ResetPutsTheDefaultsBackAndStoresThem) {
    SettingsMac s;
    // Moves all four switches away from their defaults first, so that the reset has something to
    // undo in each.
    for (auto* label : {"Only list hidden items (instead of every item)", "Show names under icons",
                        "Live icons (captured from the menu bar)", "Global shortcut \u2303\u2325\u2318T opens the picker"})
        ASSERT_TRUE(s.press(label));
    EXPECT_EQ(s.settings(), (Settings{true, false, false, false}));
    ASSERT_TRUE(s.press("Reset to Defaults"));
    EXPECT_EQ(s.settings(), Settings{});
    auto in = s.mac.inGuest();
    // Reads the defaults directly instead of asking the store, to show that the reset was saved
    // and not just applied in memory. The full JSON is expected: resetting writes the default
    // values out and does not remove the key.
    auto value = platform::current().userDefaults().object(kSettingsDefaultsKey);
    ASSERT_TRUE(value && value->asData());
    const auto& stored = *value->asData();
    EXPECT_EQ(std::string(stored.bytes.begin(), stored.bytes.end()),
              "{\"onlyHiddenItems\":false,\"liveIcons\":true,\"showLabels\":true,\"hotkeyEnabled\":true,\"revealOnHover\":false,\"hideAfterSeconds\":15}");
}

TEST(SettingsWindow, AGrantedPermissionShowsWithinTheRefresh) {
    SettingsMac s;
    s.mac.machine().systemServices().setPermission("accessibility", false);
    // Nothing here updates the view by hand. The wait gives the window time to notice the changed
    // permission by itself, so it has to be longer than the refresh interval.
    s.mac.wait(1.6);
    EXPECT_TRUE(s.node("button", "Grant\u2026"));
    // Counts the buttons because both permission rows use the same label, and node() would stop at
    // the first. The guest scope ends with each call, before the machine is changed from outside.
    auto grants = [&] {
        int n = 0;
        auto in = s.mac.inGuest();
        for (auto& node : s.host->inspect())
            if (node.kind == "button" && node.text == "Grant\u2026" && node.visible) ++n;
        return n;
    };
    int missing = grants();  // Accessibility and Screen Recording
    // Only accessibility was withdrawn above, so the second button comes from a permission the
    // scenario leaves ungranted. It is also the one that remains at the end.
    EXPECT_EQ(missing, 2);
    s.mac.machine().systemServices().setPermission("accessibility", true);
    s.mac.wait(1.6);
    EXPECT_EQ(grants(), 1);
}
