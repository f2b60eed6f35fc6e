#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vmac/appkit/AlertSession.h"
#include "vmac/appkit/MenuTracker.h"
#include "vmac/appkit/ScreenGeometry.h"
#include "vmac/appkit/SymbolImages.h"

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
    for (std::size_t i = 0; i < t.scene().items.size(); ++i)
        if (t.scene().items[i].title == title) return t.layout().rows[i].center();
    ADD_FAILURE() << "no row " << title;
    return {};
}

}  // namespace

TEST(MenuTracker, ChoosesEnabledItemsByClickKeyEquivalentOrArrowsAndCloses) {
    struct Step { const char* what; std::function<MenuTracker::Result(MenuTracker&)> act; bool closes; std::vector<std::string> chosen; };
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
             t.keyDown(kVK_DownArrow, "", 0);
             return t.keyDown(platform::kVK_Return, "\r", 0);
         },
         true, {"Show Hidden Items"}},
    };
    for (const auto& step : steps) {
        std::vector<std::string> chosen;
        MenuTracker tracker(statusMenu(chosen), {1200, 37}, {1512, 982});
        auto result = step.act(tracker);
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
    for (const auto& item : tracker.scene().items) titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Kestrune", "", "Show Hidden Items", "Settings…", "", "Quit Kestrune"}));
    EXPECT_FALSE(tracker.scene().items[0].enabled) << "an item without action is disabled";
    EXPECT_FALSE(tracker.press("Kestrune"));
    EXPECT_FALSE(tracker.press("Grant Accessibility Permission…")) << "hidden";
    auto result = tracker.press("Quit Kestrune");
    ASSERT_TRUE(result);
    result->action();
    EXPECT_EQ(chosen, std::vector<std::string>{"Quit Kestrune"});
}

TEST(AlertSession, AnswersWithTheChosenButtonsResponse) {
    platform::Alert alert;
    alert.messageText = "Couldn’t change the login item";
    alert.buttons = {"Retry", "Cancel"};
    struct Case { const char* what; std::function<void(AlertSession&)> act; std::optional<int> response; };
    const Case cases[] = {
        {"return", [](AlertSession& a) { a.keyDown(platform::kVK_Return, "\r", 0); }, 1000},
        {"escape picks Cancel", [](AlertSession& a) { a.keyDown(platform::kVK_Escape, "", 0); }, 1001},
        {"press by title", [](AlertSession& a) { a.press("Cancel"); }, 1001},
        {"click on the second button",
         [](AlertSession& a) {
             auto b = display::layoutAlert(a.scene(), {1512, 982}).buttons[1].center();
             a.mouseDown(b);
             a.mouseUp(b);
         },
         1001},
        {"press on one button, release off it",
         [](AlertSession& a) {
             auto b = display::layoutAlert(a.scene(), {1512, 982}).buttons[0].center();
             a.mouseDown(b);
             a.mouseUp({b.x, b.y + 100});
         },
         std::nullopt},
        {"an unknown title", [](AlertSession& a) { EXPECT_FALSE(a.press("OK")); }, std::nullopt},
    };
    for (const auto& c : cases) {
        AlertSession session(alert, {}, {1512, 982});
        c.act(session);
        EXPECT_EQ(session.response(), c.response) << c.what;
    }
    AlertSession bare(platform::Alert{}, {}, {1512, 982});
    EXPECT_EQ(bare.scene().buttons, std::vector<std::string>{"OK"});
}

TEST(ScreenGeometry, NotchedScreensHaveASafeAreaAndAreasBesideTheHousing) {
    platform::Screen notched = screenOf({1512, 982}, 2, base::Size{200, 32}, 37);
    EXPECT_EQ(notched.frame, (base::Rect{0, 0, 1512, 982}));
    EXPECT_EQ(notched.visibleFrame, (base::Rect{0, 0, 1512, 945}));
    EXPECT_EQ(notched.safeAreaInsets.top, 37);
    ASSERT_TRUE(notched.auxiliaryTopRightArea && notched.auxiliaryTopLeftArea);
    EXPECT_EQ(*notched.auxiliaryTopLeftArea, (base::Rect{0, 945, 656, 37}));
    EXPECT_EQ(*notched.auxiliaryTopRightArea, (base::Rect{856, 945, 656, 37}));

    platform::Screen plain = screenOf({1920, 1080}, 1, std::nullopt, 24);
    EXPECT_EQ(plain.safeAreaInsets.top, 0);
    EXPECT_FALSE(plain.auxiliaryTopRightArea);
    EXPECT_EQ(plain.backingScaleFactor, 1);
}

TEST(SymbolImages, KnowsTheSymbolFontsNamesOnly) {
    SymbolImages images;
    auto wifi = images.systemSymbol("wifi", "Wi-Fi");
    ASSERT_TRUE(wifi);
    EXPECT_EQ(wifi->kind, base::ImageKind::symbol);
    EXPECT_EQ(wifi->accessibilityDescription, "Wi-Fi");
    EXPECT_FALSE(images.systemSymbol("no.such.symbol.anywhere", ""));
    base::Image big = images.withSymbolConfiguration(*wifi, 20, base::FontWeight::bold);
    ASSERT_TRUE(big.symbol);
    EXPECT_EQ(big.symbol->pointSize, 20);
    EXPECT_EQ(big.symbol->weight, base::FontWeight::bold);
    EXPECT_GT(big.size.height, wifi->size.height);
    EXPECT_EQ(big.accessibilityDescription, "Wi-Fi");
}
