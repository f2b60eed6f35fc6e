// The program's two separators in the menu bar, left of its icon: the hidden-section separator
// (a thin chevron) and, further left, the always-hidden one. Collapsed, the hidden-section
// separator is longer than the display is wide, so the items left of it lie past the left end
// of the space the system draws in and are not drawn; revealed, it is as long as its chevron
// and the hidden items are drawn again until one of the hide conditions comes. The
// always-hidden separator stays long: what is left of it shows only in the picker. Main thread.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "arrange/MenuBarSections.h"
#include "platform/AppKit.h"
#include "platform/System.h"
#include "runtime/Observable.h"
#include "runtime/RunLoop.h"
#include "settings/SettingsStore.h"

namespace kestrune {

// The separators' autosave names: the system remembers their places under them.
inline constexpr const char* kHiddenSeparatorAutosaveName = "Kestrune.hidden";
inline constexpr const char* kAlwaysHiddenSeparatorAutosaveName = "Kestrune.alwaysHidden";
// What assistive technology (and a script's `press`) calls them.
inline constexpr const char* kHiddenSeparatorLabel = "Kestrune Hidden Section";
inline constexpr const char* kAlwaysHiddenSeparatorLabel = "Kestrune Always Hidden Section";

class SectionSeparators {
public:
    // `system` (the process's) and `store` outlive the separators.
    SectionSeparators(platform::System& system, SettingsStore& store);
    ~SectionSeparators();
    SectionSeparators(const SectionSeparators&) = delete;
    SectionSeparators& operator=(const SectionSeparators&) = delete;

    // Whether the hidden section is drawn now.
    runtime::Observable<bool> revealed{false};

    // Shows the hidden section. Where none of its items would be drawn (behind the notch),
    // it stays collapsed and `revealWouldShowNothing` is called instead.
    void reveal();
    // Collapses it again.
    void hide();
    void toggle();
    // While the order editor shows or drags, every section is drawn where there is room (both
    // separators as long as their chevrons), so that its rows are the real items and a drag can
    // cross the separators; afterwards the sections are as they were.
    void setArranging(bool arranging);
    bool isArranging() const { return arranging_; }
    // Called instead of revealing when revealing would draw none of the hidden items.
    std::function<void()> revealWouldShowNothing;

    // The separators' windows (window-server coordinates), none while not placed.
    SeparatorFrames frames();
    // Window numbers of the separators' windows, 0 when not placed.
    std::uint32_t hiddenWindow();
    std::uint32_t alwaysHiddenWindow();

    // A collapsed separator is this long; a revealed one is as long as its chevron.
    static constexpr double kCollapsedLength = 10000;
    static constexpr double kRevealedLength = 16;

private:
    std::shared_ptr<platform::StatusItem> makeSeparator(const char* autosaveName, const base::Image& image,
                                                        const char* label);
    // While revealed: hides when the pointer has left the menu bar, or when a menu opened
    // meanwhile (an item's, from the revealed section) has closed.
    void watch();
    void stopWatching();
    // With reveal on hover: looks at the pointer a few times a second while collapsed.
    void followHover();
    void lookAtPointer();
    // Status windows of other applications in the hidden section, with whether each is drawn.
    std::vector<bool> hiddenItemsDrawn();
    bool pointerInMenuBar(bool emptyPartOnly);
    bool otherMenuIsOpen();

    platform::System& system_;
    SettingsStore& store_;
    std::shared_ptr<platform::StatusItem> hidden_;
    std::shared_ptr<platform::StatusItem> alwaysHidden_;
    std::optional<runtime::Timer> hideTimer_;
    std::optional<runtime::Timer> watchTimer_;
    std::optional<runtime::Timer> hoverTimer_;
    std::optional<base::Point> restingAt_;  // where the pointer rests on an empty part
    double restedFor_ = 0;                 // seconds
    void applyLengths();
    bool menuSeen_ = false;
    bool arranging_ = false;
    runtime::Subscription settingsChanges_;
    // Closures handed to the kit and the loop hold this weakly through it.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace kestrune
