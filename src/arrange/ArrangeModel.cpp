#include "arrange/ArrangeModel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <set>
#include <unordered_map>

#include "arrange/ArrangePlanning.h"
#include "arrange/RowImage.h"
#include "diag/Diag.h"
#include "platform/System.h"
#include "platform/Workspace.h"
#include "platform/WindowServer.h"
#include "runtime/Runtime.h"

namespace kestrune {

using runtime::Task;
namespace P = ArrangePlanning;

namespace {

// The synthesised drag.
constexpr double kDropLeftOfAnchor = 3;            // points left of the anchor's left edge
constexpr double kLeftmostDrop = 2;                // never drop left of this x
constexpr int kDragSteps = 20;
constexpr double kAfterMoveMicros = 80'000;
constexpr double kAfterDownMicros = 150'000;
constexpr double kStepMicros = 22'000;
constexpr double kBeforeUpMicros = 150'000;
constexpr double kSettleSeconds = 0.45;            // before the position test

// The run around the drags.
constexpr double kAfterDeactivateSeconds = 0.15;
constexpr double kAfterActivateSeconds = 0.5;
constexpr double kBringBackSeconds = 0.2;
constexpr double kBeforeRereadSeconds = 0.5;
constexpr double kAfterBoundSeconds = 1;      // the pointer the user's before the next drag
constexpr double kOneDragSeconds = 1.5;       // a drag's events and its settling, with room
constexpr double kBoundMarginSeconds = 0.5;   // a drag ends at least this long before the bound
constexpr double kPointerBackSeconds = 0.5;   // the pointer the user's between two engagements

// The main menu while Kestrune is a regular application during a run: one empty menu under
// the application's name, as a person sees it in the menu bar.
std::shared_ptr<platform::Menu> makeMinimalMenu() {
    auto item = std::make_shared<platform::MenuItem>();
    item->submenu = std::make_shared<platform::Menu>();
    item->submenu->title = "Kestrune";
    auto menu = std::make_shared<platform::Menu>();
    menu->addItem(item);
    return menu;
}

std::optional<std::size_t> indexOf(const std::vector<ArrangeWin>& layout, WindowID id) {
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (layout[i].id == id) return i;
    return std::nullopt;
}

long truncated(double v) { return static_cast<long>(v); }
std::string flag(bool b) { return b ? "true" : "false"; }

// The Command-drag as the user would make it, posted where hardware events enter. Blocks for
// its sleeps; runs on a background thread.
void postDrag(platform::Events& events, base::Point start, double endX) {
    auto& clock = runtime::clock();
    auto micros = [](double us) { return runtime::Duration(static_cast<std::int64_t>(us * 1000)); };
    auto post = [&](platform::CGEventType type, base::Point at, std::uint64_t flags) {
        platform::CGEvent e;
        e.type = type;
        e.location = at;
        e.button = platform::CGMouseButton::left;
        e.flags = flags;
        e.sourceUserData = kSyntheticEventMarker;
        events.postAtHIDTap(e);
    };
    const auto command = platform::kCGEventFlagMaskCommand;
    post(platform::CGEventType::mouseMoved, start, 0);
    clock.sleepFor(micros(kAfterMoveMicros));
    post(platform::CGEventType::leftMouseDown, start, command);
    clock.sleepFor(micros(kAfterDownMicros));
    for (int i = 1; i <= kDragSteps; ++i) {
        double x = start.x + (endX - start.x) * i / kDragSteps;
        post(platform::CGEventType::leftMouseDragged, {x, start.y}, command);
        clock.sleepFor(micros(kStepMicros));
    }
    clock.sleepFor(micros(kBeforeUpMicros));
    post(platform::CGEventType::leftMouseUp, {endX, start.y}, command);
}

}  // namespace

ArrangeModel::ArrangeModel(platform::System& system, OwnIconFrame provider, std::shared_ptr<const MenuBarPath> path)
    : ownIconFrame(std::move(provider)), mouseGate(system.events()), scanner(std::make_shared<ItemScanner>(path)),
      capturer(std::make_shared<ItemCapturer>(path)), system_(system), path_(std::move(path)),
      context_(runtime::Context::currentShared()), minimalMenu_(makeMinimalMenu()) {}

ArrangeModel::~ArrangeModel() {
    // A run still under way ends with the model: the user gets the mouse back now, and the
    // run's frame, whenever it is resumed or freed, finds the model gone and leaves the gate
    // alone. When the process itself has ended, the system has dropped its tap already.
    auto process = context_.lock();
    if (process && !process->isTerminated() && mouseGate.isEngaged()) {
        runtime::Context::Scope scope(process);
        mouseGate.release();
    }
}

// --- Reading the menu bar ----------------------------------------------------------------------

Task<std::vector<ArrangeWin>> ArrangeModel::currentLayout() {
    // During a run the path may place the items known from its start without asking again.
    // The read holds the scanner itself: the model may go while it runs.
    auto reading = path_->layout(scanner, runItems_);
    co_return co_await reading;
}

Task<> ArrangeModel::learnRunItems() {
    runItems_.clear();
    const Life life = life_;
    auto learning = path_->runItems(scanner, shown_);
    auto known = co_await learning;
    if (life.expired()) co_return;
    runItems_ = std::move(known);
    if (!runItems_.empty()) shown_ = runItems_;
}

std::map<WindowID, ArrangeEntry::Kind> ArrangeModel::ownWindows(const std::vector<MenuBarItem>& items) {
    auto frame = ownIconFrame ? ownIconFrame() : std::nullopt;
    std::map<WindowID, ArrangeEntry::Kind> own;
    for (WindowID id : path_->ownWindows(items, system_.processIdentifier(), frame))
        own.emplace(id, ArrangeEntry::Kind::ownIcon);
    return own;
}

Task<> ArrangeModel::reload() {
    if (isBusy) co_return;
    co_await read(false, true);
}

Task<> ArrangeModel::read(bool forRun, bool keepEdit) {
    const Life life = life_;
    const auto appliesBefore = appliesStarted_;
    status = std::string("Scanning the menu bar\u2026");
    auto scan = [s = scanner] { return s->scan(); };
    auto items = co_await runtime::background(scan);
    if (life.expired()) co_return;
    // An item its application did not answer for now stays listed while its window shows it.
    shown_ = path_->itemsShown(items, shown_);
    for (const auto& [window, item] : shown_)
        if (std::none_of(items.begin(), items.end(), [id = item.windowID](const MenuBarItem& i) { return i.windowID == id; }))
            items.push_back(item);
    for (const auto& item : items)
        if (item.owner) owners[item.windowID] = *item.owner;

    ItemCapturer::Images images;
    if (system_.screenCapture().preflightAccess()) {
        auto holder = capturer;
        images = co_await holder->capture(items);
        if (life.expired()) co_return;
    }
    auto own = ownWindows(items);

    auto layingOut = path_->layoutOf(items);
    auto windows = co_await layingOut;
    if (life.expired()) co_return;

    // The separators' windows, by where they are (a window's number differs by path).
    SeparatorFrames separators = sections.frames ? sections.frames() : SeparatorFrames{};
    auto separatorKind = [&](const ArrangeWin& w) -> std::optional<ArrangeEntry::Kind> {
        auto at = [&](const std::optional<base::Rect>& f) {
            return f && std::abs(f->minX() - w.frame.minX()) < 1 && std::abs(f->width() - w.frame.width()) < 1;
        };
        if (at(separators.hidden)) return ArrangeEntry::Kind::hiddenSeparator;
        if (at(separators.alwaysHidden)) return ArrangeEntry::Kind::alwaysHiddenSeparator;
        return std::nullopt;
    };

    std::vector<ArrangeEntry> rows;
    for (const auto& w : windows) {
        ArrangeEntry row;
        row.id = w.id;
        if (auto kind = separatorKind(w)) {
            row.kind = *kind;
            row.name = *kind == ArrangeEntry::Kind::hiddenSeparator ? kHiddenRowName : kAlwaysHiddenRowName;
            row.isOnScreen = w.onScreen;
            rows.push_back(std::move(row));
            continue;
        }
        if (own.count(w.id)) {
            row.name = "Kestrune";
            row.kind = ArrangeEntry::Kind::ownIcon;
            row.isOnScreen = w.onScreen;
            row.appIcon = system_.application().applicationIconImage();
            rows.push_back(std::move(row));
            continue;
        }
        auto found = std::find_if(items.begin(), items.end(), [&](const MenuBarItem& i) { return i.windowID == w.id; });
        if (found == items.end()) continue;
        MenuBarItem item = *found;
        if (!item.owner)
            if (auto remembered = owners.find(w.id); remembered != owners.end()) item.owner = remembered->second;
        auto system = item.systemKind();
        bool fixed = system == MenuBarItem::SystemKind::clock || system == MenuBarItem::SystemKind::controlCenter;
        row.kind = fixed ? ArrangeEntry::Kind::fixed : ArrangeEntry::Kind::item;
        row.name = item.displayName();
        // The path says whether a capture or a known symbol shows the item better.
        std::optional<base::Image> captured;
        if (auto found = images.find(w.id); found != images.end()) captured = trimmedTransparentMargins(found->second);
        if (auto icon = path_->icon(item, captured)) row.image = icon->image;
        row.appIcon = item.appIcon(system_);
        row.isOnScreen = item.isOnScreen;
        rows.push_back(std::move(row));
    }
    // An apply that began meanwhile reads the menu bar itself when it ends; this older picture
    // would replace the order it is placing and its outcome.
    if (!forRun && (appliesStarted_ != appliesBefore || isBusy)) co_return;
    auto wanted = keepEdit && isDirty() ? withEditCarried(rows) : rows;
    entries = std::move(rows);
    desired = std::move(wanted);
    status = std::nullopt;
}

// The pending edit carried onto a fresh reading: the movable rows planned as an apply would
// plan them, rows new since the last reading at their real places among them, and the pinned
// rows at the right end, where the editor keeps them. Every row as read now.
std::vector<ArrangeEntry> ArrangeModel::withEditCarried(const std::vector<ArrangeEntry>& rows) const {
    std::vector<ArrangeWin> fresh;
    for (const auto& row : rows) fresh.push_back({row.id, {}, row.isOnScreen});
    auto planned = P::plan(desired, entries, fresh);
    std::unordered_map<WindowID, const ArrangeEntry*> now;
    for (const auto& row : rows) now.emplace(row.id, &row);
    std::set<WindowID> known;
    for (const auto& e : desired.get()) known.insert(e.id);

    std::vector<ArrangeEntry> out;
    for (const auto& e : planned)
        if (auto it = now.find(e.id); it != now.end() && (it->second->kind == ArrangeEntry::Kind::item || it->second->isSeparator()))
            out.push_back(*it->second);
    // A new item goes right of the item it follows in the menu bar, or first.
    std::optional<WindowID> previous;
    for (const auto& row : rows) {
        if (row.kind != ArrangeEntry::Kind::item) continue;
        if (!known.count(row.id)) {
            auto after = previous ? std::find_if(out.begin(), out.end(), [&](const ArrangeEntry& e) { return e.id == *previous; })
                                  : out.end();
            out.insert(after == out.end() ? out.begin() : std::next(after), row);
        }
        previous = row.id;
    }
    for (const auto& row : rows)
        if (row.kind != ArrangeEntry::Kind::item && !row.isSeparator()) out.push_back(row);
    // Separators that the edit did not know go where they stand among the items.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].isSeparator() || std::any_of(out.begin(), out.end(), [&](const ArrangeEntry& e) { return e.id == rows[i].id; }))
            continue;
        auto before = out.begin();
        for (std::size_t k = i + 1; k < rows.size(); ++k) {
            auto found = std::find_if(out.begin(), out.end(), [&](const ArrangeEntry& e) { return e.id == rows[k].id; });
            if (found != out.end()) {
                before = found;
                break;
            }
            before = out.end();
        }
        out.insert(before, rows[i]);
    }
    return out;
}

// --- The lists ---------------------------------------------------------------------------------

std::vector<ArrangeEntry> ArrangeModel::pinned() const {
    std::vector<ArrangeEntry> out;
    for (const auto& e : desired.get())
        if (e.kind != ArrangeEntry::Kind::item && !e.isSeparator()) out.push_back(e);
    return out;
}

std::vector<ArrangeEntry> ArrangeModel::listed() const {
    std::vector<ArrangeEntry> out;
    for (const auto& e : desired.get())
        if (e.kind == ArrangeEntry::Kind::item || e.isSeparator()) out.push_back(e);
    return out;
}

void ArrangeModel::editorShown(bool shown) {
    editorShown_ = shown;
    // A run puts the sections back itself when it ends.
    if (sections.showAll && !isBusy.get()) sections.showAll(shown);
}

std::vector<ArrangeEntry> ArrangeModel::movable() const {
    std::vector<ArrangeEntry> out;
    for (const auto& e : desired.get())
        if (e.kind == ArrangeEntry::Kind::item) out.push_back(e);
    return out;
}

bool ArrangeModel::isDirty() const { return P::isDirty(desired, entries); }


std::optional<std::string> ArrangeModel::planText() const {
    if (!isDirty()) return std::nullopt;
    // The order as last read stands for the layout: the planning looks at windows and whether
    // they are drawn, not at where they are.
    std::vector<ArrangeWin> layout;
    for (const auto& e : entries.get()) layout.push_back({e.id, {}, e.isOnScreen});
    auto plan = P::plan(desired, entries, layout);
    const bool overflow = path_->hiddenItemsAreOutsideTheOrder();
    auto forecast = P::forecast(plan, layout, overflow, pinned());
    return forecast ? P::movesText(*forecast) : describe(blamingTheMoved(forecast.error()));
}

// A refusal names the items the user moved: a hidden one moved cannot be dragged; a drawn one
// put among hidden ones cannot be dropped there. Items the user left in place are not blamed.
ArrangeError ArrangeModel::blamingTheMoved(const ArrangeError& error) const {
    if (error.kind() != ArrangeError::Case::cannotGrab) return error;
    std::vector<ArrangeEntry> read;
    for (const auto& e : entries.get())
        if (e.kind == ArrangeEntry::Kind::item) read.push_back(e);
    auto moved = P::movedByEdit(movable(), read);
    std::vector<std::string> hidden, drawn;
    for (const auto& e : moved) (e.isOnScreen ? drawn : hidden).push_back(e.name);
    if (!hidden.empty()) return ArrangeError::cannotGrab(std::move(hidden));
    if (!drawn.empty()) return ArrangeError::cannotPlace(std::move(drawn));
    return error;
}

// Only a refused grab says where the hidden items are. On the classic path finding that out reads
// the screen, which no other error needs.
std::string ArrangeModel::describe(const ArrangeError& error) const {
    if (error.kind() != ArrangeError::Case::cannotGrab && error.kind() != ArrangeError::Case::cannotPlace)
        return error.errorDescription(HiddenPlace::notch);
    return error.errorDescription(path_->hiddenPlace());
}

// --- The run -----------------------------------------------------------------------------------

namespace {

// Ends a run however it ends (done, failed, cancelled, or the task dropped):
// the user gets the mouse back and the program its usual appearance. Nothing is done when the
// model went first (its destructor gave the mouse back) or the process ended (the system drops
// its tap and its windows).
class RunGuard {
public:
    RunGuard(std::weak_ptr<const int> life, std::function<void()> end)
        : life_(std::move(life)), end_(std::move(end)), context_(runtime::Context::currentShared()) {}
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    ~RunGuard() { finish(); }
    void finish() {
        auto end = std::exchange(end_, nullptr);
        if (!end || life_.expired() || !context_ || context_->isTerminated()) return;
        runtime::Context::Scope scope(context_);
        end();
    }

private:
    std::weak_ptr<const int> life_;
    std::function<void()> end_;
    std::shared_ptr<runtime::Context> context_;
};

}  // namespace

Task<> ArrangeModel::apply() {
    if (isBusy || !isDirty()) co_return;
    auto& system = system_;
    if (!system.accessibility().isProcessTrusted()) {
        lastError = describe(ArrangeError::accessibility());
        co_return;
    }
    const Life life = life_;
    isBusy = true;
    ++appliesStarted_;
    lastError = std::nullopt;
    stopAsked_ = false;
    movesMade_ = movesPlanned_ = dragsPosted_ = 0;
    doneText_ = "Done";
    mouseGate.startRun();
    lastRun_ = RunFigures{};
    const bool isUndo = std::exchange(runIsUndo_, false);
    const auto before = entries.get();
    const auto wanted = desired.get();
    // The run is busy until the menu bar has been read again; the keys, the gate and the
    // appearance end with the drags.
    RunGuard busy(life, [this] { isBusy = false; });
    RunGuard guard(life, [this] { endRun(); });
    stopKeys_ = std::make_unique<StopKeys>(system_.events(), [this] { stop(); });

    // Every section drawn where there is room: the drags cross the separators.
    if (sections.showAll) sections.showAll(true);
    RunGuard sectionsBack(life, [this] {
        if (sections.showAll) sections.showAll(editorShown_);
    });
    auto& app = system.application();
    app.setMainMenu(minimalMenu_);
    app.setActivationPolicy(platform::ActivationPolicy::regular);
    app.deactivate();
    co_await runtime::sleepFor(runtime::seconds(kAfterDeactivateSeconds));
    if (life.expired()) co_return;
    app.activate(true);
    co_await runtime::sleepFor(runtime::seconds(kAfterActivateSeconds));
    if (life.expired()) co_return;
    // Who shows which window is learnt while the user still has the mouse.
    co_await learnRunItems();
    if (life.expired()) co_return;

    bool keepEdit = false;
    auto result = co_await runPlan(life);
    if (life.expired()) co_return;
    lastRun_ = RunFigures{dragsPosted_, mouseGate.longestHold()};
    if (result) {
        status = doneText_;
    } else if (result.error().kind() == ArrangeError::Case::stopped) {
        status = describe(result.error());
        Diag::log([text = result.error().text()] { return "arrange: " + text; });
    } else {
        auto error = movesMade_ == 0 ? blamingTheMoved(result.error()) : result.error();
        lastError = describe(error);
        Diag::log([text = error.text()] { return "arrange: " + text; });
        // Nothing could be dragged: the edit stays for the user to see what was not done.
        keepEdit = movesMade_ == 0 && (error.kind() == ArrangeError::Case::cannotGrab ||
                                       error.kind() == ArrangeError::Case::cannotPlace);
    }
    guard.finish();
    // The rows cannot be dragged while busy; an edit that came in another way stays pending,
    // and the run does not call it done.
    const bool editedMeanwhile = P::isDirty(desired, wanted);
    if (editedMeanwhile) keepEdit = true;

    co_await runtime::sleepFor(runtime::seconds(kBeforeRereadSeconds));
    if (life.expired()) co_return;
    auto remembered = editedMeanwhile ? std::nullopt : status.get();
    co_await read(true, keepEdit);
    if (life.expired()) co_return;
    if (movesMade_ > 0) {
        // What Undo goes back to: the order before this run; after an Undo, that is the Redo.
        std::vector<WindowID> previous;
        for (const auto& e : before) previous.push_back(e.id);
        undoOrder = std::move(previous);
        undoIsRedo = isUndo && !undoIsRedo.get();
    }
    busy.finish();
    status = lastError.get() ? std::nullopt : remembered;
}

void ArrangeModel::stop() {
    if (!isBusy || stopKeys_ == nullptr) return;
    stopAsked_ = true;
    if (mouseGate.isEngaged()) mouseGate.letGo();
}

void ArrangeModel::endRun() {
    stopKeys_.reset();
    mouseGate.release();
    runItems_.clear();
    auto& app = system_.application();
    app.setActivationPolicy(platform::ActivationPolicy::accessory);
    app.setMainMenu(nullptr);
    // In the process's context, which keeps its system while it runs.
    runtime::mainLoop().after(runtime::seconds(kBringBackSeconds), [&system = system_] {
        auto& app = system.application();
        app.activate(true);
        // A settings window the person closed meanwhile stays closed.
        for (auto& window : app.windows())
            if (window->title() == kSettingsWindowTitle) {
                if (window->isVisible()) window->makeKeyAndOrderFront();
                break;
            }
    });
}

Task<ArrangeResult<ArrangeModel::Done>> ArrangeModel::runPlan(Life life) {
    auto first = co_await currentLayout();
    if (life.expired()) co_return ArrangeError::cancelled();
    auto plan = P::plan(desired, entries, first);
    // An order that cannot be reached fails before the first drag.
    const bool overflow = path_->hiddenItemsAreOutsideTheOrder();
    auto forecast = P::forecast(plan, first, overflow, pinned());
    if (!forecast) co_return forecast.error();
    movesPlanned_ = *forecast;
    int boundsInARow = 0;
    for (;;) {
        if (stopAsked_) co_return ArrangeError::stopped(movesMade_, std::max(movesPlanned_, movesMade_));
        auto layout = co_await currentLayout();
        if (life.expired()) co_return ArrangeError::cancelled();
        auto next = P::pass(plan, layout, overflow, pinned());
        if (!next) co_return next.error();
        if (!next.value()) {
            doneText_ = doneText(movable(), layout);
            co_return Done{};
        }
        // The limit is told only when the order is still not reached after the last drag.
        if (movesMade_ == kMaxDrags) co_return ArrangeError::passLimit(movesMade_);
        // Two drags in a row outlasted the gate's bound: the system cannot keep up, and the run
        // stops rather than take the pointer again.
        if (boundsInARow == 2) co_return ArrangeError::tooSlow(movesMade_, std::max(movesPlanned_, movesMade_));
        auto move = *next.value();
        status = "Moving " + move.entry.name + "\u2026";
        Diag::log([round = movesMade_ + 1, item = move.entry.name, anchor = move.anchor.name] {
            return "arrange: round " + std::to_string(round) + " move " + item + " left of " + anchor;
        });
        auto dragged = co_await drag(move.entry, move.anchor, life);
        if (!dragged) co_return dragged.error();
        if (dragged.value()) ++movesMade_;
        if (mouseGate.reachedBound()) {
            // Past the bound the pointer went back to the user, who keeps it a moment.
            ++boundsInARow;
            co_await runtime::sleepFor(runtime::seconds(kAfterBoundSeconds));
            if (life.expired()) co_return ArrangeError::cancelled();
        } else {
            boundsInARow = 0;
        }
    }
}

std::string ArrangeModel::doneText(const std::vector<ArrangeEntry>& wanted, const std::vector<ArrangeWin>& finalLayout) const {
    std::vector<std::string> unanswered;
    for (const auto& e : wanted) {
        if (indexOf(finalLayout, e.id)) continue;
        auto owner = owners.find(e.id);
        if (owner == owners.end()) continue;
        int probe = system_.workspace().signalZero(owner->second.pid);
        if (probe == 0 || probe == EPERM) unanswered.push_back(e.name);
    }
    if (unanswered.empty()) return "Done";
    std::string names;
    for (std::size_t i = 0; i < unanswered.size(); ++i) {
        if (i > 0) names += i + 1 == unanswered.size() ? " and " : ", ";
        names += unanswered[i];
    }
    return "Done, except " + names + (unanswered.size() == 1 ? ": it stopped answering." : ": they stopped answering.");
}

Task<ArrangeResult<bool>> ArrangeModel::drag(ArrangeEntry item, ArrangeEntry target, Life life) {
    auto& events = system_.events();
    // An item cannot be placed next to one in the system's overflow.
    const bool targetMustBeDrawn = path_->hiddenItemsAreOutsideTheOrder();
    for (int attempt = 1;; ++attempt) {
        auto layout = co_await currentLayout();
        if (life.expired()) co_return ArrangeError::cancelled();
        auto itemAt = indexOf(layout, item.id), targetAt = indexOf(layout, target.id);
        if (!itemAt) co_return ArrangeError::missing(item.name);
        if (!targetAt) co_return ArrangeError::missing(target.name);
        const ArrangeWin itemWin = layout[*itemAt], targetWin = layout[*targetAt];
        if (!itemWin.onScreen) co_return ArrangeError::cannotGrab({item.name});
        if (targetMustBeDrawn && !targetWin.onScreen) co_return ArrangeError::dragFailed(item.name, target.name);
        if (stopAsked_) co_return false;

        // The gate holds the pointer for drags and their checks only, and gives it back for a
        // moment before a drag that could not end well inside its bound.
        if (mouseGate.isEngaged() && mouseGate.secondsLeft() < kOneDragSeconds + kBoundMarginSeconds) {
            mouseGate.release();
            co_await runtime::sleepFor(runtime::seconds(kPointerBackSeconds));
            if (life.expired()) co_return ArrangeError::cancelled();
            if (stopAsked_) co_return false;
        }
        base::Point start{itemWin.frame.midX(), itemWin.frame.midY()};
        double endX = std::max(targetWin.frame.minX() - kDropLeftOfAnchor, kLeftmostDrop);
        mouseGate.engage();
        auto post = [&events, start, endX] { postDrag(events, start, endX); };
        co_await runtime::background(post);
        if (life.expired()) co_return ArrangeError::cancelled();
        ++dragsPosted_;
        if (!co_await runtime::sleepFor(runtime::seconds(kSettleSeconds))) co_return ArrangeError::cancelled();
        if (life.expired()) co_return ArrangeError::cancelled();
        bool landed = co_await isImmediatelyLeft(item.id, target.id);
        if (life.expired()) co_return ArrangeError::cancelled();
        // A gate that let go during the drag (its bound, or a stop) puts the pointer back once
        // more now that the drag's own events have moved it.
        if (!mouseGate.isEngaged()) mouseGate.release();
        if (landed) co_return true;
        if (stopAsked_) co_return false;

        auto now = co_await currentLayout();
        if (life.expired()) co_return ArrangeError::cancelled();
        auto itemNow = indexOf(now, item.id), targetNow = indexOf(now, target.id);
        std::string x = "?";
        if (itemNow)
            x = std::to_string(truncated(now[*itemNow].frame.minX())) + " on=" + flag(now[*itemNow].onScreen) +
                " idx=" + std::to_string(*itemNow);
        long j = targetNow ? static_cast<long>(*targetNow) : -1;
        Diag::log([=, name = item.name] {
            return "arrange: drag " + name + " " + std::to_string(truncated(start.x)) + "\u2192" +
                   std::to_string(truncated(endX)) + " (y at " + std::to_string(truncated(targetWin.frame.minX())) +
                   " on=" + flag(targetWin.onScreen) + ") not verified (attempt " + std::to_string(attempt) +
                   "); x now at " + x + ", y idx=" + std::to_string(j);
        });
        if (attempt == 2) co_return ArrangeError::dragFailed(item.name, target.name);
    }
}

Task<bool> ArrangeModel::isImmediatelyLeft(WindowID a, WindowID b) {
    auto layout = co_await currentLayout();
    auto ia = indexOf(layout, a), ib = indexOf(layout, b);
    co_return ia && ib && *ib == *ia + 1;
}

// --- Undo --------------------------------------------------------------------------------------

bool ArrangeModel::canUndo() const { return !undoOrder.get().empty(); }

void ArrangeModel::forgetUndo() {
    if (canUndo()) undoOrder = std::vector<WindowID>();
    if (undoIsRedo) undoIsRedo = false;
}

Task<> ArrangeModel::undo() {
    if (isBusy || !canUndo()) co_return;
    // The rows as read now, those the earlier order knew put back into its order in the
    // places they take; rows it did not know stay where they are.
    std::unordered_map<WindowID, std::size_t> earlier;
    const auto& order = undoOrder.get();
    for (std::size_t i = 0; i < order.size(); ++i) earlier.emplace(order[i], i);
    auto rows = entries.get();
    std::vector<std::size_t> slots;
    std::vector<ArrangeEntry> known;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (earlier.count(rows[i].id)) {
            slots.push_back(i);
            known.push_back(rows[i]);
        }
    std::stable_sort(known.begin(), known.end(),
                     [&](const ArrangeEntry& a, const ArrangeEntry& b) { return earlier[a.id] < earlier[b.id]; });
    for (std::size_t k = 0; k < slots.size(); ++k) rows[slots[k]] = known[k];
    desired = std::move(rows);
    runIsUndo_ = true;
    co_await apply();
    runIsUndo_ = false;
}

}  // namespace kestrune
