/*
 * Turns pointer and key input on one pop-up menu into a highlight, a close or a chosen action. The
 * constructor copies the shown items into two lists with the same indices, one of the real items
 * and one for drawing, and lays them out once. The input methods work on those rows and return a
 * result; a chosen action is handed back, not run.
 */
#include "vmac/appkit/MenuTracker.h"

#include <cctype>

#include "platform/Events.h"

namespace vmac::appkit {

namespace {

constexpr std::uint16_t kVK_UpArrow = 126, kVK_DownArrow = 125, kVK_KeypadEnter = 76;

std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char above
    // 127 can be.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// An item with neither an action nor a submenu counts as disabled, whatever its own flag says.
bool MenuTracker::isEnabled(const platform::MenuItem& item) {
    return !item.isSeparator && item.enabled && (item.action || item.submenu);
}

MenuTracker::MenuTracker(std::shared_ptr<platform::Menu> menu, base::Point origin, base::Size display, double minWidth)
    : menu_(std::move(menu)) {
    scene_.origin = origin;
    scene_.minWidth = minWidth;
    for (const auto& item : menu_->items) {
        if (!item || item->hidden) continue;
        rows_.push_back(item);
        SceneMenuItem row;
        row.title = item->title;
        row.isSeparator = item->isSeparator;
        row.checked = item->checked;
        row.enabled = isEnabled(*item);
        row.keyEquivalent = item->keyEquivalent;
        scene_.items.push_back(row);
    }
    layout_ = display::layoutMenu(scene_, display);
}

MenuTracker::Result MenuTracker::close() {
    open_ = false;
    scene_.highlighted.reset();
    return {true, nullptr};
}

MenuTracker::Result MenuTracker::choose(std::size_t row) {
    std::function<void()> action = rows_[row]->action;
    close();
    return {true, std::move(action)};
}

MenuTracker::Result MenuTracker::mouseMoved(base::Point p) {
    auto row = display::menuItemAt(scene_, layout_, p);
    if (row && scene_.items[*row].enabled) scene_.highlighted = row;
    else scene_.highlighted.reset();
    return {};
}

MenuTracker::Result MenuTracker::mouseDown(base::Point p) {
    if (!layout_.frame.contains(p)) return close();
    return mouseMoved(p);
}

// A release over no enabled item leaves the menu open; with the mouse, only a press outside closes
// it without a choice.
MenuTracker::Result MenuTracker::mouseUp(base::Point p) {
    auto row = display::menuItemAt(scene_, layout_, p);
    if (row && scene_.items[*row].enabled) return choose(*row);
    return {};
}

MenuTracker::Result MenuTracker::keyDown(std::uint16_t keyCode, const std::string& characters, std::uint64_t flags) {
    if (keyCode == platform::kVK_Escape) return close();
    // With Command held, a key is matched against the key equivalents without regard to case and
    // goes no further, so it does not move the highlight.
    if (flags & platform::NSEventModifierFlagCommand) {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (scene_.items[i].enabled && !rows_[i]->keyEquivalent.empty() &&
                lower(rows_[i]->keyEquivalent) == lower(characters))
                return choose(i);
        return {};
    }
    if (keyCode == kVK_DownArrow) moveHighlight(1);
    else if (keyCode == kVK_UpArrow) moveHighlight(-1);
    else if ((keyCode == platform::kVK_Return || keyCode == kVK_KeypadEnter) && scene_.highlighted)
        return choose(*scene_.highlighted);
    return {};
}

std::optional<MenuTracker::Result> MenuTracker::press(const std::string& title) {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (scene_.items[i].enabled && rows_[i]->title == title) return choose(i);
    return std::nullopt;
}

// Steps over separators and disabled rows and stops at either end without wrapping, leaving the
// highlight as it was. With rows A, separator, B and A highlighted, a step of 1 tries row 1, then
// lands on 2. With no highlight, down starts from -1 and up from n, so the first or last row is
// tried first.
void MenuTracker::moveHighlight(int step) {
    int n = static_cast<int>(rows_.size());
    if (n == 0) return;
    int i = scene_.highlighted ? static_cast<int>(*scene_.highlighted) : (step > 0 ? -1 : n);
    for (int tries = 0; tries < n; ++tries) {
        i += step;
        if (i < 0 || i >= n) return;
        if (scene_.items[static_cast<std::size_t>(i)].enabled) {
            scene_.highlighted = static_cast<std::size_t>(i);
            return;
        }
    }
}

}  // namespace vmac::appkit
