// The picker's view on its own: a model filled by hand, the view in a hosting view, and what the
// tree shows and does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "overflow/OverflowModel.h"
#include "picker/OverflowView.h"
#include "settings/SettingsStore.h"
#include "support/VirtualMacFixture.h"
#include "ui/HostingView.h"

using namespace kestrune;
using testing_support::VirtualMacFixture;
using testing_support::scenarioNamed;

namespace {

// A guest process without Kestrune's start-up: the model is whatever a test puts into it.
struct PickerView {
    VirtualMacFixture mac{scenarioNamed("default"), [] { return 0; }};
    runtime::Context::Scope scope = mac.inGuest();
    SettingsStore& store = SettingsStore::shared();
    std::shared_ptr<OverflowModel> model = std::make_shared<OverflowModel>(mac.guest()->system(), store, mac.guestPath());
    std::vector<std::string> activated;
    int screenRecordingRequests = 0;
    int settingsOpened = 0;
    int accessibilityRequests = 0;
    PickerState state;  // what the panel would give: the query, the selection, the room
    std::shared_ptr<ui::HostingView> host = std::make_shared<ui::HostingView>([this] {
        return OverflowView{model,
                            store,
                            [this](const MenuBarItem& item) { activated.push_back(item.displayName()); },
                            [this] { ++screenRecordingRequests; },
                            [this] { ++settingsOpened; },
                            {ui::GridItem::adaptive(84, 120, 4)},
                            state,
                            [this] { ++accessibilityRequests; },
                            SeparatorFrames{}}
            .body();
    });

    ~PickerView() { host.reset(); }

    void set(bool liveIcons, bool showLabels, bool onlyHiddenItems) {
        auto s = store.settings.get();
        s.liveIcons = liveIcons;
        s.showLabels = showLabels;
        s.onlyHiddenItems = onlyHiddenItems;
        store.settings = s;
    }
    ui::InspectNode tree() {
        host->setNeedsRebuild();
        return host->inspectTree();
    }
    static bool hasText(const ui::InspectNode& tree, const std::string& text) {
        return tree.find([&](const ui::InspectNode& n) { return n.kind == "text" && n.text == text; }) != nullptr;
    }
    static bool hasSymbol(const ui::InspectNode& tree, const std::string& symbol) {
        return tree.find([&](const ui::InspectNode& n) { return n.kind == "image" && n.symbol == symbol; }) != nullptr;
    }
    const ui::InspectNode* cell(const ui::InspectNode& tree, WindowID id) {
        return tree.find([&](const ui::InspectNode& n) { return n.id == std::to_string(id); });
    }
};

// Left of the default display's notch (656 to 856 points), where a hidden item would be.
MenuBarItem owned(WindowID id, const std::string& app) {
    MenuBarItem item;
    item.windowID = id;
    item.frame = base::Rect(600 + id, 0, 28, 37);
    item.isOnScreen = false;
    ItemOwner owner;
    owner.pid = static_cast<pid_t>(500 + id);
    owner.name = app;
    owner.bundleID = "com.example." + app;
    item.owner = owner;
    return item;
}

MenuBarItem ownerless(WindowID id) {
    MenuBarItem item;
    item.windowID = id;
    item.frame = base::Rect(600 + id, 0, 28, 37);
    return item;
}

base::Image picture(double width, double height) {
    return base::Image::fromBitmap(base::Bitmap::rgba(static_cast<int>(width * 2), static_cast<int>(height * 2)),
                                   {width, height});
}

}  // namespace

// With nothing to list the picker says why, with its symbol; the hint never shows then, and
// the footer is always there.
TEST(PickerView, EmptyStatesSayWhyWithTheirSymbols) {
    struct Case {
        bool hasScanned;
        bool onlyHiddenItems;
        const char* symbol;
        const char* text;
    };
    const Case cases[] = {
        {false, false, "hourglass", "Scanning the menu bar\u2026"},
        {false, true, "hourglass", "Scanning the menu bar\u2026"},
        {true, true, "checkmark.circle", "Everything fits \u2014 no menu bar items are hidden right now."},
        {true, false, "checkmark.circle", "No menu bar items found."},
    };
    PickerView v;
    v.model->screenRecordingGranted = false;
    for (const auto& c : cases) {
        v.set(/*liveIcons=*/true, /*showLabels=*/true, c.onlyHiddenItems);
        v.model->hasScanned = c.hasScanned;
        auto tree = v.tree();
        std::string what = std::string(c.text) + (c.onlyHiddenItems ? " (only hidden)" : "");
        EXPECT_TRUE(PickerView::hasText(tree, c.text)) << what;
        EXPECT_TRUE(PickerView::hasSymbol(tree, c.symbol)) << what;
        for (const char* other : {"hourglass", "checkmark.circle"}) {
            if (std::string(other) != c.symbol) {
                EXPECT_FALSE(PickerView::hasSymbol(tree, other)) << what;
            }
        }
        EXPECT_FALSE(PickerView::hasText(tree, OverflowView::kScreenRecordingHintText)) << what;
        EXPECT_TRUE(PickerView::hasText(tree, "Settings\u2026")) << what;
        EXPECT_TRUE(PickerView::hasSymbol(tree, "gearshape")) << what;
    }
    ASSERT_TRUE(v.host->press("Settings\u2026"));
    EXPECT_EQ(v.settingsOpened, 1);
}

// The Screen Recording hint asks only when there is something to show better, live icons are
// wanted, and the permission is missing; its button asks for the permission.
TEST(PickerView, ScreenRecordingHintOnlyWhenItHelps) {
    struct Case {
        bool items;
        bool liveIcons;
        bool granted;
        bool hint;
    };
    const Case cases[] = {
        {true, true, false, true},
        {false, true, false, false},
        {true, false, false, false},
        {true, true, true, false},
    };
    PickerView v;
    v.model->hasScanned = true;
    for (const auto& c : cases) {
        v.set(c.liveIcons, true, false);
        v.model->screenRecordingGranted = c.granted;
        v.model->items = c.items ? std::vector<MenuBarItem>{owned(11, "Cloudy")} : std::vector<MenuBarItem>{};
        auto tree = v.tree();
        std::string what = std::string(c.items ? "items" : "no items") + (c.liveIcons ? ", live icons" : "") +
                           (c.granted ? ", granted" : "");
        EXPECT_EQ(PickerView::hasText(tree, OverflowView::kScreenRecordingHintText), c.hint) << what;
        EXPECT_EQ(PickerView::hasSymbol(tree, "photo.badge.exclamationmark"), c.hint) << what;
        EXPECT_EQ(v.host->frameOf("Allow\u2026").has_value(), c.hint) << what;
    }
    v.set(true, true, false);
    v.model->screenRecordingGranted = false;
    v.tree();
    ASSERT_TRUE(v.host->press("Allow\u2026"));
    EXPECT_EQ(v.screenRecordingRequests, 1);
}

// A captured picture is never wider than its column leaves (the column, less the cell's
// padding), scaled down with its aspect ratio kept; narrower ones keep their size. Without
// labels the names go and the picker gets shorter.
TEST(PickerView, CapturesAreCappedAndLabelsCanBeTurnedOff) {
    PickerView v;
    v.model->hasScanned = true;
    v.model->screenRecordingGranted = true;
    v.set(true, true, false);
    v.model->items = std::vector<MenuBarItem>{owned(11, "Wide"), owned(12, "Narrow")};
    v.model->images = std::map<WindowID, base::Image>{{11, picture(150, 22)}, {12, picture(40, 22)}};
    auto imageIn = [&](const ui::InspectNode& tree, WindowID id) -> const ui::InspectNode* {
        auto* cell = v.cell(tree, id);
        return cell ? cell->find([](const ui::InspectNode& n) { return n.kind == "image"; }) : nullptr;
    };
    auto tree = v.tree();
    auto* wide = imageIn(tree, 11);
    auto* narrow = imageIn(tree, 12);
    ASSERT_TRUE(wide && narrow);
    EXPECT_EQ(wide->imageKind, "bitmap");
    // 460 less 2 × 8 of padding is 444 for the grid: five columns of (444 − 4 × 4) / 5 = 85.6,
    // and 4 points of cell padding on each side leave 77.6 for the picture.
    const double room = 85.6 - 2 * 4;
    EXPECT_NEAR(wide->frame.width(), room, 1e-9);
    EXPECT_NEAR(wide->frame.height(), 22.0 * room / 150, 1e-9);
    EXPECT_DOUBLE_EQ(narrow->frame.width(), 40);
    EXPECT_DOUBLE_EQ(narrow->frame.height(), 22);
    EXPECT_TRUE(PickerView::hasText(tree, "Wide"));
    const double labelled = v.host->fittingSize().height;
    EXPECT_DOUBLE_EQ(v.host->fittingSize().width, 460);

    v.set(true, false, false);
    tree = v.tree();
    EXPECT_FALSE(PickerView::hasText(tree, "Wide"));
    EXPECT_FALSE(PickerView::hasText(tree, "Narrow"));
    ASSERT_NE(imageIn(tree, 11), nullptr) << "the icons stay";
    EXPECT_LT(v.host->fittingSize().height, labelled);
    EXPECT_DOUBLE_EQ(v.host->fittingSize().width, 460);
}

// An item nobody owns is shown dimmed to half, cannot be clicked, and says why in its tooltip:
// hidden, its application does not answer, or it answered without an element for the item; it is named by its window's owner when that is
// known. Every tooltip says where a hidden item is. An owned one opens when clicked.
TEST(PickerView, AnItemWithoutOwnerIsDimmedAndCannotBeOpened) {
    PickerView v;
    v.model->hasScanned = true;
    v.model->screenRecordingGranted = false;
    v.set(false, true, false);
    auto onScreen = [](MenuBarItem item) {
        item.isOnScreen = true;
        return item;
    };
    auto ownedBy = [](MenuBarItem item, const std::string& windowOwner) {
        item.windowOwnerName = windowOwner;
        return item;
    };
    auto answered = [](MenuBarItem item, pid_t pid) {
        item.windowOwnerPID = pid;
        return item;
    };
    v.model->answeredApps = std::set<pid_t>{616};
    v.model->items = std::vector<MenuBarItem>{owned(11, "Cloudy"), ownerless(12), onScreen(owned(13, "Tunes")),
                                              onScreen(ownedBy(answered(ownerless(14), 614), "Sleepy")),
                                              ownedBy(ownerless(15), "Drowsy"),
                                              onScreen(ownedBy(answered(ownerless(16), 616), "Quiet"))};
    auto tree = v.tree();
    struct Case {
        WindowID id;
        const char* name;
        bool enabled;
        double opacity;
        const char* tooltip;
    };
    const Case cases[] = {
        {11, "Cloudy", true, 1.0, "Cloudy \u2014 hidden behind the notch"},
        {12, "Menu bar item", false, 0.5, "Menu bar item \u2014 hidden behind the notch, can't be opened while hidden"},
        {13, "Tunes", true, 1.0, "Tunes"},
        {14, "Sleepy", false, 0.5, "Sleepy \u2014 isn't responding"},
        {15, "Drowsy", false, 0.5, "Drowsy \u2014 hidden behind the notch, can't be opened while hidden"},
        {16, "Quiet", false, 0.5, "Quiet \u2014 its app doesn't let Kestrune open it"},
    };
    for (const auto& c : cases) {
        auto* cell = v.cell(tree, c.id);
        ASSERT_NE(cell, nullptr) << c.name;
        auto* button = cell->find([](const ui::InspectNode& n) { return n.kind == "button"; });
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->enabled, c.enabled) << c.name;
        EXPECT_DOUBLE_EQ(button->opacity, c.opacity) << c.name;
        EXPECT_EQ(button->tooltip, c.tooltip) << c.name;
        auto* label = cell->find([&](const ui::InspectNode& n) { return n.kind == "text" && n.text == c.name; });
        ASSERT_NE(label, nullptr) << c.name;
        EXPECT_EQ(label->foreground, c.enabled ? "primary" : "secondary") << c.name;
        EXPECT_EQ(v.host->press(c.name), c.enabled) << c.name;
    }
    EXPECT_EQ(v.activated, (std::vector<std::string>{"Cloudy", "Tunes"}));
}

// The search field shows, with a caret, while the picker has keyboard focus; empty, it says
// what typing does. Without focus only a query already typed shows it, without a caret.
TEST(PickerView, TheSearchFieldShowsACaretWhileThePickerHasTheKeyboard) {
    struct Case {
        const char* what;
        std::string query;
        bool keyFocus;
        bool field, caret, placeholder;
    };
    const Case cases[] = {
        {"focused, nothing typed", "", true, true, true, true},
        {"focused, \"ca\" typed", "ca", true, true, true, false},
        {"not focused, \"ca\" typed", "ca", false, true, false, false},
        {"not focused, nothing typed", "", false, false, false, false},
    };
    for (const auto& c : cases) {
        PickerView view;
        view.model->items = {owned(1, "Caffeine Cup")};
        view.state.query = c.query;
        view.state.keyFocus = c.keyFocus;
        auto tree = view.tree();
        const auto* field = tree.find([](const ui::InspectNode& n) { return n.id == "query"; });
        ASSERT_EQ(field != nullptr, c.field) << c.what;
        if (!field) continue;
        EXPECT_EQ(field->find([](const ui::InspectNode& n) { return n.id == "caret"; }) != nullptr, c.caret) << c.what;
        EXPECT_EQ(PickerView::hasText(*field, "Type to find an item"), c.placeholder) << c.what;
        if (!c.query.empty()) {
            EXPECT_TRUE(PickerView::hasText(*field, c.query)) << c.what;
        }
    }
}

// The pointer moving from cell to cell in a scrolled grid builds those cells alone, and the
// panel draws as it does when the whole view is built again.
TEST(PickerView, AHoverChangeBuildsItsCellsAloneWithTheSamePixels) {
    PickerView v;
    v.model->hasScanned = true;
    std::vector<MenuBarItem> items;
    for (WindowID id = 1; id <= 40; ++id) items.push_back(owned(id, "App " + std::to_string(id)));
    v.model->items = items;
    v.state.gridMaxHeight = 150;
    v.host->setNeedsRebuild();
    v.host->setFrameSize(v.host->fittingSize());
    v.host->update();
    v.host->mouseEvent({platform::ViewMouseEvent::Kind::scroll, {100, 100}, false, 0, -7});
    auto shot = [&] { return v.host->snapshot(2, platform::Appearance::darkAqua).data; };
    auto unhovered = shot();
    int trees = v.host->treeRebuildCount();
    auto frames = v.host->gridCellFrames("grid");
    ASSERT_GT(frames.size(), 12u);
    for (int index : {11, 12}) {
        v.host->mouseEvent({platform::ViewMouseEvent::Kind::moved, frames[index].center()});
        v.host->update();
    }
    EXPECT_EQ(v.host->treeRebuildCount(), trees);
    auto hovered = shot();
    EXPECT_FALSE(hovered == unhovered);
    v.host->setNeedsRebuild();
    v.host->update();
    EXPECT_EQ(v.host->treeRebuildCount(), trees + 1);
    EXPECT_TRUE(shot() == hovered);
}
