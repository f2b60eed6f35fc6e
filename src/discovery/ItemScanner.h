// Finds the menu bar items of all applications and the accessibility element that owns each.
// What a scan and a quick look are is the path's (MenuBarPath::scanning, made once for this
// scanner): classic, the status windows of the window list matched to the applications'
// extras menu bar elements by position; modern, the extras menu bar elements placed by the
// menu bar agent's layout (ModernScan). The scanner holds what every path shares: the passes
// that ask the applications, the pauses and back-offs of those that answered nothing, and the
// status windows of the window list. Every operation waits for other processes: call them off
// the main thread. Full scans and forgetEmptyApps() run one at a time; a quick look may run
// alongside a full scan.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "base/Geometry.h"
#include "base/Value.h"
#include "discovery/MenuBarItem.h"
#include "discovery/MenuBarLayout.h"
#include "discovery/MenuBarPath.h"
#include "discovery/PathScan.h"
#include "discovery/ScanProgress.h"
#include "discovery/WindowMatch.h"
#include "platform/Workspace.h"
#include "runtime/Time.h"

namespace kestrune {

class ItemScanner {
public:
    using OwnFramesProvider = std::function<std::vector<base::Rect>()>;
    // What a full scan has learnt so far, each time an application answers with items while
    // others are still being asked: classic, the windows with the owners found so far (the
    // rest without); modern, the items as the scan would give them now, the applications not
    // heard from yet with their items of the last scan. The same progress each time in one
    // scan, read when the items are wanted. On a scanning thread, one call at a time, and
    // never after the scan has returned.
    using Progress = std::function<void(const std::shared_ptr<ScanProgress>&)>;
    // An application that took longer than its budget in a scan (its questions together) has
    // answered after the scan went on without it, or a read of the path did: the next scan
    // has it at once, without asking again. On a scanning thread, also after the scan (and
    // the scanner) are gone.
    using LateAnswer = std::function<void()>;

    // The longest one application is asked in a pass, all its questions together (and the
    // longest a scan waits for one read of the path), once a late-answer hook is set: past it
    // the scan goes on without it, and its answer counts when it comes. A scanner without the
    // hook waits for every answer. A late answer stands for a question for a while, and one
    // that came late is not asked again for a while.
    static constexpr double kAppBudget = 2.0;            // seconds
    static constexpr double kLateAnswerLifetime = 30.0;  // seconds
    static constexpr double kSlowPause = 30.0;           // seconds a slow one is not asked again

    // The scanner and its questions hold `path`, and through it the system they ask.
    explicit ItemScanner(std::shared_ptr<const MenuBarPath> path);

    const MenuBarPath& path() const { return *path_; }
    // Set before the first scan.
    void setProgress(Progress progress) { progress_ = std::move(progress); }
    // With it, no application holds a scan up for longer than its budget.
    void setLateAnswer(LateAnswer told);

    std::vector<MenuBarItem> scan();
    // The quick look: the status windows (classic), or the cached elements moved (modern).
    std::vector<MenuBarItem> scanWindows();
    std::map<WindowID, ItemOwner> scanOwners(const std::vector<MenuBarItem>& windows);
    // Applications that had nothing to show are asked again at once; silent ones stay paused.
    void forgetEmptyApps();
    // Every application is asked again at once, the silent ones too (Accessibility was just
    // granted: what was learnt before says nothing).
    void forgetPauses();

    // The applications whose last question was answered, with items or without; those that
    // stayed silent, and those never asked, are not among them. Read between full scans.
    std::set<pid_t> answeredApps() const { return answered_; }

    // What the path's scan keeps (PathScan): the agent's layout used by the last scan or
    // refresh, and whether a refresh found a known item gone since the last call.
    std::optional<MenuBarLayout::Snapshot> latestSnapshot();
    bool takeInvalidation();

    // ---- The steps the paths' scans take ----------------------------------------------------

    const Progress& progress() const { return progress_; }
    LateAnswer lateAnswer() const;
    // Publishes what `progress` was told and hands it to the progress hook.
    void show(const std::shared_ptr<ScanProgress>& progress) const;

    // What the passes over the applications found, both paths' scans alike.
    struct Asked {
        runtime::TimePoint start;
        std::size_t candidates = 0;
        std::vector<OwnedElement> elements;
        std::vector<platform::RunningApplication> silent;  // silent in the first pass
        std::vector<pid_t> empty;  // answered without items, in either pass
    };
    // The first pass: every candidate asked for its extras bar, briefly, many at a time; the
    // applications with nothing to show paused. Each answer is told to `progress` (if any),
    // which is shown when one has items.
    Asked firstPass(const std::shared_ptr<ScanProgress>& progress);
    // The second pass: `apps` (of the silent ones) asked again, longer and fewer at a time,
    // those that failed least often first; the empty ones paused, the silent ones backed off.
    // `progress` (if any) is told what the first pass found, then this pass's answers.
    void secondPass(Asked& asked, std::vector<platform::RunningApplication> apps,
                    const std::shared_ptr<ScanProgress>& progress);

    // The status item windows of the window list, by left edge.
    std::vector<MenuBarItem> statusWindowsByLeftEdge();
    // The processes that own a status item window, drawn or not.
    std::set<pid_t> statusWindowOwners();

    // The frames of this program's own status item windows, window-server coordinates. One
    // provider per process, called from scanning threads; the default gives none.
    static void setOwnFrames(OwnFramesProvider provider);
    static std::vector<base::Rect> ownFrames();
    struct OwnFrames;

private:
    struct Extras {
        std::vector<OwnedElement> elements;
        std::vector<platform::RunningApplication> silent;
        std::vector<pid_t> empty;
        std::vector<pid_t> late;  // past their budget: their answers come later
    };

    std::vector<MenuBarItem> statusWindows();
    std::vector<platform::RunningApplication> candidateApps(runtime::TimePoint now);
    Extras extrasElements(const std::vector<platform::RunningApplication>& apps, int concurrency, double timeout,
                          const std::shared_ptr<ScanProgress>& progress = nullptr);
    void backOff(const std::vector<platform::RunningApplication>& apps, runtime::TimePoint now);
    std::vector<platform::RunningApplication> retryOrder(std::vector<platform::RunningApplication> silent);
    void pauseEmpty(const std::vector<pid_t>& pids, runtime::TimePoint now);
    // Applications past their budget are not asked again for a while: their late answer stands
    // for the next scan, and asking each time would bring a scan after every answer.
    void pauseSlow(const std::vector<pid_t>& pids);
    // Notes which of the asked applications answered and which stayed silent.
    void noteAnswers(const Extras& extras);

    std::shared_ptr<const MenuBarPath> path_;
    std::unique_ptr<PathScan> scan_;
    pid_t ownPID_;
    // This process's own-frames holder, taken when the scanner was made: scans on background
    // threads read it even after the process's values are gone.
    std::shared_ptr<OwnFrames> ownFramesHolder_;
    static std::vector<base::Rect> framesFrom(OwnFrames& holder);
    std::map<pid_t, runtime::TimePoint> noExtrasUntil_;
    std::map<pid_t, int> timeouts_;
    std::set<pid_t> answered_;
    std::map<pid_t, runtime::TimePoint> slowUntil_;
    Progress progress_;
    struct Late;
    std::shared_ptr<Late> late_;
};

// The pure steps of the scanner, open to tests.
namespace scanning {

// Seconds of the n-th back-off (n from 1): 15, 30, 60, … at most 600.
double backOffSeconds(int n);

// The menu bar item a window-list entry describes, or nothing when it is not a status item
// of another process.
std::optional<MenuBarItem> statusItem(const base::Dict& window, pid_t ownPID, const std::vector<base::Rect>& ownFrames);

// Rank of an application among the candidates, higher first: menu-bar-only ones lead.
int candidateRank(const platform::RunningApplication& app);

// For each window the first element whose centre lies inside it (the first window of an ID).
std::map<WindowID, ItemOwner> match(const std::vector<MenuBarItem>& windows, const std::vector<OwnedElement>& elements);

}  // namespace scanning

}  // namespace kestrune
