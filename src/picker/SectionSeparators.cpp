/*
 * Shows and hides menu bar items by switching the lengths of two status items, the separators. A
 * click or a resting pointer leads to `reveal()`, which tries the revealed length, looks at which
 * hidden items the window server then draws, and either keeps it or goes back and reports that
 * nothing would show. Once revealed, the timers of `watch()` lead to `hide()`, which collapses the
 * section and takes up hover watching again if the settings want it. Timers, button actions and
 * the settings subscription hold a weak `lifetime_` token and check it before they touch the
 * object.
 */
#include "picker/SectionSeparators.h"

#include <algorithm>

#include "arrange/MenuBarIcon.h"
#include "base/Value.h"
#include "platform/System.h"
#include "runtime/Runtime.h"

namespace kestrune {

namespace {

constexpr const char* kCollapsedTip = "Click to show the hidden menu bar items";
constexpr const char* kRevealedTip = "Click to hide them again";
constexpr const char* kAlwaysHiddenTip = "Items left of here are shown only in Kestrune's picker";
constexpr int kStatusItemLayer = 25;
constexpr int kPopUpMenuLayer = 101;
constexpr double kWatchInterval = 0.25;  // seconds, while revealed
constexpr double kHoverInterval = 0.1;   // seconds, while collapsed with reveal on hover
// With a look every 0.1 seconds this is four looks without movement after the one that first saw
// the pointer there.
constexpr double kHoverRest = 0.4;       // seconds of rest that reveal

// Gives nothing when the bounds or one of the four numbers is missing; callers then skip the
// window.
std::optional<base::Rect> windowBounds(const base::Dict& window) {
    auto it = window.find(platform::kCGWindowBounds);
    if (it == window.end() || !it->second.asDict()) return std::nullopt;
    const base::Dict& b = *it->second.asDict();
    auto x = base::numberValue(b, "X"), y = base::numberValue(b, "Y");
    auto w = base::numberValue(b, "Width"), h = base::numberValue(b, "Height");
    if (!x || !y || !w || !h) return std::nullopt;
    return base::Rect(*x, *y, *w, *h);
}

// The menu bar's height on the first screen, and the pointer in window-server coordinates.
struct MenuBarGeometry {
    double height = 0;
    double width = 0;
    base::Point pointer;
    std::optional<base::Rect> notchRight;  // kit coordinates: the strip right of the camera
};

std::optional<MenuBarGeometry> menuBarGeometry(platform::System& system) {
    auto screens = system.screens().screens();
    if (screens.empty()) return std::nullopt;
    const auto& screen = screens.front();
    MenuBarGeometry g;
    // The strip the screen keeps free at its top: a frame ending at 900 with a visible frame
    // ending at 876 gives 24. When nothing is kept free the height is 0, and `pointerInMenuBar`
    // finds no pointer inside.
    g.height = screen.frame.maxY() - screen.visibleFrame.maxY();
    g.width = screen.frame.width();
    auto p = system.events().mouseLocation();
    // Kit coordinates grow upwards and window-server ones downwards, so y is flipped: 890 on a
    // screen whose top is at 900 becomes 10. The x axis is the same in both, which lets
    // `notchRight` be compared with the pointer's x unconverted.
    g.pointer = {p.x, screen.frame.maxY() - p.y};
    g.notchRight = screen.auxiliaryTopRightArea;
    return g;
}

}  // namespace

SectionSeparators::SectionSeparators(platform::System& system, SettingsStore& store) : system_(system), store_(store) {
    // Made in this order, a first time without remembered places: each new item stands left of
    // the others, so both sections start empty, the always-hidden separator leftmost.
    hidden_ = makeSeparator(kHiddenSeparatorAutosaveName, MenuBarIcon::separator(), kHiddenSeparatorLabel);
    alwaysHidden_ = makeSeparator(kAlwaysHiddenSeparatorAutosaveName, MenuBarIcon::alwaysHiddenSeparator(),
                                  kAlwaysHiddenSeparatorLabel);
    // Replaces the tooltip that `makeSeparator` gives both items.
    if (auto* button = alwaysHidden_->button()) button->setToolTip(kAlwaysHiddenTip);
    std::weak_ptr<int> weak = lifetime_;
    settingsChanges_ = store_.settings.stream().sink([this, weak](const Settings&) {
        if (!weak.lock()) return;
        // After the change: the stream tells before it.
        runtime::mainLoop().post([this, weak] {
            // The token is checked again because the object may have gone between the post and
            // this turn of the loop.
            if (weak.lock()) followHover();
        });
    });
    followHover();
}

SectionSeparators::~SectionSeparators() {
    stopWatching();
    if (hoverTimer_) hoverTimer_->invalidate();
}

// Makes a separator at its collapsed length. Both separators get the same action, so a click on
// either one toggles the hidden section; neither click opens the always-hidden one.
std::shared_ptr<platform::StatusItem> SectionSeparators::makeSeparator(const char* autosaveName,
                                                                       const base::Image& image, const char* label) {
    auto& app = system_.application();
    auto item = app.statusBar().statusItem(kCollapsedLength);
    item->setAutosaveName(autosaveName);
    std::weak_ptr<int> weak = lifetime_;
    if (auto* button = item->button()) {
        button->setImage(image);
        button->setImageTrailing(true);
        button->setAccessibilityLabel(label);
        button->setToolTip(kCollapsedTip);
        button->setAction([this, weak] {
            if (weak.lock()) toggle();
        });
        button->sendActionOn(platform::NSEventMaskLeftMouseUp);
    }
    return item;
}

void SectionSeparators::toggle() {
    if (revealed.get()) hide();
    else reveal();
}

// Derives both lengths from `revealed` and `arranging_`, so callers must update those first. The
// always-hidden separator gets its revealed length only while arranging.
void SectionSeparators::applyLengths() {
    hidden_->setLength(revealed.get() || arranging_ ? kRevealedLength : kCollapsedLength);
    alwaysHidden_->setLength(arranging_ ? kRevealedLength : kCollapsedLength);
}

void SectionSeparators::setArranging(bool arranging) {
    if (arranging == arranging_) return;
    arranging_ = arranging;
    applyLengths();
}

void SectionSeparators::reveal() {
    if (revealed.get()) return;
    // The length is tried before `revealed` is set, because whether the items are drawn can only
    // be seen with the section open. Observers of `revealed` thus hear nothing of an attempt that
    // fails.
    hidden_->setLength(kRevealedLength);
    // Empty when the section holds no items or the window list could not be read. Neither shows
    // that the reveal is useless, so it goes ahead; it is dropped only when there are items and
    // none of them is drawn.
    auto drawn = hiddenItemsDrawn();
    // Revealed behind the notch, nothing useful would be drawn: the picker lists them instead.
    if (!drawn.empty() && std::none_of(drawn.begin(), drawn.end(), [](bool d) { return d; })) {
        // `revealed` is still false here, so this restores the collapsed length, unless arranging
        // keeps the section open.
        applyLengths();
        if (revealWouldShowNothing) revealWouldShowNothing();
        return;
    }
    if (auto* button = hidden_->button()) button->setToolTip(kRevealedTip);
    revealed = true;
    watch();
}

void SectionSeparators::hide() {
    stopWatching();
    if (!revealed.get()) return;
    // Must come before `applyLengths()` and `followHover()`, which both read it.
    revealed = false;
    applyLengths();
    if (auto* button = hidden_->button()) button->setToolTip(kCollapsedTip);
    followHover();
}

void SectionSeparators::watch() {
    // Drops timers left from an earlier reveal, so that two sets never run side by side.
    stopWatching();
    menuSeen_ = false;
    std::weak_ptr<int> weak = lifetime_;
    int seconds = store_.settings->hideAfterSeconds;
    // This setting leaves out only the timed hide; the watch on the pointer and the menus below
    // starts in either case.
    if (seconds != kHideAfterNever)
        hideTimer_ = runtime::mainLoop().after(runtime::seconds(seconds), [this, weak] {
            if (weak.lock()) hide();
        });
    watchTimer_ = runtime::mainLoop().every(runtime::seconds(kWatchInterval), [this, weak] {
        if (!weak.lock()) return;
        if (otherMenuIsOpen()) {
            menuSeen_ = true;  // the pointer may go down into the menu meanwhile
            return;
        }
        // Once a menu has been open and is closed, the section hides at the next look, even with
        // the pointer still in the menu bar. If no menu was seen, it hides when the pointer leaves
        // the bar.
        if (menuSeen_ || !pointerInMenuBar(false)) hide();
    });
}

// Can be called with no timer running, as `hide()` and the destructor may do.
void SectionSeparators::stopWatching() {
    if (hideTimer_) hideTimer_->invalidate();
    if (watchTimer_) watchTimer_->invalidate();
    hideTimer_.reset();
    watchTimer_.reset();
}

// Brings the hover timer in line with the setting and with `revealed`. It can be called after any
// change to either.
void SectionSeparators::followHover() {
    bool wanted = store_.settings->revealOnHover && !revealed.get();
    if (!wanted) {
        if (hoverTimer_) hoverTimer_->invalidate();
        hoverTimer_.reset();
        return;
    }
    // A timer already running is left alone, so an unrelated settings change does not restart the
    // count of a pointer at rest.
    if (hoverTimer_) return;
    restingAt_.reset();
    restedFor_ = 0;
    std::weak_ptr<int> weak = lifetime_;
    hoverTimer_ = runtime::mainLoop().every(runtime::seconds(kHoverInterval), [this, weak] {
        if (weak.lock()) lookAtPointer();
    });
}

void SectionSeparators::lookAtPointer() {
    auto g = menuBarGeometry(system_);
    if (!g || !pointerInMenuBar(true)) {
        // Leaving the empty part of the bar discards the rest so far; time spent there before does
        // not add up with a later visit.
        restingAt_.reset();
        restedFor_ = 0;
        return;
    }
    // Any movement, however small, starts the count again. A still pointer counts 0, 0.1, 0.2, 0.3
    // and 0.4, and reveals at the fifth look.
    if (restingAt_ && restingAt_->x == g->pointer.x && restingAt_->y == g->pointer.y) restedFor_ += kHoverInterval;
    else {
        restingAt_ = g->pointer;
        restedFor_ = 0;
    }
    // The small tolerance absorbs the rounding of repeated additions of 0.1, which could otherwise
    // cost one more look.
    if (restedFor_ + 1e-9 >= kHoverRest) {
        // Stopped before `reveal()`, since hovering has no use while the section is open; `hide()`
        // starts it again through `followHover()`.
        if (hoverTimer_) hoverTimer_->invalidate();
        hoverTimer_.reset();
        reveal();
        if (!revealed.get()) followHover();  // behind the notch: the picker opened instead
    }
}

// In the menu bar at all; or, for hover, on an empty part of it: not on a drawn item, and
// between the app menus and the items — right of the camera housing, or right of the middle
// of a display without one (where the menus of an application seldom reach).
bool SectionSeparators::pointerInMenuBar(bool emptyPartOnly) {
    auto g = menuBarGeometry(system_);
    if (!g) return false;
    const base::Point p = g->pointer;
    if (p.y < 0 || p.y >= g->height || p.x < 0 || p.x >= g->width) return false;
    if (!emptyPartOnly) return true;
    double start = g->notchRight ? g->notchRight->minX() : g->width / 2;
    if (p.x < start) return false;
    auto windows = system_.windowServer().copyWindowInfo(platform::WindowListOption::onScreenOnly);
    // Without the window list it can't be told whether the spot is empty, so it counts as occupied
    // and hovering does not reveal.
    if (!windows) return false;
    std::uint32_t own[] = {hiddenWindow(), alwaysHiddenWindow()};
    for (const auto& w : *windows) {
        if (base::intValue(w, platform::kCGWindowLayer) != kStatusItemLayer) continue;
        auto bounds = windowBounds(w);
        if (!bounds) continue;
        auto number = base::intValue(w, platform::kCGWindowNumber).value_or(0);
        // A separator's window reaches far left; only its chevron at the right end is in the way.
        if (std::find(std::begin(own), std::end(own), number) != std::end(own))
            bounds = base::Rect(bounds->maxX() - kRevealedLength, bounds->y(), kRevealedLength, bounds->height());
        // The empty part ends at the leftmost item: with items starting at x = 1100, a pointer at
        // 1050 passes, while one at 1300 is refused even in a gap between two items.
        if (bounds->contains(p) || p.x >= bounds->minX()) return false;
    }
    return true;
}

// Takes any window on the pop-up menu layer that another process owns as an open menu; this
// program's own menus do not count. An unreadable window list counts as no menu.
bool SectionSeparators::otherMenuIsOpen() {
    auto windows = system_.windowServer().copyWindowInfo(platform::WindowListOption::onScreenOnly);
    if (!windows) return false;
    pid_t self = system_.processIdentifier();
    for (const auto& w : *windows)
        if (base::intValue(w, platform::kCGWindowLayer) == kPopUpMenuLayer &&
            base::intValue(w, platform::kCGWindowOwnerPID) != self)
            return true;
    return false;
}

std::vector<bool> SectionSeparators::hiddenItemsDrawn() {
    std::vector<bool> out;
    // Read at the time of the call, so `reveal()` gets the sections as they stand after it changed
    // the length.
    auto separators = frames();
    // Asks for all windows, not only those on screen, because the items that are not drawn are
    // what the caller needs to learn about.
    auto windows = system_.windowServer().copyWindowInfo(platform::WindowListOption::all);
    if (!windows) return out;
    pid_t self = system_.processIdentifier();
    for (const auto& w : *windows) {
        if (base::intValue(w, platform::kCGWindowLayer) != kStatusItemLayer) continue;
        if (base::intValue(w, platform::kCGWindowOwnerPID) == self) continue;
        auto bounds = windowBounds(w);
        if (!bounds || sectionOf(*bounds, separators) != MenuBarSection::hidden) continue;
        // A window that does not say whether it is on screen counts as not drawn.
        out.push_back(base::boolValue(w, platform::kCGWindowIsOnscreen).value_or(false));
    }
    return out;
}

// Converts the separators' frames to window-server coordinates, so that they can be compared with
// the bounds of listed windows. A separator without a button or window has no frame.
SeparatorFrames SectionSeparators::frames() {
    auto frameOf = [this](const std::shared_ptr<platform::StatusItem>& item) -> std::optional<base::Rect> {
        auto* button = item->button();
        if (!button || !button->window()) return std::nullopt;
        return platform::cgCoordinates(button->window()->frame(), system_.screens());
    };
    return {frameOf(hidden_), frameOf(alwaysHidden_)};
}

std::uint32_t SectionSeparators::hiddenWindow() {
    // Zero stands for a separator that has no window yet.
    auto* button = hidden_->button();
    return button && button->window() ? button->window()->windowNumber() : 0;
}

std::uint32_t SectionSeparators::alwaysHiddenWindow() {
    auto* button = alwaysHidden_->button();
    return button && button->window() ? button->window()->windowNumber() : 0;
}

}  // namespace kestrune
