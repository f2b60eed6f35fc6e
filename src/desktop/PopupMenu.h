// A pop-up menu drawn by Kestrune with the ui toolkit in real pop-up windows: rows with their
// mnemonic letter underlined, separators, disabled rows, check and radio marks, icons,
// shortcuts and submenus that open to the side. The pointer highlights and clicks; the
// keyboard moves with the arrows (Right opens a submenu, Left closes it), Return chooses,
// Escape closes a level, a row's mnemonic letter chooses it, and so does the shortcut a row
// shows. A click outside the menu closes it all. Main thread.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "base/Image.h"
#include "desktop/Kit.h"
#include "platform/AppKit.h"

namespace ui {
class HostingView;
}

namespace desktop {

struct MenuRow {
    enum class Mark { none, check, radio };
    int id = 0;  // what choosing the row reports
    std::string label;
    int mnemonicIndex = -1;  // byte offset of the underlined letter in label; -1: none
    bool separator = false;
    bool enabled = true;
    Mark mark = Mark::none;
    bool on = false;
    base::Image icon;
    std::string shortcut;  // as shown, "Ctrl+Q"; pressed while the menu is open, it chooses the row
    std::vector<MenuRow> children;
    bool operator==(const MenuRow&) const = default;
};

// The platform menu of the program's own status item as rows; ids are the rows' places, and
// `itemFor` finds the item again.
std::vector<MenuRow> rowsOf(const platform::Menu& menu);
std::shared_ptr<platform::MenuItem> itemFor(const platform::Menu& menu, int id);

class PopupMenu : public std::enable_shared_from_this<PopupMenu> {
public:
    using Choose = std::function<void(int id)>;
    // Shows `rows` with the menu's top left at `topLeft` (kit screen coordinates, kept on the
    // screen). `choose` runs after the menu has closed, for a chosen row; `closed` runs when it
    // closes, chosen or not.
    static std::shared_ptr<PopupMenu> show(Kit& kit, std::vector<MenuRow> rows, base::Point topLeft, Choose choose,
                                           std::function<void()> closed = {});
    // Runs the platform menu until it closes, then the chosen item's action.
    static void runPlatformMenu(Kit& kit, std::shared_ptr<platform::Menu> menu, base::Point topRight);
    ~PopupMenu();

    void close();
    bool isOpen() const { return open_; }
    // The rows shown at each open level, outermost first, with the highlighted row of each.
    struct Level {
        std::vector<MenuRow> rows;
        std::optional<std::size_t> highlighted;
    };
    std::vector<Level> levels() const;

    // What a key does to the open menu (the windows' content views call it); `modifierFlags`
    // are the event's NSEventModifierFlag… bits.
    bool key(std::uint16_t keyCode, const std::string& characters, std::uint64_t modifierFlags = 0);
    // The open level's row, as a click on it.
    void activateRow(std::size_t level, std::size_t row);
    void hover(std::size_t level, std::optional<std::size_t> row);

private:
    struct Open;
    PopupMenu(Kit& kit, Choose choose, std::function<void()> closed);
    void openLevel(std::vector<MenuRow> rows, base::Point topLeft, std::optional<base::Rect> besideRow);
    void closeLevelsAbove(std::size_t level);
    void moveHighlight(int step);
    void finish(std::optional<int> chosen);
    void refresh(std::size_t level);

    Kit& kit_;
    Choose choose_;
    std::function<void()> closed_;
    std::vector<std::unique_ptr<Open>> open_levels_;  // outermost first
    std::shared_ptr<platform::EventMonitor> outside_;
    bool open_ = true;
};

}  // namespace desktop
