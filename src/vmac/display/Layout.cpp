/*
 * Turns parts of a scene into rectangles, mostly by measuring their text, and finds which
 * rectangle a point falls in. Nothing is kept between calls, so equal input gives equal geometry
 * to whoever draws and whoever hit-tests. A menu or alert is laid out first, and the result then
 * goes to the matching hit test, where an index into the rectangles is also the index of the item
 * or button; the menu passed there must be the one laid out.
 */
#include "vmac/display/Layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "vmac/display/Text.h"

namespace vmac::display {

namespace {

constexpr double kLogoLeft = 10, kLogoWidth = 30;
constexpr double kTitlePadding = 10;

constexpr double kMenuPaddingY = 5, kMenuRowHeight = 22, kMenuSeparatorHeight = 11;
constexpr double kMenuCheckColumn = 22, kMenuRightPadding = 18, kMenuKeyGap = 28;
constexpr double kMenuMinWidth = 160, kScreenMargin = 4;
// Items with icons: the icon's column, then the title after a gap.
constexpr double kMenuIconInset = 12, kMenuIconWidth = 24, kMenuIconGap = 8;

constexpr double kAlertWidth = 420, kAlertPadding = 20, kAlertIconSize = 64, kAlertIconGap = 16;
constexpr double kAlertButtonHeight = 24, kAlertButtonMinWidth = 80, kAlertButtonGap = 12;

constexpr double kTooltipOffsetY = 20, kTooltipPaddingX = 6, kTooltipPaddingY = 3, kTooltipMaxWidth = 300;

constexpr double kSymbolBox = 16;

}  // namespace

std::vector<MenuBarTitle> menuBarTitles(const Scene& scene) {
    std::vector<MenuBarTitle> titles;
    double h = scene.menuBarHeight;
    titles.push_back({"", {kLogoLeft, 0, kLogoWidth, h}, false});
    double x = kLogoLeft + kLogoWidth;
    auto add = [&](const std::string& text, bool bold) {
        // The padding on both sides belongs to the title's frame, and the next title starts where
        // this one ends, so no gap between titles misses a press.
        double w = measureText(text, bold ? kMenuBarBoldFont : kMenuBarFont).width + 2 * kTitlePadding;
        titles.push_back({text, {x, 0, w, h}, bold});
        x += w;
    };
    if (!scene.frontApp.empty()) add(scene.frontApp, true);
    for (const auto& m : scene.appMenus) add(m, false);
    return titles;
}

double appMenusRightEdge(const Scene& scene) {
    auto titles = menuBarTitles(scene);
    // The logo is pushed unconditionally, so there is a last element even without a front
    // application; the edge is then 40.
    return titles.back().frame.maxX();
}

std::string keyEquivalentLabel(const std::string& key) {
    if (key.empty()) return "";
    std::string label = "\u2318";
    // The cast matters because toupper is undefined for negative values, which bytes of non-ASCII
    // characters can be where char is signed.
    for (char c : key) label += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return label;
}

MenuLayout layoutMenu(const SceneMenu& menu, base::Size display) {
    double titleWidth = 0, keyWidth = 0, height = 2 * kMenuPaddingY;
    for (const auto& item : menu.items) {
        if (item.isSeparator) {
            height += kMenuSeparatorHeight;
            continue;
        }
        height += kMenuRowHeight;
        titleWidth = std::max(titleWidth, measureText(item.title, kMenuFont).width);
        if (!item.keyEquivalent.empty())
            keyWidth = std::max(keyWidth, measureText(keyEquivalentLabel(item.keyEquivalent), kMenuFont).width);
    }
    bool icons = std::any_of(menu.items.begin(), menu.items.end(), [](const SceneMenuItem& i) { return !i.icon.isEmpty(); });
    // One item with an icon moves the titles of all rows, from 22 to 12 + 24 + 8 = 44, so that
    // they stay aligned.
    double titleInset = icons ? kMenuIconInset + kMenuIconWidth + kMenuIconGap : kMenuCheckColumn;
    double width = titleInset + titleWidth + (keyWidth > 0 ? kMenuKeyGap + keyWidth : 0) + kMenuRightPadding;
    // Without icons, a title 100 wide and a key label 20 wide give 22 + 100 + 28 + 20 + 18 = 188;
    // without the key it would be 140, raised to 160.
    width = std::ceil(std::max({width, kMenuMinWidth, menu.minWidth}));

    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow, when the menu is wider than the display; it then starts at the left margin.
    double x = std::clamp(menu.origin.x, kScreenMargin, std::max(kScreenMargin, display.width - width - kScreenMargin));
    double y = menu.origin.y;
    // A menu that would run past the bottom slides up just enough: one 65 high on a display of 600
    // starts at 531 at the lowest. One taller than the display starts at 0.
    if (y + height > display.height - kScreenMargin) y = std::max(0.0, display.height - kScreenMargin - height);

    MenuLayout layout;
    layout.frame = {x, y, width, height};
    layout.titleInset = titleInset;
    layout.iconInset = kMenuIconInset;
    double rowY = y + kMenuPaddingY;
    for (const auto& item : menu.items) {
        double h = item.isSeparator ? kMenuSeparatorHeight : kMenuRowHeight;
        // Separators get a row too, so that row i stays the row of item i.
        layout.rows.push_back({x, rowY, width, h});
        rowY += h;
    }
    return layout;
}

base::Rect menuIconBox(const MenuLayout& layout, const base::Rect& row) {
    return {row.x() + layout.iconInset, row.y(), kMenuIconWidth, row.height()};
}

std::optional<std::size_t> menuItemAt(const SceneMenu& menu, const MenuLayout& layout, base::Point p) {
    for (std::size_t i = 0; i < layout.rows.size() && i < menu.items.size(); ++i)
        if (!menu.items[i].isSeparator && layout.rows[i].contains(p)) return i;
    return std::nullopt;
}

AlertLayout layoutAlert(const SceneAlert& alert, base::Size display) {
    AlertLayout layout;
    double textX = kAlertPadding + kAlertIconSize + kAlertIconGap;
    // The text starts at 20 + 64 + 16 = 100, which leaves 420 - 100 - 20 = 300 for it to wrap in.
    double textWidth = kAlertWidth - textX - kAlertPadding;
    base::Size message = measureText(alert.message, kAlertMessageFont, textWidth);
    base::Size informative = alert.informative.empty() ? base::Size{}
                                                       : measureText(alert.informative, kAlertInformativeFont, textWidth);
    double textTop = kAlertPadding;
    layout.icon = {kAlertPadding, kAlertPadding, kAlertIconSize, kAlertIconSize};
    layout.message = {textX, textTop, textWidth, message.height};
    double infoTop = layout.message.maxY() + (informative.height > 0 ? 6 : 0);
    layout.informative = {textX, infoTop, textWidth, informative.height};
    // The buttons go below whichever reaches lower, the text or the icon. With short text the icon
    // decides: 84 + 20 = 104, for an alert 148 high.
    double buttonsTop = std::max(layout.informative.maxY(), layout.icon.maxY()) + kAlertPadding;
    double height = buttonsTop + kAlertButtonHeight + kAlertPadding;

    double x = std::round((display.width - kAlertWidth) / 2);
    // Three tenths of the spare height go above the alert, but at least 40: on a display 800 high,
    // an alert of 148 starts at 196.
    double y = std::round(std::max(40.0, (display.height - height) * 0.3));
    layout.frame = {x, y, kAlertWidth, height};
    // Up to here the parts were placed relative to the alert's corner, since its height depended
    // on them; now they move to display coordinates.
    layout.icon = layout.icon.offsetBy(x, y);
    layout.message = layout.message.offsetBy(x, y);
    layout.informative = layout.informative.offsetBy(x, y);

    double right = x + kAlertWidth - kAlertPadding;
    for (const auto& title : alert.buttons) {
        // A title 40 wide needs 68 and gets the minimum of 80; one 60 wide gets 88.
        double w = std::max(kAlertButtonMinWidth, std::ceil(measureText(title, kAlertButtonFont).width) + 28);
        layout.buttons.push_back({right - w, y + buttonsTop, w, kAlertButtonHeight});
        right -= w + kAlertButtonGap;
    }
    return layout;
}

std::optional<std::size_t> alertButtonAt(const AlertLayout& layout, base::Point p) {
    for (std::size_t i = 0; i < layout.buttons.size(); ++i)
        if (layout.buttons[i].contains(p)) return i;
    return std::nullopt;
}

base::Rect tooltipFrame(const SceneTooltip& tooltip, base::Size display) {
    base::Size text = measureText(tooltip.text, kTooltipFont, kTooltipMaxWidth);
    double w = std::ceil(text.width + 2 * kTooltipPaddingX), h = std::ceil(text.height + 2 * kTooltipPaddingY);
    double x = std::clamp(tooltip.pointer.x, kScreenMargin, std::max(kScreenMargin, display.width - w - kScreenMargin));
    double y = tooltip.pointer.y + kTooltipOffsetY;
    // Near the bottom the box flips above the pointer instead of sliding up, which could put it
    // under the pointer. With the pointer at 580 on a display of 600, a box 20 high goes to 556.
    if (y + h > display.height - kScreenMargin) y = tooltip.pointer.y - h - 4;
    return {x, y, w, h};
}

base::Rect glyphBox(const SceneGlyph& glyph, const base::Rect& item) {
    base::Size size;
    if (!glyph.image.isEmpty()) {
        size = glyph.image.size;
        // Written as negations so that a NaN size also falls back to the symbol box.
        if (!(size.width > 0) || !(size.height > 0)) size = {kSymbolBox, kSymbolBox};
        // Images only shrink, keeping their proportions: in an item 24 high the limit is 20, so a
        // 40 by 30 image becomes about 26.7 by 20. The width is checked second, on the size
        // already reduced, and shrinking again cannot break the height limit.
        double maxH = std::max(1.0, std::min(item.height() - 4, 22.0));
        if (size.height > maxH) size = {size.width * maxH / size.height, maxH};
        if (size.width > item.width()) size = {item.width(), size.height * item.width() / size.width};
    } else if (!glyph.text.empty()) {
        size = measureText(glyph.text, kGlyphTextFont);
    } else {
        size = {kSymbolBox, kSymbolBox};
    }
    // Centred in the item; text keeps its measured size, so a long one can reach beyond the item
    // on both sides.
    return {item.midX() - size.width / 2, item.midY() - size.height / 2, size.width, size.height};
}

}  // namespace vmac::display
