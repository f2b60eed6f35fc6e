// The picker's view: the query typed so far, a grid of the listed menu bar items that match it
// with their images and names (scrolled when it is taller than the screen allows), the empty
// states, the permission hints and the "Settings…" footer. It keeps no state of its own beyond
// the hover of its cells and buttons: the panel gives it the query, the selection and the room
// there is; it is rebuilt whenever they, what it shows of the model or the settings change,
// and reports what the user does through its callbacks.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arrange/MenuBarSections.h"
#include "base/Image.h"
#include "discovery/MenuBarItem.h"
#include "discovery/MenuBarPath.h"
#include "picker/PickerSearch.h"
#include "ui/View.h"

namespace kestrune {

class OverflowModel;
class SettingsStore;
struct ItemCell;

inline constexpr double kPickerWidth = 460;  // points, padding included
inline constexpr double kPickerPadding = 8;  // points, on every side

// What the panel tells the view beyond the model: the keyboard's query and selection, and the
// room the screen leaves.
struct PickerState {
    std::string query;
    std::optional<WindowID> selected;
    double width = kPickerWidth;                 // points, padding included
    double gridMaxHeight = ui::infinity;         // points; taller grids scroll
    bool accessibilityGranted = true;
    bool keyFocus = false;  // the panel is the key window: typing goes to its search field
    bool operator==(const PickerState&) const = default;
};

struct OverflowView {
    std::shared_ptr<OverflowModel> model;
    SettingsStore& store;
    std::function<void(const MenuBarItem&)> onActivate;
    std::function<void()> onRequestScreenRecording;
    std::function<void()> onOpenSettings;
    std::vector<ui::GridItem> columns;
    PickerState state;
    std::function<void()> onRequestAccessibility;
    // Where the user's sections begin: an item there that is not drawn is hidden by the user.
    SeparatorFrames separators;

    ui::View body() const;
    // The view showing these cells, as `cells()` makes them.
    ui::View body(const std::vector<ItemCell>& cells) const;

    // The items shown: the model's listed items that match the query, in order.
    std::vector<MenuBarItem> shownItems() const;
    // A cell for each item shown, in order.
    std::vector<ItemCell> cells() const;

    static const char* emptyStateText(const MenuBarPath& path, bool hasScanned, bool onlyHiddenItems);
    static std::string noMatchText(const std::string& query);
    static constexpr const char* kScreenRecordingHintText =
        "Showing app icons. Allow Screen Recording to see the real menu bar icons (the app relaunches once "
        "granted).";
    static constexpr const char* kAccessibilityHintText =
        "Kestrune needs Accessibility to find menu bar items and open them. Allow it in System Settings.";
};

// One grid cell: the item's icon and, optionally, its name; a click runs `action`.
struct ItemCell {
    MenuBarItem item;
    bool showLabel = true;
    std::function<void()> action;
    bool selected = false;
    double maxImageWidth = 110;  // points: a wider capture is scaled down to it
    ItemWhere where;  // a badge and the tooltip say where a hidden one is
    // Which icon the cell draws, as the path chose it from the image and the item's symbol;
    // nothing: the application's icon.
    std::optional<ItemIcon> icon;
    bool appAnswered = false;  // its application answered the last sweep (an item without owner)
    // Where the application's icon is read when `icon` is nothing: only a cell that is built
    // (in view) or listed reads it.
    std::shared_ptr<platform::System> system;

    ui::View body() const;
    // The image the cell draws: the chosen icon, or the application's.
    base::Image iconImage() const;
};

// A full-width row button with a symbol and a title.
struct FooterButton {
    std::string title;
    std::string symbol;
    std::function<void()> action;

    ui::View body() const;
};

}  // namespace kestrune
