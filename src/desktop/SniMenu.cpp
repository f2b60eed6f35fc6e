/*
 * Builds the pop-up menu's rows from dbusmenu entries by recursion, one row for each visible entry
 * and in the same order, so an invisible entry takes its whole submenu with it.
 */
#include "desktop/SniMenu.h"

namespace desktop {

namespace {

constexpr int kIconPixels = 16;

// Only the first chord is shown: {{"Control", "Shift", "Q"}} becomes "Ctrl+Shift+Q", and no chords
// give an empty text.
std::string shortcutText(const std::vector<std::vector<std::string>>& chords) {
    if (chords.empty()) return {};
    std::string text;
    for (const auto& part : chords.front()) {
        if (!text.empty()) text += "+";
        text += part == "Control" ? "Ctrl" : part;
    }
    return text;
}

}  // namespace

std::vector<MenuRow> rowsOf(const std::vector<sni::MenuEntry>& entries, const MenuIcon& icon) {
    std::vector<MenuRow> rows;
    for (const auto& e : entries) {
        if (!e.visible) continue;
        MenuRow r;
        r.id = e.id;
        r.separator = e.separator;
        r.label = e.label;
        r.mnemonicIndex = e.mnemonicIndex;
        r.enabled = e.enabled;
        r.mark = e.toggle == sni::MenuEntry::Toggle::checkmark ? MenuRow::Mark::check
                 : e.toggle == sni::MenuEntry::Toggle::radio   ? MenuRow::Mark::radio
                                                               : MenuRow::Mark::none;
        r.on = e.toggleState == 1;
        // PNG data wins over the theme name: when there is data but it doesn't decode, the row
        // stays without an icon and the name isn't tried.
        if (!e.iconPng.empty()) {
            if (auto bitmap = base::decodePNG(e.iconPng, base::PNGLimits{}))
                r.icon = base::Image::fromBitmap(std::move(*bitmap), {double(kIconPixels), double(kIconPixels)});
        } else if (!e.iconName.empty() && icon) {
            r.icon = icon(e.iconName, kIconPixels);
        }
        r.shortcut = shortcutText(e.shortcut);
        r.children = rowsOf(e.children, icon);
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace desktop
