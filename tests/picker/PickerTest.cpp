// The picker, its status item and the shortcut on the virtual Mac, driven as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/AppDelegate.h"
#include "app/Main.h"
#include "overflow/OverflowModel.h"
#include "picker/HotkeyManager.h"
#include "picker/OverflowPanel.h"
#include "picker/StatusBarController.h"
#include "support/VirtualMacFixture.h"

using testing_support::VirtualMacFixture;
using testing_support::scenarioNamed;

namespace {

struct Kestrune : VirtualMacFixture {
    explicit Kestrune(vmac::Scenario s = scenarioNamed("default")) : VirtualMacFixture(std::move(s), &kestrune::applicationMain) {
        wait(0.5);
    }
    std::shared_ptr<kestrune::AppDelegate> delegate() {
        auto scope = inGuest();
        return kestrune::applicationDelegate();
    }
    bool pickerVisible() { return dump("picker")["picker"]["visible"].get<bool>(); }
    std::vector<double> pickerFrame() { return dump("picker")["picker"]["frame"].get<std::vector<double>>(); }
    std::vector<double> statusFrame() { return dump("status")["status"]["frame"].get<std::vector<double>>(); }
};

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(Picker, LeftClickOpensBelowTheIconAndASecondClickCloses) {
    Kestrune mac;
    ASSERT_FALSE(mac.pickerVisible());
    ASSERT_FALSE(mac.run("press Kestrune\nwait 0.5"));
    ASSERT_TRUE(mac.pickerVisible());
    auto picker = mac.pickerFrame();
    auto status = mac.statusFrame();
    EXPECT_DOUBLE_EQ(picker[0] + picker[2], status[0] + status[2]) << "right edges aligned";
    EXPECT_DOUBLE_EQ(picker[1], status[1] + status[3] + 6) << "6 points below the menu bar";
    EXPECT_DOUBLE_EQ(picker[2], 460);
    ASSERT_FALSE(mac.run("press Kestrune\nwait 0.5"));
    EXPECT_FALSE(mac.pickerVisible());
}

TEST(Picker, EscapeAndOutsideClicksClose) {
    Kestrune mac;
    ASSERT_FALSE(mac.run("press Kestrune\nwait 0.5\nkey escape\nwait 0.2"));
    EXPECT_FALSE(mac.pickerVisible());
    ASSERT_FALSE(mac.run("press Kestrune\nwait 0.5\nkey a\nwait 0.2"));
    EXPECT_TRUE(mac.pickerVisible()) << "other keys do nothing special";
    ASSERT_FALSE(mac.run("click 300 600\nwait 0.2"));
    EXPECT_FALSE(mac.pickerVisible());
}

TEST(Picker, PickingClosesFirstAndPressesFiftyMillisecondsLater) {
    Kestrune mac;
    ASSERT_FALSE(mac.run("press Kestrune\nwait 1"));
    std::optional<kestrune::MenuBarItem> hidden;
    {
        auto scope = mac.inGuest();
        for (auto& item : mac.delegate()->model->listedItems())
            if (!item.isOnScreen && item.owner) hidden = item;
    }
    ASSERT_TRUE(hidden);
    {
        auto scope = mac.inGuest();
        kestrune::OverflowPanel::current()->activate(*hidden);
        EXPECT_FALSE(kestrune::OverflowPanel::current()->isVisible());
    }
    mac.wait(0.04);
    EXPECT_TRUE(mac.dump("presses")["presses"].empty());
    mac.wait(0.2);
    auto presses = mac.dump("presses")["presses"];
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0]["app"], hidden->owner->name);
}

TEST(Picker, WhileClosedItsViewIsNotRebuiltAndItOpensWithWhatChangedMeanwhile) {
    Kestrune mac;
    auto rebuilds = [&] {
        auto scope = mac.inGuest();
        return kestrune::OverflowPanel::current()->host->rebuildCount();
    };
    mac.wait(5);
    int before = rebuilds();
    ASSERT_FALSE(mac.run("launch {\"pid\": 777, \"name\": \"Latecomer\", \"bundleId\": \"com.example.latecomer\", "
                         "\"items\": [{\"symbol\": \"star\", \"width\": 24, \"description\": \"Latecomer\"}]}\n"
                         "wait 30"));
    EXPECT_EQ(rebuilds(), before) << "ten warm ticks and a sweep with the picker closed";
    ASSERT_FALSE(mac.run("press Kestrune\nwait 0.5"));
    auto picker = mac.dump("picker");
    std::vector<std::string> cells;
    for (auto& cell : picker["picker"]["cells"]) cells.push_back(cell["name"]);
    EXPECT_NE(std::find(cells.begin(), cells.end(), "Latecomer"), cells.end());
    EXPECT_GT(rebuilds(), before);
}

TEST(Shortcut, TogglesThePickerAndFollowsTheSetting) {
    Kestrune mac;
    ASSERT_FALSE(mac.run("key ctrl+alt+cmd+t\nwait 0.5"));
    EXPECT_TRUE(mac.pickerVisible());
    ASSERT_FALSE(mac.run("key ctrl+alt+cmd+t\nwait 0.5"));
    EXPECT_FALSE(mac.pickerVisible());
    ASSERT_EQ(mac.machine().hotKeys().size(), 1u);
    auto first = mac.machine().hotKeys()[0];
    EXPECT_EQ(first.keyCode, 17u);
    EXPECT_EQ(first.modifiers, 0x1900u);
    EXPECT_EQ(first.hotKeyID.signature, 0x4B53544Eu);

    auto setHotkey = [&](bool on) {
        auto scope = mac.inGuest();
        auto& store = kestrune::SettingsStore::shared();
        auto s = store.settings.get();
        s.hotkeyEnabled = on;
        store.settings = s;
    };
    setHotkey(true);  // unchanged: nothing is touched
    EXPECT_EQ(mac.machine().hotKeys().at(0).id, first.id);
    setHotkey(false);
    EXPECT_TRUE(mac.machine().hotKeys().empty());
    EXPECT_EQ(mac.machine().hotKeyHandlerCount(), 0);
    setHotkey(true);
    ASSERT_EQ(mac.machine().hotKeys().size(), 1u);
    EXPECT_NE(mac.machine().hotKeys()[0].id, first.id);
    EXPECT_EQ(mac.machine().hotKeyHandlerCount(), 1);
}

TEST(StatusMenu, HasItsCommandsInOrder) {
    Kestrune mac;
    std::vector<std::string> titles;
    {
        auto scope = mac.inGuest();
        for (auto& item : mac.delegate()->statusBar->menu->items)
            titles.push_back(item->isSeparator ? "-" : item->title + (item->keyEquivalent.empty() ? "" : " ⌘" + item->keyEquivalent));
    }
    std::vector<std::string> expected{"Kestrune", "-", "Show Hidden Items", "-", "Only Hidden Items in Picker",
                                      "Arrange Menu Bar Items…", "Settings… ⌘,", "-", "Launch at Login",
                                      "Grant Accessibility Permission…", "-", "About Kestrune", "Quit Kestrune ⌘q"};
    EXPECT_EQ(titles, expected) << "no update service in this scenario, so no \"Check for Updates…\"";
}

TEST(StatusMenu, LaunchAtLoginIsGreyedOutsideAnApplicationBundle) {
    auto scenario = scenarioNamed("default");
    scenario.kestrune.bundlePath = "/Users/dev/build/kestrune";
    Kestrune mac(scenario);
    auto scope = mac.inGuest();
    auto bar = mac.delegate()->statusBar;
    bar->menuNeedsUpdate();
    EXPECT_FALSE(bar->loginItem->enabled);
    EXPECT_EQ(bar->loginItem->toolTip, "Available when running from Kestrune.app");
    EXPECT_TRUE(bar->axItem->hidden) << "Accessibility is granted in this scenario";
}

TEST(StatusMenu, ArrangeAndSettingsChooseTheirTab) {
    Kestrune mac;
    auto scope = mac.inGuest();
    auto bar = mac.delegate()->statusBar;
    bar->openArrange();
    ASSERT_TRUE(bar->settingsWindow);
    auto window = bar->settingsWindow;
    EXPECT_EQ(window->title(), "Kestrune Settings");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(bar->settingsTab->tab.get(), kestrune::SettingsTab::arrange);
    bar->openSettings();
    EXPECT_EQ(bar->settingsWindow, window) << "one window, reused";
    EXPECT_EQ(bar->settingsTab->tab.get(), kestrune::SettingsTab::general);
}

TEST(HiddenIconHint, ShowsOnceWhenTheIconIsUnderTheNotch) {
    auto parsed = vmac::parseScenario(readText(KESTRUNE_SOURCE_DIR "/tests/picker/icon-under-notch.json"));
    ASSERT_TRUE(std::holds_alternative<vmac::Scenario>(parsed));
    VirtualMacFixture mac(std::get<vmac::Scenario>(parsed), &kestrune::applicationMain);
    // One script: the hint is modal, and a script that ends leaves no modal run open.
    mac.clearOutput();
    ASSERT_FALSE(mac.run("wait 1.4\ndump alert\nwait 0.2\ndump alert\npress \"Open Picker\"\nwait 0.5\ndump picker\n"));
    std::vector<nlohmann::json> dumps;
    std::istringstream lines(mac.output());
    for (std::string line; std::getline(lines, line);) dumps.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(dumps.size(), 3u);
    EXPECT_TRUE(dumps[0]["alert"].is_null()) << "not before 1.5 s";
    ASSERT_FALSE(dumps[1]["alert"].is_null());
    EXPECT_EQ(dumps[1]["alert"]["message"], "Kestrune's icon is hidden behind the notch");
    auto picker = dumps[2]["picker"];
    EXPECT_TRUE(picker["visible"].get<bool>());
    // The icon is under the notch: the picker goes to the right end of the visible frame.
    EXPECT_DOUBLE_EQ(picker["frame"][0].get<double>() + picker["frame"][2].get<double>(), 1512 - 6);
}
