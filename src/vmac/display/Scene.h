// Everything the display shows at one moment, as plain values: the compositor draws a scene
// and knows nothing of the machine that described it.
// Window-server coordinates throughout: points, origin at the top left of the display, y downward.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "base/Image.h"
#include "platform/AppKit.h"

namespace vmac {

// What a status item shows: one of a symbol name, a short text or an image (template images
// and drawings take the menu bar's text colour).
struct SceneGlyph {
    std::string symbol;
    std::string text;
    base::Image image;
    bool isEmpty() const { return symbol.empty() && text.empty() && image.isEmpty(); }
};

struct SceneStatusItem {
    std::uint32_t windowNumber = 0;
    base::Rect frame;  // its window; may lie off screen
    // False for items the menu bar does not show (under the notch, in the overflow): their
    // window still has its pixels, but nothing appears on the display.
    bool drawn = true;
    SceneGlyph glyph;
    bool highlighted = false;  // its menu is open, or its application highlights it
};

struct SceneWindow {
    std::uint32_t windowNumber = 0;
    base::Rect frame;
    int level = 0;
    std::string title;
    bool titled = false;  // a title bar with the three window buttons
    // Whether its minimise and zoom buttons work; those that don't are drawn disabled.
    bool miniaturizable = false;
    bool zoomable = false;
    bool isKey = false;
    bool hasShadow = true;
    bool backgroundClear = false;  // no window background behind the content
    std::optional<platform::VisualEffect> effect;
    platform::Appearance appearance = platform::Appearance::darkAqua;
    std::shared_ptr<platform::ContentView> content;
    // Changes whenever what the content view draws may have changed. 0: not known, so the
    // content is drawn afresh for every frame.
    std::uint64_t contentVersion = 0;
    double alpha = 1;
};

struct SceneMenuItem {
    std::string title;
    bool isSeparator = false;
    bool checked = false;
    bool enabled = true;
    std::string keyEquivalent;  // drawn with Command: "," becomes "⌘,"
    SceneGlyph icon;            // drawn left of the title, in the text's colour; empty: none
};

// An open pop-up menu. Hidden items are left out by whoever builds the scene.
struct SceneMenu {
    base::Point origin;  // its top left; the menu is moved left or up to stay on the display
    std::vector<SceneMenuItem> items;
    std::optional<std::size_t> highlighted;  // index into items
    double minWidth = 0;
};

struct SceneAlert {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;  // the first is the default, drawn rightmost in blue
    base::Image icon;                  // the application's icon; empty: none
    std::optional<std::size_t> pressedButton;
};

struct SceneTooltip {
    base::Point pointer;  // the box appears below and right of it
    std::string text;
};

struct Scene {
    base::Size display{1512, 982};
    double scale = 2;  // pixels per point
    platform::Appearance appearance = platform::Appearance::darkAqua;

    double menuBarHeight = 37;
    std::optional<base::Size> notch;  // centred at the top
    std::string frontApp;
    std::vector<std::string> appMenus;
    std::vector<SceneStatusItem> statusItems;
    std::optional<base::Rect> overflowButton;  // the "»" of the menu bar agent
    bool overflowButtonHighlighted = false;    // its drop-down, or a menu chosen there, is open

    std::vector<SceneWindow> windows;  // back to front
    std::optional<SceneMenu> menu;
    std::optional<SceneAlert> alert;
    std::optional<SceneTooltip> tooltip;
    std::optional<base::Point> pointer;

    base::Rect menuBarFrame() const { return {0, 0, display.width, menuBarHeight}; }
    std::optional<base::Rect> notchFrame() const {
        if (!notch) return std::nullopt;
        return base::Rect{(display.width - notch->width) / 2, 0, notch->width, notch->height};
    }
};

}  // namespace vmac
