// An open pop-up menu and the user's tracking of it: the pointer highlights items, a click on
// an enabled item chooses it, a click outside or Escape closes the menu, Command with a key
// equivalent chooses that item, the arrow keys and Return work the highlight.
// Main thread. The tracker decides; whoever holds it runs the chosen action in the menu
// owner's process.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AppKit.h"
#include "vmac/display/Layout.h"
#include "vmac/display/Scene.h"

namespace vmac::appkit {

class MenuTracker {
public:
    // The menu as it is now (its delegate has been asked to update already): hidden items are
    // left out. `origin` is the menu's top left in window-server points.
    MenuTracker(std::shared_ptr<platform::Menu> menu, base::Point origin, base::Size display, double minWidth = 0);

    struct Result {
        bool closed = false;
        std::function<void()> action;  // the chosen item's action, to run after closing
    };

    Result mouseMoved(base::Point p);
    Result mouseDown(base::Point p);
    Result mouseUp(base::Point p);
    Result keyDown(std::uint16_t keyCode, const std::string& characters, std::uint64_t modifierFlags);
    // Chooses the visible item with this title, as a click on it would; nothing when there is
    // no such enabled item.
    std::optional<Result> press(const std::string& title);
    Result close();

    bool isOpen() const { return open_; }
    const SceneMenu& scene() const { return scene_; }
    const display::MenuLayout& layout() const { return layout_; }
    const std::shared_ptr<platform::Menu>& menu() const { return menu_; }
    base::Rect frame() const { return layout_.frame; }
    // The shown items, one per row of the layout.
    const std::vector<std::shared_ptr<platform::MenuItem>>& rows() const { return rows_; }

private:
    static bool isEnabled(const platform::MenuItem& item);
    Result choose(std::size_t row);
    void moveHighlight(int step);

    std::shared_ptr<platform::Menu> menu_;
    std::vector<std::shared_ptr<platform::MenuItem>> rows_;  // the shown items, in order
    SceneMenu scene_;
    display::MenuLayout layout_;
    bool open_ = true;
};

}  // namespace vmac::appkit
