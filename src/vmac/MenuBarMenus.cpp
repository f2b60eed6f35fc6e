/*
 * Decides which single menu hangs from the menu bar and turns mouse and key events into opening,
 * choosing and closing. The only state kept here is two flags: the drop-down is open, and a press
 * on its button awaits its release. Rows and frames are rebuilt from the window server on every
 * call, so drawing, hit tests and the dump share one layout. A handler returns true when it has
 * used up an event and false when the event should go on to whatever comes next.
 */
#include "vmac/MenuBarMenus.h"

#include "vmac/display/Layout.h"

namespace vmac {

using platform::CGEvent;
using platform::CGEventType;

namespace {

// A menu hangs one point below what it drops from.
constexpr double kMenuGap = 1;

bool isMouse(const CGEvent& e) { return e.type != CGEventType::keyDown && e.type != CGEventType::keyUp; }

base::Point below(const base::Rect& anchor) { return {anchor.x(), anchor.maxY() + kMenuGap}; }

// Over no row, or over a disabled one, the menu keeps its highlight unset.
void highlightUnder(SceneMenu& menu, base::Point pointer, base::Size display) {
    auto row = display::menuItemAt(menu, display::layoutMenu(menu, display), pointer);
    if (row && menu.items[*row].enabled) menu.highlighted = row;
}

nlohmann::json frameJson(const base::Rect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

// An image wins over text and text over a symbol; the symbol is also what remains when the item
// has none of the three.
SceneGlyph sceneGlyph(const StatusSlot& slot) {
    SceneGlyph glyph;
    if (slot.image) glyph.image = *slot.image;
    else if (!slot.setup.text.empty()) glyph.text = slot.setup.text;
    else glyph.symbol = slot.setup.symbol;
    return glyph;
}

// Keeps the window server's order. Row numbers of the drop-down are used as indexes into this
// list, so it must not be sorted or filtered further on its own.
std::vector<StatusSlot> MenuBarMenus::hiddenSlots() {
    std::vector<StatusSlot> hidden;
    for (auto& s : neighbours_.windows.statusSlots())
        if (s.inOverflow) hidden.push_back(s);
    return hidden;
}

// The flag is not cleared when the button goes away, so it counts only while there is a button to
// hang from.
bool MenuBarMenus::overflowOpen() { return overflowOpen_ && neighbours_.windows.overflowButtonRect(); }

bool MenuBarMenus::overflowButtonHighlighted() {
    if (overflowOpen()) return true;
    auto open = neighbours_.windows.openItemMenu();
    auto button = neighbours_.windows.overflowButtonRect();
    // choose() opens the item's menu with the button's rectangle as its anchor, so an equal anchor
    // tells a menu chosen in the drop-down from one opened at a drawn item.
    return open && button && open->anchor == *button;
}

// Makes exactly one row per hidden slot, in the same order, which overflowRows() and
// handleMouseAbove() rely on. The highlight is left to scene().
std::optional<SceneMenu> MenuBarMenus::overflowScene(const std::vector<StatusSlot>& hidden, base::Rect button) {
    SceneMenu menu;
    menu.origin = below(button);
    for (const auto& slot : hidden) {
        SceneMenuItem row;
        auto owner = neighbours_.processes.process(slot.pid);
        // The first name that is not empty is used; the title stays empty when the owner is
        // unknown too.
        row.title = !slot.setup.description.empty() ? slot.setup.description
                    : !slot.setup.title.empty()     ? slot.setup.title
                    : owner                         ? owner->name
                                                    : std::string();
        row.icon = sceneGlyph(slot);
        menu.items.push_back(std::move(row));
    }
    return menu;
}

std::optional<SceneMenu> MenuBarMenus::scene() {
    const auto& d = neighbours_.scenario.display;
    std::optional<SceneMenu> menu;
    // The drop-down comes first: while it is open, an item menu is not looked at.
    if (auto button = neighbours_.windows.overflowButtonRect(); button && overflowOpen_) {
        menu = overflowScene(hiddenSlots(), *button);
    } else if (auto open = neighbours_.windows.openItemMenu()) {
        menu = SceneMenu{};
        menu->origin = below(open->anchor);
        for (const auto& entry : open->entries) {
            SceneMenuItem row;
            row.title = entry;
            row.isSeparator = entry == "-" || entry.empty();
            menu->items.push_back(row);
        }
    }
    if (menu) highlightUnder(*menu, neighbours_.events.pointer(), {d.width, d.height});
    return menu;
}

std::vector<MenuBarMenus::OverflowRow> MenuBarMenus::overflowRows() {
    std::vector<OverflowRow> rows;
    auto button = neighbours_.windows.overflowButtonRect();
    if (!button || !overflowOpen_) return rows;
    auto hidden = hiddenSlots();
    auto menu = overflowScene(hidden, *button);
    const auto& d = neighbours_.scenario.display;
    auto layout = display::layoutMenu(*menu, {d.width, d.height});
    // Both bounds are checked, so a layout with fewer rows than hidden items yields only the rows
    // it placed.
    for (std::size_t i = 0; i < hidden.size() && i < layout.rows.size(); ++i) {
        auto owner = neighbours_.processes.process(hidden[i].pid);
        rows.push_back({hidden[i].id, owner ? owner->name : std::string(), menu->items[i].title, layout.rows[i]});
    }
    return rows;
}

// The drop-down closes before anything else happens. A guest's item is offered to the window
// layers until one accepts the click, and no system menu opens for it even if none does; any other
// item gets its menu below the button.
void MenuBarMenus::choose(const StatusSlot& slot, base::Rect button) {
    overflowOpen_ = false;
    auto owner = neighbours_.processes.process(slot.pid);
    if (owner && owner->isGuest) {
        for (auto* layer : neighbours_.windows.windowLayers())
            if (layer->clickStatusItem(slot.id)) return;
        return;
    }
    neighbours_.windows.openMenuFor(slot.id, button);
}

bool MenuBarMenus::handleMouseAbove(const CGEvent& e) {
    if (!isMouse(e)) return false;
    auto menu = scene();
    if (!menu) return false;
    const auto& d = neighbours_.scenario.display;
    auto layout = display::layoutMenu(*menu, {d.width, d.height});
    // Everything the mouse does inside the frame is used up, so windows beneath see none of it.
    // Only a release chooses, which lets a press dragged onto a row work like a click.
    if (layout.frame.contains(e.location)) {
        if (isMouseRelease(e)) {
            auto row = display::menuItemAt(*menu, layout, e.location);
            if (row && overflowOpen()) {
                auto hidden = hiddenSlots();
                // The hidden items are fetched anew after the layout was made, so the row number
                // is checked against the new list.
                if (*row < hidden.size()) choose(hidden[*row], *neighbours_.windows.overflowButtonRect());
            } else if (row) {
                // The application runs the chosen entry; the menu closes.
                neighbours_.windows.closeItemMenu();
            }
        }
        return true;
    }
    // Moves and releases outside the menu neither close it nor stop here.
    if (!isMousePress(e)) return false;
    if (overflowOpen()) {
        overflowOpen_ = false;
        // A press on "»" itself only closes its drop-down.
        auto button = neighbours_.windows.overflowButtonRect();
        // Used up here, the press never reaches handleMenuBarClick(), so buttonPressed_ stays
        // false and the release does not open the drop-down again.
        return button && button->contains(e.location);
    }
    // A press on the item whose menu is open is left to the item's own click, which closes it.
    auto open = neighbours_.windows.openItemMenu();
    auto slot = neighbours_.windows.drawnSlotAt(e.location);
    if (open && !(slot && slot->id == open->slot)) neighbours_.windows.closeItemMenu();
    return false;
}

// A click is a press and a release that both land on the button. If the button disappears in
// between, the pending press is forgotten.
bool MenuBarMenus::handleMenuBarClick(const CGEvent& e) {
    auto button = neighbours_.windows.overflowButtonRect();
    if (!button) {
        buttonPressed_ = false;
        return false;
    }
    if (isMousePress(e) && button->contains(e.location)) {
        buttonPressed_ = true;
        return true;
    }
    if (isMouseRelease(e) && buttonPressed_) {
        buttonPressed_ = false;
        // A release elsewhere cancels the click but is still used up, since its press was.
        if (button->contains(e.location)) {
            // An item menu still open would otherwise reappear once the drop-down closed, because
            // scene() falls back to it.
            neighbours_.windows.closeItemMenu();
            overflowOpen_ = true;
        }
        return true;
    }
    return false;
}

// One Escape closes one menu, and the key goes on when none is open.
bool MenuBarMenus::handleKey(const CGEvent& e) {
    if (e.type != CGEventType::keyDown || e.keyCode != platform::kVK_Escape) return false;
    if (overflowOpen()) {
        overflowOpen_ = false;
        return true;
    }
    if (neighbours_.windows.openItemMenu()) {
        neighbours_.windows.closeItemMenu();
        return true;
    }
    return false;
}

nlohmann::json MenuBarMenus::dump() {
    auto button = neighbours_.windows.overflowButtonRect();
    if (!button) return {{"system-overflow", nullptr}};
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : overflowRows())
        rows.push_back({{"app", row.app}, {"item", row.title}, {"frame", frameJson(row.frame)}});
    return {{"system-overflow", {{"button", frameJson(*button)}, {"open", overflowOpen()}, {"rows", rows}}}};
}

// Rows can be found only while the drop-down is open; of several rows with the same title, the
// first is taken.
std::optional<base::Point> MenuBarMenus::pressTarget(const std::string& text) {
    if (text == "\u00BB") {
        if (auto button = neighbours_.windows.overflowButtonRect()) return button->center();
        return std::nullopt;
    }
    for (const auto& row : overflowRows())
        if (row.title == text) return row.frame.center();
    return std::nullopt;
}

}  // namespace vmac
