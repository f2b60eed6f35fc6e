/*
 * Shows rows as a pop-up menu with nested submenus, each level a panel with its own hosted view,
 * and reports the id of the row chosen. show() opens the outermost level; pointer and keys then
 * change open_levels_, whose last entry is the innermost level, the one that keys act on. A
 * changed highlight reaches the screen through refresh(). A choice, Escape and an outside click
 * all end in finish(), which hides the levels and runs the callbacks. runPlatformMenu() wraps this
 * in a nested run of the main loop.
 */
#include "desktop/PopupMenu.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "base/Unicode.h"
#include "platform/Events.h"
#include "runtime/Runtime.h"
#include "ui/HostingView.h"
#include "ui/Symbols.h"

namespace desktop {

namespace {

constexpr double kRowHeight = 22;
constexpr double kMinimumWidth = 160;
constexpr double kMarkWidth = 18;
constexpr double kIconSize = 16;
constexpr double kEdge = 4;  // the menu's inner margin
constexpr double kScreenMargin = 4;

// Virtual key codes.
constexpr std::uint16_t kKeyReturn = 36, kKeyEnter = 76, kKeyEscape = 53, kKeySpace = 49;
constexpr std::uint16_t kKeyLeft = 123, kKeyRight = 124, kKeyDown = 125, kKeyUp = 126;

ui::FlexFrame rowFrame() {
    ui::FlexFrame f;
    f.minWidth = kMinimumWidth;
    f.maxWidth = ui::infinity;
    f.minHeight = f.maxHeight = kRowHeight;
    f.alignment = ui::Alignment::leading;
    return f;
}

bool choosable(const MenuRow& r) { return !r.separator && r.enabled; }

// The label with its mnemonic letter underlined.
ui::View labelView(const MenuRow& row, ui::Color colour) {
    using namespace ui;
    if (row.mnemonicIndex < 0 || row.mnemonicIndex >= int(row.label.size()))
        return Text(row.label).foregroundStyle(colour).lineLimit(1);
    // The index counts bytes, so the letter's UTF-8 continuation bytes (10xxxxxx) are gathered to
    // keep it whole: for "é", C3 A9, len becomes 2. "Exit" with index 1 is drawn as "E", an
    // underlined "x" and "it".
    std::size_t at = std::size_t(row.mnemonicIndex);
    std::size_t len = 1;
    while (at + len < row.label.size() && (static_cast<unsigned char>(row.label[at + len]) & 0xC0) == 0x80) ++len;
    std::vector<View> parts;
    if (at > 0) parts.push_back(Text(row.label.substr(0, at)));
    parts.push_back(Text(row.label.substr(at, len))
                        .overlay(Rectangle().fill(colour).frame(std::nullopt, 1), Alignment::bottom));
    if (at + len < row.label.size()) parts.push_back(Text(row.label.substr(at + len)));
    return HStack(Alignment::center, 0, parts).foregroundStyle(colour).fixedSize();
}

// A key pressed with Ctrl, Alt or Super as a row shows its shortcut ("Ctrl+Shift+X"); nothing
// for a key without them, which is a mnemonic letter.
std::optional<std::string> chordText(std::uint64_t flags, const std::string& characters) {
    constexpr std::uint64_t kChordFlags = platform::NSEventModifierFlagControl | platform::NSEventModifierFlagOption |
                                          platform::NSEventModifierFlagCommand;
    if (!(flags & kChordFlags)) return std::nullopt;
    // The order of the prefixes matters, because key() compares the result with a row's shortcut
    // as plain text: "Ctrl+Alt+C" would not match a row that spells it "Alt+Ctrl+C".
    std::string text;
    if (flags & platform::NSEventModifierFlagControl) text += "Ctrl+";
    if (flags & platform::NSEventModifierFlagOption) text += "Alt+";
    if (flags & platform::NSEventModifierFlagShift) text += "Shift+";
    if (flags & platform::NSEventModifierFlagCommand) text += "Super+";
    for (char c : characters) text += char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The lower-cased mnemonic letter of a row, if it has one.
std::optional<char32_t> mnemonicOf(const MenuRow& row) {
    if (row.mnemonicIndex < 0 || row.mnemonicIndex >= int(row.label.size())) return std::nullopt;
    auto points = base::codePoints(row.label.substr(std::size_t(row.mnemonicIndex)));
    if (points.empty()) return std::nullopt;
    char32_t c = points.front();
    // Only ASCII is folded, here and in key(), so a mnemonic outside ASCII matches only the exact
    // character typed.
    if (c < 128) c = char32_t(std::tolower(int(c)));
    return c;
}

}  // namespace

// One level of the menu, shared by the input methods, which set highlighted, and the view builder,
// which reads it at the next rebuild. An empty highlighted means that no row is lit.
struct PopupMenu::Open {
    std::vector<MenuRow> rows;
    std::optional<std::size_t> highlighted;
    std::shared_ptr<ui::HostingView> host;
    std::shared_ptr<platform::Window> window;
};

// ---------------------------------------------------------------------------------------------

std::vector<MenuRow> rowsOf(const platform::Menu& menu) {
    std::vector<MenuRow> rows;
    int index = 0;
    for (const auto& item : menu.items) {
        // The id is the item's place in menu.items, counted before hidden items are skipped, so
        // that itemFor() can index with it: with the second of three items hidden, the rows get
        // ids 0 and 2.
        int id = index++;
        if (item->hidden) continue;
        MenuRow row;
        row.id = id;
        row.separator = item->isSeparator;
        row.label = item->title;
        row.enabled = item->enabled && (item->action || item->submenu);
        row.mark = item->checked ? MenuRow::Mark::check : MenuRow::Mark::none;
        row.on = item->checked;
        if (!item->keyEquivalent.empty()) {
            std::string key = item->keyEquivalent;
            for (auto& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
            row.shortcut = "Ctrl+" + key;
        }
        rows.push_back(row);
    }
    return rows;
}

std::shared_ptr<platform::MenuItem> itemFor(const platform::Menu& menu, int id) {
    if (id < 0 || id >= int(menu.items.size())) return nullptr;
    return menu.items[std::size_t(id)];
}

// ---------------------------------------------------------------------------------------------

PopupMenu::PopupMenu(Kit& kit, Choose choose, std::function<void()> closed)
    : kit_(kit), choose_(std::move(choose)), closed_(std::move(closed)) {}

// Dropping an open menu hides its levels without calling either callback.
PopupMenu::~PopupMenu() {
    for (auto& level : open_levels_) level->window->orderOut();
    if (outside_) kit_.removeMonitor(outside_);
}

std::shared_ptr<PopupMenu> PopupMenu::show(Kit& kit, std::vector<MenuRow> rows, base::Point topLeft, Choose choose,
                                           std::function<void()> closed) {
    // The shared pointer has to exist before openLevel() runs, since that calls weak_from_this().
    // The monitor holds only a weak pointer, so the caller must keep the returned one for the menu
    // to stay open.
    std::shared_ptr<PopupMenu> menu(new PopupMenu(kit, std::move(choose), std::move(closed)));
    std::weak_ptr<PopupMenu> weak = menu;
    menu->outside_ = kit.addGlobalMonitor(platform::NSEventMaskLeftMouseDown | platform::NSEventMaskRightMouseDown |
                                              platform::NSEventMaskOtherMouseDown,
                                          [weak](const platform::NSEvent&) {
                                              if (auto self = weak.lock()) self->close();
                                          });
    menu->openLevel(std::move(rows), topLeft, std::nullopt);
    return menu;
}

void PopupMenu::runPlatformMenu(Kit& kit, std::shared_ptr<platform::Menu> menu, base::Point topRight) {
    // The hook may change the items, so it runs before rowsOf() takes their positions as ids.
    if (menu->menuNeedsUpdate) menu->menuNeedsUpdate(*menu);
    std::optional<int> chosen;
    bool closed = false;
    auto rows = rowsOf(*menu);
    // The callbacks write to locals of this function. finish() sets closed and then chosen within
    // one call, so both are settled when the loop below looks at closed.
    auto popup = show(kit, rows, topRight, [&chosen](int id) { chosen = id; }, [&closed] { closed = true; });
    // The menu is placed by its right edge under the item.
    if (!popup->open_levels_.empty()) {
        auto& w = popup->open_levels_.front()->window;
        auto f = w->frame();
        popup->open_levels_.front()->window->setFrame({std::max(0.0, topRight.x - f.width()), f.y(), f.width(), f.height()}, true);
    }
    kit.closeOpenMenu = [weak = std::weak_ptr<PopupMenu>(popup)] {
        if (auto p = weak.lock()) p->close();
    };
    runtime::mainLoop().runUntil([&] { return closed || kit.terminated() || runtime::mainLoop().isStopped(); });
    kit.closeOpenMenu = nullptr;
    // The menu is released before the chosen action runs. When termination ends the loop with the
    // menu still open, this is what hides it, and no action follows.
    popup.reset();
    if (chosen)
        if (auto item = itemFor(*menu, *chosen); item && item->action) item->action();
}

void PopupMenu::openLevel(std::vector<MenuRow> rows, base::Point topLeft, std::optional<base::Rect> besideRow) {
    auto open = std::make_unique<Open>();
    open->rows = std::move(rows);
    std::size_t level = open_levels_.size();
    std::weak_ptr<PopupMenu> weak = weak_from_this();
    // The builder runs again at each rebuild and reads the level through this pointer, which stays
    // the same when open_levels_ grows because the Open is on the heap.
    Open* raw = open.get();
    open->host = std::make_shared<ui::HostingView>([weak, raw, level] {
        using namespace ui;
        std::vector<View> column;
        for (std::size_t i = 0; i < raw->rows.size(); ++i) {
            const MenuRow& row = raw->rows[i];
            if (row.separator) {
                column.push_back(Divider().padding(Edge::vertical, 4).padding(Edge::horizontal, 6));
                continue;
            }
            // hover() records a disabled row as highlighted too, so the enabled test is what keeps
            // it from lighting up.
            bool lit = raw->highlighted == i && row.enabled;
            Color text = !row.enabled ? Color::tertiary() : lit ? Color::white() : Color::primary();
            // Every row keeps the mark's column, so labels line up whether or not a row is checked.
            View mark = Rectangle().fill(Color::clear());
            if (row.mark == MenuRow::Mark::check && row.on)
                mark = Image::system("checkmark").resizable().aspectFit().frame(11, 11).foregroundStyle(text);
            else if (row.mark == MenuRow::Mark::radio && row.on)
                mark = Circle().fill(text).frame(7, 7);
            std::vector<View> parts = {mark.frame(kMarkWidth, kRowHeight)};
            if (!row.icon.isEmpty())
                parts.push_back(Image(row.icon).resizable().aspectFit().frame(kIconSize, kIconSize).opacity(row.enabled ? 1 : 0.4));
            parts.push_back(labelView(row, text));
            parts.push_back(Spacer(16));
            if (!row.children.empty())
                parts.push_back(Image::system("chevron.right").resizable().aspectFit().frame(8, 10).foregroundStyle(text));
            else if (!row.shortcut.empty())
                parts.push_back(Text(row.shortcut).foregroundStyle(lit ? Color::white() : Color::secondary()));
            auto view = HStack(Alignment::center, 4, parts)
                            .padding(Edge::trailing, 10)
                            .frame(rowFrame())
                            .background(RoundedRectangle(4).fill(lit ? Color::accent() : Color::clear()))
                            .contentShape(Rectangle())
                            .onHover([weak, level, i](bool inside) {
                                if (auto self = weak.lock()) self->hover(level, inside ? std::optional<std::size_t>(i) : std::nullopt);
                            })
                            .onTapGesture([weak, level, i] {
                                if (auto self = weak.lock()) self->activateRow(level, i);
                            })
                            .id("row-" + std::to_string(i));
            column.push_back(view);
        }
        return VStack(Alignment::leading, 0, column).padding(kEdge).fixedSize();
    });
    // Each level's host gets this handler, but key() acts on the innermost level whichever window
    // received the event.
    open->host->keyCommand = [weak](const platform::ViewKeyEvent& e) {
        auto self = weak.lock();
        return self && self->key(e.keyCode, e.characters, e.modifierFlags);
    };
    // The frame is a placeholder: the fitting size is asked for only once the content view is set
    // and the host updated, and the window is shown after it has its final frame.
    open->window = kit_.makeWindow({0, 0, 10, 10}, platform::NSWindowStyleMaskNonactivatingPanel, /*isPanel=*/true);
    platform::VisualEffect effect;
    effect.borderWidth = 1;
    effect.cornerRadius = 6;
    open->window->setContentView(open->host, effect);
    open->host->update();
    base::Size size = open->host->fittingSize();
    size.width = std::max(size.width, kMinimumWidth);

    // On the screen the point is on, within its visible frame; a submenu goes to the left of
    // its row when the right has no room.
    auto screens = kit_.screens();
    // The huge rectangle marks that no screen was found; the first screen then stands in, if there
    // is one.
    base::Rect visible{0, 0, 1e6, 1e6};
    for (const auto& s : screens)
        if (s.frame.contains(topLeft)) visible = s.visibleFrame;
    if (visible.width() == 1e6 && !screens.empty()) visible = screens.front().visibleFrame;
    // top is the upper edge, since y grows upward. With a visible frame of 1920 by 1080 at the
    // origin, a 200 by 300 outermost menu asked for at (1800, 200) overruns the right limit of
    // 1916 and the lower limit of 4, and moves to x = 1716, top = 304.
    double x = topLeft.x, top = topLeft.y;
    if (x + size.width > visible.maxX() - kScreenMargin)
        x = besideRow ? besideRow->minX() - size.width : visible.maxX() - kScreenMargin - size.width;
    x = std::max(x, visible.minX() + kScreenMargin);
    if (top - size.height < visible.minY() + kScreenMargin) top = visible.minY() + kScreenMargin + size.height;
    // Applied last, so a menu taller than the screen keeps its first rows in view and runs off the
    // bottom.
    top = std::min(top, visible.maxY());
    open->window->setFrame({x, top - size.height, size.width, size.height}, true);
    open->window->orderFrontRegardless();
    // The keyboard goes to the outermost level, which hands keys to the innermost.
    if (level == 0) open->window->makeKeyWindow();
    open_levels_.push_back(std::move(open));
}

// Closes from the innermost level outward and keeps levels 0 to level: with three open, level 0
// closes two. References into the closed levels are dead afterwards.
void PopupMenu::closeLevelsAbove(std::size_t level) {
    while (open_levels_.size() > level + 1) {
        open_levels_.back()->window->orderOut();
        open_levels_.pop_back();
    }
}

std::vector<PopupMenu::Level> PopupMenu::levels() const {
    std::vector<Level> out;
    for (const auto& l : open_levels_) out.push_back({l->rows, l->highlighted});
    return out;
}

void PopupMenu::refresh(std::size_t level) {
    if (level < open_levels_.size()) open_levels_[level]->host->setNeedsRebuild();
}

// Moves the highlight with the pointer and keeps the deeper levels in step: entering another row
// closes the submenu opened from the old one, then opens the new row's own if it has one.
void PopupMenu::hover(std::size_t level, std::optional<std::size_t> row) {
    if (!open_ || level >= open_levels_.size()) return;
    auto& open = *open_levels_[level];
    if (!row) {
        // Leaving a row for its open submenu keeps it lit.
        if (open_levels_.size() > level + 1) return;
        open.highlighted.reset();
        refresh(level);
        return;
    }
    // Without this return, coming back from a submenu to its parent row would close the submenu
    // and open it again.
    if (open.highlighted == row) return;
    open.highlighted = row;
    refresh(level);
    closeLevelsAbove(level);
    const MenuRow& r = open.rows[*row];
    if (!r.children.empty() && r.enabled) activateRow(level, *row);
}

// A row without children ends the menu with its id; one with children replaces the deeper levels
// with its submenu. The callbacks run by finish() may release the menu, so no member may be
// touched after that call.
void PopupMenu::activateRow(std::size_t level, std::size_t index) {
    if (!open_ || level >= open_levels_.size()) return;
    auto& open = *open_levels_[level];
    if (index >= open.rows.size()) return;
    const MenuRow& row = open.rows[index];
    if (!choosable(row)) return;
    if (row.children.empty()) {
        finish(row.id);
        return;
    }
    closeLevelsAbove(level);
    open.highlighted = index;
    refresh(level);
    // Beside the row: its top at the row's top, less the menu's margin.
    auto frame = open.window->frame();
    double rowTop = kEdge;
    // The 9 must agree with the separator built in openLevel(): padding of 4 above and below, and
    // 1 for the line. For the row after a plain row and a separator, rowTop is 4 + 22 + 9 = 35. In
    // a window whose top is 500 that row spans 443 to 465, and a submenu with its top at 469 has
    // its first row, 4 lower, level with it.
    for (std::size_t i = 0; i < index; ++i) rowTop += open.rows[i].separator ? 9 : kRowHeight;
    base::Rect rowRect{frame.x(), frame.maxY() - rowTop - kRowHeight, frame.width(), kRowHeight};
    openLevel(row.children, {frame.maxX() - 2, rowRect.maxY() + kEdge}, rowRect);
}

// Steps to the next choosable row, wrapping at the ends, and leaves the highlight alone if there
// is none. With no row lit it starts just outside the list: for n = 3, step 1 goes from -1 to 0
// and step -1 from 3 to 2. Adding n keeps the remainder from being negative.
void PopupMenu::moveHighlight(int step) {
    auto& open = *open_levels_.back();
    if (open.rows.empty()) return;
    int n = int(open.rows.size());
    int at = open.highlighted ? int(*open.highlighted) : (step > 0 ? -1 : n);
    for (int k = 0; k < n; ++k) {
        at = (at + step + n) % n;
        if (choosable(open.rows[std::size_t(at)])) {
            open.highlighted = std::size_t(at);
            refresh(open_levels_.size() - 1);
            return;
        }
    }
}

bool PopupMenu::key(std::uint16_t keyCode, const std::string& characters, std::uint64_t modifierFlags) {
    if (!open_ || open_levels_.empty()) return false;
    std::size_t top = open_levels_.size() - 1;
    auto& open = *open_levels_.back();
    switch (keyCode) {
        case kKeyDown: moveHighlight(1); return true;
        case kKeyUp: moveHighlight(-1); return true;
        case kKeyRight:
            if (open.highlighted && !open.rows[*open.highlighted].children.empty()) {
                activateRow(top, *open.highlighted);
                // activateRow() has pushed the submenu by now, so this lights the submenu's first
                // choosable row instead of moving in the parent.
                moveHighlight(1);
            }
            return true;
        case kKeyLeft:
            // With two levels open top is 1, and closing above 0 removes just the innermost. The
            // test also keeps the unsigned top - 1 from wrapping at the outermost level.
            if (top > 0) closeLevelsAbove(top - 1);
            return true;
        case kKeyEscape:
            if (top > 0) closeLevelsAbove(top - 1);
            else close();
            return true;
        case kKeyReturn:
        case kKeyEnter:
        case kKeySpace:
            if (open.highlighted) {
                bool sub = !open.rows[*open.highlighted].children.empty();
                activateRow(top, *open.highlighted);
                if (sub) moveHighlight(1);
            }
            return true;
        default: break;
    }
    auto typed = base::codePoints(characters);
    // Text of no or several characters can be neither shortcut nor mnemonic, so the key is
    // reported as not taken.
    if (typed.size() != 1) return false;
    if (auto chord = chordText(modifierFlags, characters)) {
        for (std::size_t i = 0; i < open.rows.size(); ++i)
            if (choosable(open.rows[i]) && open.rows[i].children.empty() && open.rows[i].shortcut == *chord) {
                activateRow(top, i);
                return true;
            }
        // Alt with a letter is still its mnemonic, as in the desktops' own menus.
        if (modifierFlags & (platform::NSEventModifierFlagControl | platform::NSEventModifierFlagCommand)) return true;
    }
    char32_t c = typed.front() < 128 ? char32_t(std::tolower(int(typed.front()))) : typed.front();
    // When rows share a letter, the first choosable one wins.
    for (std::size_t i = 0; i < open.rows.size(); ++i)
        if (choosable(open.rows[i]) && mnemonicOf(open.rows[i]) == c) {
            bool sub = !open.rows[i].children.empty();
            activateRow(top, i);
            if (sub) moveHighlight(1);
            return true;
        }
    return true;  // a menu takes every key while it is open
}

// Clearing open_ first makes a second call do nothing, such as an outside click that arrives after
// a choice, so the callbacks run at most once.
void PopupMenu::finish(std::optional<int> chosen) {
    if (!open_) return;
    open_ = false;
    for (auto& level : open_levels_) level->window->orderOut();
    if (outside_) {
        kit_.removeMonitor(outside_);
        outside_.reset();
    }
    // These are copies because closed may drop the last reference to the menu, and its members
    // with it. closed goes first, so the owner knows the menu has ended before choose acts on the
    // row.
    auto choose = choose_;
    auto closed = closed_;
    if (closed) closed();
    if (chosen && choose) choose(*chosen);
}

void PopupMenu::close() { finish(std::nullopt); }

}  // namespace desktop
