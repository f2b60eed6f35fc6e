// The picker's view: a grid of the listed menu bar items with their images and names, the
// empty states, the Screen Recording hint and the "Settings…" footer. It keeps no state of its
// own beyond the hover of its cells and buttons; it is rebuilt whenever the model or the
// settings announce a change, and reports what the user does through its callbacks.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Image.h"
#include "discovery/MenuBarItem.h"
#include "ui/View.h"

namespace kestrune {

class OverflowModel;
class SettingsStore;

inline constexpr double kPickerWidth = 460;  // points, padding included

struct OverflowView {
    std::shared_ptr<OverflowModel> model;
    SettingsStore& store;
    std::function<void(const MenuBarItem&)> onActivate;
    std::function<void()> onRequestScreenRecording;
    std::function<void()> onOpenSettings;
    std::vector<ui::GridItem> columns;

    ui::View body() const;

    static const char* emptyStateText(bool hasScanned, bool onlyHiddenItems);
    static constexpr const char* kScreenRecordingHintText =
        "Showing app icons. Allow Screen Recording to see the real menu bar icons (the app relaunches once "
        "granted).";
};

// One grid cell: the item's icon and, optionally, its name; a click runs `action`.
struct ItemCell {
    MenuBarItem item;
    std::optional<base::Image> image;
    bool showLabel = true;
    std::function<void()> action;

    ui::View body() const;

    // Which icon the cell draws, and whether it is a symbol (tinted) rather than a picture.
    struct Icon {
        base::Image image;
        bool isSymbol = false;
    };
    static std::optional<Icon> chooseIcon(const MenuBarItem& item, const std::optional<base::Image>& image,
                                          bool modernLayout);
};

// A full-width row button with a symbol and a title.
struct FooterButton {
    std::string title;
    std::string symbol;
    std::function<void()> action;

    ui::View body() const;
};

}  // namespace kestrune
