// The order editor's model: the real order of the menu bar as last read, the order the user
// wants, and the run that drags the real items into the wanted order (one synthesised
// Command-drag per pass, verified by rereading the layout, with the user's mouse held still).
// One per process, made the first time the settings window opens. Main thread; the scans and
// layout reads run on background tasks.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arrange/ArrangeEntry.h"
#include "arrange/ArrangeError.h"
#include "arrange/MenuBarSections.h"
#include "arrange/MouseGate.h"
#include "arrange/StopKeys.h"
#include "discovery/ItemScanner.h"
#include "discovery/MenuBarItem.h"
#include "discovery/MenuBarPath.h"
#include "overflow/ItemCapturer.h"
#include "platform/AppKit.h"
#include "platform/System.h"
#include "runtime/Observable.h"
#include "runtime/Task.h"

namespace kestrune {

// The title the settings window is found by, to bring it back to the front after a run.
inline constexpr const char* kSettingsWindowTitle = "Kestrune Settings";

class ArrangeModel {
public:
    // The frame of the program's own status item window (window-server coordinates), or none.
    using OwnIconFrame = std::function<std::optional<base::Rect>()>;

    // `system` (the process's) outlives the model; `path` is held by it and its scans.
    ArrangeModel(platform::System& system, OwnIconFrame ownIconFrame, std::shared_ptr<const MenuBarPath> path);
    ~ArrangeModel();
    ArrangeModel(const ArrangeModel&) = delete;
    ArrangeModel& operator=(const ArrangeModel&) = delete;

    // Fires before any observable field changes.
    runtime::ChangeSignal objectWillChange;
    // Left to right: the real order as last read, and the order the user wants.
    runtime::Observable<std::vector<ArrangeEntry>> entries{{}, &objectWillChange};
    runtime::Observable<std::vector<ArrangeEntry>> desired{{}, &objectWillChange};
    runtime::Observable<bool> isBusy{false, &objectWillChange};
    runtime::Observable<std::optional<std::string>> status{std::nullopt, &objectWillChange};
    runtime::Observable<std::optional<std::string>> lastError{std::nullopt, &objectWillChange};
    // The real order before the last run that moved something, left to right; empty when there
    // is nothing to undo. After an Undo it is the order the Undo took back, and the button
    // offers it as Redo.
    runtime::Observable<std::vector<WindowID>> undoOrder{{}, &objectWillChange};
    runtime::Observable<bool> undoIsRedo{false, &objectWillChange};

    // The menu bar path the model reads and drags by.
    const MenuBarPath& path() const { return *path_; }

    OwnIconFrame ownIconFrame;
    // The program's separators, as its status item keeps them; unset, there are no sections.
    struct SectionHooks {
        std::function<SeparatorFrames()> frames;
        // True: every section drawn where there is room, for reading and dragging; false: the
        // sections as the user keeps them.
        std::function<void(bool all)> showAll;
    };
    SectionHooks sections;
    MouseGate mouseGate;
    std::shared_ptr<ItemScanner> scanner;     // shared with the background reads
    std::shared_ptr<ItemCapturer> capturer;  // held by a reading for as long as it captures
    // Every owner a scan of this model matched; never shrinks.
    std::map<WindowID, ItemOwner> owners;

    // Reads the menu bar and replaces both lists; refused while an apply runs. An edit not yet
    // applied is carried onto the order read (as Apply does), so only Revert or an apply that
    // succeeds drops it.
    runtime::Task<> reload();
    // The menu bar's windows left to right.
    runtime::Task<std::vector<ArrangeWin>> currentLayout();
    // The windows that are the program's own.
    std::map<WindowID, ArrangeEntry::Kind> ownWindows(const std::vector<MenuBarItem>& items);

    // The entries of `desired` that never move, and those the user may move, in its order.
    std::vector<ArrangeEntry> pinned() const;
    std::vector<ArrangeEntry> movable() const;
    // What the editor lists, in `desired`'s order: the movable entries with the separators'
    // rows among them.
    std::vector<ArrangeEntry> listed() const;
    // The editor shows (every section drawn while it does) or has gone (the sections as the
    // user keeps them).
    void editorShown(bool shown);
    bool isDirty() const;
    // What Apply would do with the pending edit, worked out on the order as last read without a
    // drag or a scan: "2 moves", "Nothing to move", or why it cannot be done. None when nothing
    // is pending.
    std::optional<std::string> planText() const;

    // Drags the real items into the wanted order and reloads; see the steps in the source.
    runtime::Task<> apply();
    runtime::Task<bool> isImmediatelyLeft(WindowID a, WindowID b);
    // Escape or Command-period during a run: the gate lets go at once, and the run ends at its
    // next safe point (a drag under way finishes its events first) with "Stopped after N of M
    // moves." Nothing outside a run.
    void stop();

    // Puts the menu bar back in the order it had before the last run that moved something, by
    // the same planning and drags, carried onto the menu bar as read now (rows of applications
    // that quit drop out, new items stay where they are). Offered until another run moves
    // something; after an Undo, the same button redoes (undoIsRedo).
    bool canUndo() const;
    runtime::Task<> undo();
    void forgetUndo();

    // What the last run did, for the scripts: none before the first run.
    struct RunFigures {
        int drags = 0;           // Command-drags posted, a retry counted
        double longestHold = 0;  // seconds of the longest unbroken engagement of the mouse gate
    };
    const std::optional<RunFigures>& lastRun() const { return lastRun_; }

    // At most this many drags per run.
    static constexpr int kMaxDrags = 200;

private:
    struct Done {};
    // Whether the model a run or a reading belongs to is still there: a run's frame may be
    // resumed or freed after the model went (the settings window's owner ended first).
    using Life = std::weak_ptr<const int>;
    runtime::Task<ArrangeResult<Done>> runPlan(Life life);
    // The error as the user reads it, at the place where this path hides items.
    std::string describe(const ArrangeError& error) const;
    ArrangeError blamingTheMoved(const ArrangeError& error) const;
    // One move: true when it landed, false when a stop came before it could be tried again.
    runtime::Task<ArrangeResult<bool>> drag(ArrangeEntry item, ArrangeEntry target, Life life);
    // "Done", or which wanted items the run could not place although their application runs.
    std::string doneText(const std::vector<ArrangeEntry>& wanted, const std::vector<ArrangeWin>& finalLayout) const;
    // The reading behind reload(); a run's final reading passes `forRun` and keeps or drops the
    // edit as the run decided.
    runtime::Task<> read(bool forRun, bool keepEdit);
    void endRun();
    // What the path learns at a run's start (modern: the items the status windows show).
    runtime::Task<> learnRunItems();
    std::vector<ArrangeEntry> withEditCarried(const std::vector<ArrangeEntry>& rows) const;

    platform::System& system_;
    std::shared_ptr<const MenuBarPath> path_;
    bool editorShown_ = false;
    std::uint64_t appliesStarted_ = 0;  // a reading that an apply overtook keeps its result to itself
    MenuBarPath::RunItems shown_;       // which window showed which item, as last read
    MenuBarPath::RunItems runItems_;    // during a run
    std::unique_ptr<StopKeys> stopKeys_;  // during a run's drags
    bool stopAsked_ = false;
    bool runIsUndo_ = false;            // the run under way puts back undoOrder
    int movesMade_ = 0, movesPlanned_ = 0, dragsPosted_ = 0;
    std::string doneText_ = "Done";
    std::optional<RunFigures> lastRun_;
    std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
    std::weak_ptr<runtime::Context> context_;  // the process the model lives in
    // The main menu during a run. The application shares it while it is set, so a run that
    // outlives the model (its owner ended meanwhile) leaves the application a menu still there.
    std::shared_ptr<platform::Menu> minimalMenu_;
};

}  // namespace kestrune
