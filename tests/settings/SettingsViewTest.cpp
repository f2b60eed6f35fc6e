// The settings window's views in a guest process: the tabs, the picker switches, the reset and
// the permission rows.
#include <gtest/gtest.h>

#include "app/SystemAppServices.h"
#include "arrange/ArrangeModel.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsView.h"
#include "support/VirtualMacFixture.h"
#include "ui/HostingView.h"
#include "vmac/Guest.h"
#include "vmac/Machine.h"

using namespace kestrune;
using testing_support::VirtualMacFixture;
using testing_support::scenarioNamed;

namespace {

struct SettingsMac {
    VirtualMacFixture mac{scenarioNamed("default"), [] { return 0; }};
    SystemAppServices services{mac.guest()->system()};
    std::shared_ptr<ArrangeModel> model;
    std::shared_ptr<SettingsTabSelection> tabs;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<ui::HostingView> host;

    SettingsMac() {
        auto in = mac.inGuest();
        auto made = makeSettingsWindow(mac.guest()->system(), kestrune::MenuBarPath::ofThisSystem(), [] { return std::optional<base::Rect>(); },
                                       SettingsStore::shared(), services);
        model = made.arrange;
        tabs = made.tabs;
        window = made.window;
        host = std::dynamic_pointer_cast<ui::HostingView>(window->contentView());
        window->makeKeyAndOrderFront();
    }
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
    bool press(const std::string& label) {
        auto in = mac.inGuest();
        bool pressed = host->press(label);
        host->update();
        return pressed;
    }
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
    EXPECT_EQ(s.window->styleMask(), 7u);
    EXPECT_EQ(s.host->frameSize(), (base::Size{520, 560}));
}

TEST(SettingsWindow, TheSelectionChoosesTheTabAndTheTabBarWritesIt) {
    SettingsMac s;
    EXPECT_TRUE(s.node("toggle", "Show names under icons"));
    {
        auto in = s.mac.inGuest();
        s.tabs->tab = SettingsTab::arrange;
        s.host->update();
    }
    EXPECT_TRUE(s.node("button", "Apply"));
    EXPECT_FALSE(s.node("toggle", "Show names under icons"));
    EXPECT_TRUE(s.press("General"));
    auto in = s.mac.inGuest();
    EXPECT_EQ(s.tabs->tab.get(), SettingsTab::general);
}

TEST(SettingsWindow, EachPickerToggleChangesExactlyItsField) {
    struct Case { const char* label; bool Settings::*field; };
    const Case cases[] = {
        {"Only list hidden items (instead of every item)", &Settings::onlyHiddenItems},
        {"Show names under icons", &Settings::showLabels},
        {"Live icons (captured from the menu bar)", &Settings::liveIcons},
        {"Global shortcut \u2303\u2325\u2318T opens the picker", &Settings::hotkeyEnabled},
    };
    for (const auto& c : cases) {
        SettingsMac s;
        Settings before = s.settings();
        ASSERT_TRUE(s.press(c.label)) << c.label;
        Settings expected = before;
        expected.*c.field = !(before.*c.field);
        EXPECT_EQ(s.settings(), expected) << c.label;
    }
}

TEST(SettingsWindow, ResetPutsTheDefaultsBackAndStoresThem) {
    SettingsMac s;
    for (auto* label : {"Only list hidden items (instead of every item)", "Show names under icons",
                        "Live icons (captured from the menu bar)", "Global shortcut \u2303\u2325\u2318T opens the picker"})
        ASSERT_TRUE(s.press(label));
    EXPECT_EQ(s.settings(), (Settings{true, false, false, false}));
    ASSERT_TRUE(s.press("Reset to Defaults"));
    EXPECT_EQ(s.settings(), Settings{});
    auto in = s.mac.inGuest();
    auto value = platform::current().userDefaults().object(kSettingsDefaultsKey);
    ASSERT_TRUE(value && value->asData());
    const auto& stored = *value->asData();
    EXPECT_EQ(std::string(stored.bytes.begin(), stored.bytes.end()),
              "{\"onlyHiddenItems\":false,\"liveIcons\":true,\"showLabels\":true,\"hotkeyEnabled\":true,\"revealOnHover\":false,\"hideAfterSeconds\":15}");
}

TEST(SettingsWindow, AGrantedPermissionShowsWithinTheRefresh) {
    SettingsMac s;
    s.mac.machine().systemServices().setPermission("accessibility", false);
    s.mac.wait(1.6);
    EXPECT_TRUE(s.node("button", "Grant\u2026"));
    auto grants = [&] {
        int n = 0;
        auto in = s.mac.inGuest();
        for (auto& node : s.host->inspect())
            if (node.kind == "button" && node.text == "Grant\u2026" && node.visible) ++n;
        return n;
    };
    int missing = grants();  // Accessibility and Screen Recording
    EXPECT_EQ(missing, 2);
    s.mac.machine().systemServices().setPermission("accessibility", true);
    s.mac.wait(1.6);
    EXPECT_EQ(grants(), 1);
}
