// Where the compositor puts the parts of a scene that users click: the menu bar's titles, the
// rows of an open menu, an alert's buttons, a tooltip's box. The application kit hit-tests
// with the same geometry that the compositor draws with.
// Window-server coordinates: points, origin at the top left of the display, y downward.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "vmac/display/Scene.h"

namespace vmac::display {

// Height of a titled window's title bar; the content view sits below it.
inline constexpr double kTitleBarHeight = 28;
inline constexpr double kWindowCornerRadius = 10;
// The title bar's close, minimise and zoom buttons, left to right.
inline constexpr double kTitleButtonRadius = 6;
// Their centres, from the window's top left.
inline base::Point titleButtonCentre(int index) { return {20.0 + 20.0 * index, kTitleBarHeight / 2}; }
enum class TitleButton { close = 0, minimise = 1, zoom = 2 };
// The button a press at `p` lands on: one within a point more than it is drawn of its centre.
inline std::optional<TitleButton> titleButtonAt(const base::Rect& window, base::Point p) {
    for (int i = 0; i < 3; ++i) {
        base::Point c = titleButtonCentre(i);
        double dx = p.x - (window.x() + c.x), dy = p.y - (window.y() + c.y);
        if (dx * dx + dy * dy <= (kTitleButtonRadius + 1) * (kTitleButtonRadius + 1)) return static_cast<TitleButton>(i);
    }
    return std::nullopt;
}
inline bool hitsCloseButton(const base::Rect& window, base::Point p) {
    return titleButtonAt(window, p) == TitleButton::close;
}

struct MenuBarTitle {
    std::string text;  // empty for the system menu's logo
    base::Rect frame;
    bool bold = false;
};

// The logo, the front application's name, then its menus, left to right.
std::vector<MenuBarTitle> menuBarTitles(const Scene& scene);
// The right edge of the last of them: status items must stay right of it.
double appMenusRightEdge(const Scene& scene);

struct MenuLayout {
    base::Rect frame;
    std::vector<base::Rect> rows;  // one per item, separators included
    double titleInset = 0;         // where titles start, from a row's left edge
    double iconInset = 0;          // where icons start (when the items have them)
};
// The box of an item's icon in its row.
base::Rect menuIconBox(const MenuLayout& layout, const base::Rect& row);

MenuLayout layoutMenu(const SceneMenu& menu, base::Size display);
// The item (not a separator) whose row holds the point.
std::optional<std::size_t> menuItemAt(const SceneMenu& menu, const MenuLayout& layout, base::Point p);
// "⌘," for ",", "⌘Q" for "q".
std::string keyEquivalentLabel(const std::string& key);

struct AlertLayout {
    base::Rect frame;
    base::Rect icon;
    base::Rect message;
    base::Rect informative;
    std::vector<base::Rect> buttons;  // in the alert's order: the first is the rightmost
};

AlertLayout layoutAlert(const SceneAlert& alert, base::Size display);
std::optional<std::size_t> alertButtonAt(const AlertLayout& layout, base::Point p);

base::Rect tooltipFrame(const SceneTooltip& tooltip, base::Size display);

// Where a status item's glyph goes inside its window's frame.
base::Rect glyphBox(const SceneGlyph& glyph, const base::Rect& itemFrame);

}  // namespace vmac::display
