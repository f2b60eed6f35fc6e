#include "arrange/ArrangeModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

#include "arrange/ArrangePlanning.h"
#include "arrange/RowImage.h"
#include "diag/Diag.h"
#include "discovery/MenuBarLayout.h"
#include "platform/System.h"
#include "platform/WindowServer.h"
#include "runtime/Runtime.h"

namespace kestrune {

using runtime::Task;
namespace P = ArrangePlanning;

namespace {

constexpr int kStatusItemLayer = 25;
constexpr double kMaxStatusWindowHeight = 48;
constexpr double kMinStatusWindowWidth = 8;
constexpr double kOwnIconSlack = 2;                // points, left edge and width
constexpr double kShowHiddenButtonMargin = 2;      // points on either side of "»"
constexpr float kSnapshotTimeout = 0.5f;           // seconds per accessibility call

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

struct MinimalMenu {
    std::shared_ptr<platform::Menu> menu;
};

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

ArrangeModel::ArrangeModel(OwnIconFrame provider)
    : ownIconFrame(std::move(provider)), scanner(std::make_shared<ItemScanner>()),
      capturer(std::make_shared<ItemCapturer>()), isModern_(MenuBarLayout::isModern()),
      context_(runtime::Context::currentShared()) {}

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

std::shared_ptr<platform::Menu> ArrangeModel::minimalMenu() {
    auto& holder = runtime::Context::current()->local<MinimalMenu>();
    if (!holder.menu) {
        auto item = std::make_shared<platform::MenuItem>();
        item->submenu = std::make_shared<platform::Menu>();
        item->submenu->title = "Kestrune";
        holder.menu = std::make_shared<platform::Menu>();
        holder.menu->addItem(item);
    }
    return holder.menu;
}

// --- Reading the menu bar ----------------------------------------------------------------------

namespace {

// A status item window of the window list, with its owner.
struct StatusWindow {
    ArrangeWin win;
    std::int64_t pid = 0;
};

std::vector<StatusWindow> statusWindows() {
    using namespace platform;
    auto list = platform::current().windowServer().copyWindowInfo(WindowListOption::all);
    std::vector<StatusWindow> out;
    if (!list) return out;
    for (const auto& window : *list) {
        if (base::intValue(window, kCGWindowLayer) != kStatusItemLayer) continue;
        auto number = base::intValue(window, kCGWindowNumber);
        if (!number || *number < 0 || *number > std::numeric_limits<WindowID>::max()) continue;
        const base::Dict* bounds = base::dictValue(window, kCGWindowBounds);
        if (!bounds) continue;
        auto x = base::numberValue(*bounds, "X"), y = base::numberValue(*bounds, "Y");
        auto width = base::numberValue(*bounds, "Width"), height = base::numberValue(*bounds, "Height");
        if (!x || !y || !width || !height) continue;
        if (*y != 0 || !(*height <= kMaxStatusWindowHeight) || !(*width >= kMinStatusWindowWidth)) continue;
        if (auto alpha = base::numberValue(window, kCGWindowAlpha); alpha && !(*alpha > 0)) continue;
        out.push_back({ArrangeWin{static_cast<WindowID>(*number), base::Rect(*x, *y, *width, *height),
                                  base::boolValue(window, kCGWindowIsOnscreen).value_or(false)},
                       base::intValue(window, kCGWindowOwnerPID).value_or(0)});
    }
    return out;
}

// Modern path: which scanned item each status window shows, by owner and position (the item's
// middle inside the window). Windows that match no item, or more than one, stay out.
std::map<WindowID, MenuBarItem> itemsByWindow(const std::vector<MenuBarItem>& items,
                                              const std::vector<StatusWindow>& windows) {
    std::map<WindowID, MenuBarItem> out;
    std::set<WindowID> itemsTaken;
    for (const auto& w : windows) {
        const MenuBarItem* match = nullptr;
        int matches = 0;
        for (const auto& item : items) {
            if (!item.owner || item.owner->pid != w.pid) continue;
            double middle = item.frame.midX();
            if (w.win.frame.minX() <= middle && middle <= w.win.frame.maxX()) {
                match = &item;
                ++matches;
            }
        }
        if (matches == 1 && itemsTaken.insert(match->windowID).second) out.emplace(w.win.id, *match);
    }
    return out;
}

// Modern path during a run: the items at the places the window list gives them now, when
// every status window shows an item known from the run's start; nothing otherwise.
std::optional<std::vector<MenuBarItem>> knownItemsNow(const std::map<WindowID, MenuBarItem>& known) {
    std::vector<MenuBarItem> items;
    for (const auto& w : statusWindows()) {
        auto it = known.find(w.win.id);
        if (it == known.end()) return std::nullopt;
        MenuBarItem item = it->second;
        item.frame = w.win.frame;
        item.isOnScreen = w.win.onScreen;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

std::vector<ArrangeWin> ArrangeModel::rawWindows() {
    std::vector<ArrangeWin> out;
    for (auto& w : statusWindows()) out.push_back(w.win);
    std::stable_sort(out.begin(), out.end(),
                     [](const ArrangeWin& a, const ArrangeWin& b) { return a.frame.minX() < b.frame.minX(); });
    return out;
}

std::vector<ArrangeWin> ArrangeModel::modernLayout(const std::vector<MenuBarItem>& items,
                                                   const std::optional<MenuBarLayout::Snapshot>& snapshot) {
    std::vector<ArrangeWin> hidden, visible;
    // Hosts at (or within a hair of) the "»" button draw the overflow, not an item.
    std::vector<MenuBarLayout::Host> hosts;
    if (snapshot)
        for (const auto& host : snapshot->hosts) {
            if (host.pid == 0) continue;
            if (snapshot->showHiddenButton &&
                host.frame.intersects(snapshot->showHiddenButton->insetBy(-kShowHiddenButtonMargin, 0)))
                continue;
            hosts.push_back(host);
        }
    for (const auto& item : items) {
        if (!item.isOnScreen) {
            hidden.push_back({item.windowID, item.frame, false});
            continue;
        }
        base::Rect frame = item.frame;
        if (item.owner && snapshot) {
            double middle = item.frame.midX();
            for (const auto& host : hosts)
                if (host.pid == item.owner->pid && host.frame.minX() <= middle && middle <= host.frame.maxX()) {
                    frame = host.frame;
                    break;
                }
        }
        visible.push_back({item.windowID, frame, true});
    }
    std::stable_sort(visible.begin(), visible.end(),
                     [](const ArrangeWin& a, const ArrangeWin& b) { return a.frame.minX() < b.frame.minX(); });
    std::stable_sort(hidden.begin(), hidden.end(), [](const ArrangeWin& a, const ArrangeWin& b) { return a.id < b.id; });
    hidden.insert(hidden.end(), visible.begin(), visible.end());
    return hidden;
}

Task<std::vector<ArrangeWin>> ArrangeModel::currentLayout() {
    if (!isModern_) co_return rawWindows();
    // The read holds the scanner itself: the model may go while it runs. During a run the items
    // known from its start are placed by the window list, and accessibility is asked (a whole
    // scan) only when a window shows an item not known then.
    auto scanAndSnapshot = [s = scanner, known = runItems_] {
        std::optional<std::vector<MenuBarItem>> items;
        if (!known.empty()) items = knownItemsNow(known);
        if (!items) items = s->scan();
        auto snapshot = MenuBarLayout::snapshot(kSnapshotTimeout);
        return std::make_pair(std::move(*items), std::move(snapshot));
    };
    auto read = co_await runtime::background(scanAndSnapshot);
    co_return modernLayout(read.first, read.second);
}

Task<> ArrangeModel::learnRunItems() {
    runItems_.clear();
    if (!isModern_) co_return;
    const Life life = life_;
    auto scan = [s = scanner] { return itemsByWindow(s->scan(), statusWindows()); };
    auto known = co_await runtime::background(scan);
    if (life.expired()) co_return;
    runItems_ = std::move(known);
}

std::map<WindowID, ArrangeEntry::Kind> ArrangeModel::ownWindows(const std::vector<MenuBarItem>& items) {
    auto ownPID = platform::current().processIdentifier();
    auto isOwn = [&](const MenuBarItem& item) { return item.owner && item.owner->pid == ownPID; };
    std::vector<std::pair<WindowID, base::Rect>> candidates;
    if (isModern_) {
        for (const auto& item : items)
            if (isOwn(item)) candidates.emplace_back(item.windowID, item.frame);
    } else {
        for (const auto& w : rawWindows()) candidates.emplace_back(w.id, w.frame);
    }
    std::map<WindowID, ArrangeEntry::Kind> own;
    if (auto frame = ownIconFrame ? ownIconFrame() : std::nullopt) {
        for (const auto& [id, rect] : candidates)
            if (std::abs(rect.minX() - frame->minX()) < kOwnIconSlack &&
                std::abs(rect.width() - frame->width()) < kOwnIconSlack) {
                own[id] = ArrangeEntry::Kind::ownIcon;
                break;
            }
    }
    if (isModern_)
        for (const auto& item : items)
            if (isOwn(item)) own.try_emplace(item.windowID, ArrangeEntry::Kind::ownIcon);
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
    for (const auto& item : items)
        if (item.owner) owners[item.windowID] = *item.owner;

    ItemCapturer::Images images;
    if (platform::current().screenCapture().preflightAccess()) {
        auto holder = capturer;
        images = co_await holder->capture(items);
        if (life.expired()) co_return;
    }
    auto own = ownWindows(items);

    std::vector<ArrangeWin> windows;
    if (isModern_) {
        auto readSnapshot = [] { return MenuBarLayout::snapshot(kSnapshotTimeout); };
        auto snapshot = co_await runtime::background(readSnapshot);
        if (life.expired()) co_return;
        windows = modernLayout(items, snapshot);
    } else {
        windows = rawWindows();
    }

    std::vector<ArrangeEntry> rows;
    for (const auto& w : windows) {
        ArrangeEntry row;
        row.id = w.id;
        if (own.count(w.id)) {
            row.name = "Kestrune";
            row.kind = ArrangeEntry::Kind::ownIcon;
            row.isOnScreen = w.onScreen;
            row.appIcon = platform::current().application().applicationIconImage();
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
        // Classic: a fallback symbol reads better than the capture; modern: the capture wins.
        if (auto captured = images.find(w.id); captured != images.end())
            row.image = trimmedTransparentMargins(captured->second);
        if (!(isModern_ && row.image))
            if (auto symbol = item.symbolIcon()) row.image = *symbol;
        row.appIcon = item.appIcon();
        row.isOnScreen = item.isOnScreen;
        rows.push_back(std::move(row));
    }
    // An apply that began meanwhile reads the menu bar itself when it ends; this older picture
    // would replace the order it is placing and its outcome.
    if (!forRun && (appliesStarted_ != appliesBefore || isBusy)) co_return;
    std::vector<WindowID> order;
    for (const auto& row : rows) order.push_back(row.id);
    // The menu bar moved for another reason than the run that can be undone.
    if (!forRun && !undoOrder.get().empty() && order != afterRun_) undoOrder = std::vector<WindowID>();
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
        if (auto it = now.find(e.id); it != now.end() && it->second->kind == ArrangeEntry::Kind::item)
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
        if (row.kind != ArrangeEntry::Kind::item) out.push_back(row);
    return out;
}

// --- The lists ---------------------------------------------------------------------------------

std::vector<ArrangeEntry> ArrangeModel::pinned() const {
    std::vector<ArrangeEntry> out;
    for (const auto& e : desired.get())
        if (e.kind != ArrangeEntry::Kind::item) out.push_back(e);
    return out;
}

std::vector<ArrangeEntry> ArrangeModel::movable() const {
    std::vector<ArrangeEntry> out;
    for (const auto& e : desired.get())
        if (e.kind == ArrangeEntry::Kind::item) out.push_back(e);
    return out;
}

bool ArrangeModel::isDirty() const { return P::isDirty(desired, entries); }

std::optional<ArrangeEntry> ArrangeModel::rightAnchor() const { return P::rightAnchor(desired, isModern_); }

std::optional<std::string> ArrangeModel::planText() const {
    if (!isDirty()) return std::nullopt;
    // The order as last read stands for the layout: the planning looks at windows and whether
    // they are drawn, not at where they are.
    std::vector<ArrangeWin> layout;
    for (const auto& e : entries.get()) layout.push_back({e.id, {}, e.isOnScreen});
    auto plan = P::plan(desired, entries, layout);
    return P::forecastText(P::forecast(plan, layout, isModern_, rightAnchor()), isModern_);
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
    auto& system = platform::current();
    if (!system.accessibility().isProcessTrusted()) {
        lastError = ArrangeError::accessibility().errorDescription(isModern_);
        co_return;
    }
    const Life life = life_;
    isBusy = true;
    ++appliesStarted_;
    lastError = std::nullopt;
    const auto before = entries.get();
    // Whatever this run leaves, the order before an earlier one is no longer one step back.
    forgetUndo();
    // The run is busy until the menu bar has been read again; the gate and the appearance end
    // with the drags.
    RunGuard busy(life, [this] { isBusy = false; });
    RunGuard guard(life, [this] { endRun(); });

    auto& app = system.application();
    app.setMainMenu(minimalMenu());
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

    mouseGate.engage();
    bool keepEdit = false;
    auto result = co_await runPlan(life);
    if (life.expired()) co_return;
    if (result) {
        status = std::string("Done");
    } else {
        lastError = result.error().errorDescription(isModern_);
        Diag::log([text = result.error().text()] { return "arrange: " + text; });
        // Nothing could be dragged: the edit stays for the user to see what was not done.
        keepEdit = result.error().kind() == ArrangeError::Case::cannotGrab;
    }
    guard.finish();

    co_await runtime::sleepFor(runtime::seconds(kBeforeRereadSeconds));
    if (life.expired()) co_return;
    auto remembered = status.get();
    co_await read(true, keepEdit);
    if (life.expired()) co_return;
    if (!lastError.get()) {
        // What Undo goes back to, and the order that must stay for it to be offered.
        std::vector<WindowID> previous;
        for (const auto& e : before) previous.push_back(e.id);
        afterRun_.clear();
        for (const auto& e : entries.get()) afterRun_.push_back(e.id);
        undoOrder = std::move(previous);
    }
    busy.finish();
    status = lastError.get() ? std::nullopt : remembered;
}

void ArrangeModel::endRun() {
    mouseGate.release();
    runItems_.clear();
    auto& app = platform::current().application();
    app.setActivationPolicy(platform::ActivationPolicy::accessory);
    app.setMainMenu(nullptr);
    runtime::mainLoop().after(runtime::seconds(kBringBackSeconds), [] {
        auto& app = platform::current().application();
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
    if (auto forecast = P::forecast(plan, first, isModern_, rightAnchor()); !forecast) co_return forecast.error();
    for (int drags = 0;;) {
        auto layout = co_await currentLayout();
        if (life.expired()) co_return ArrangeError::cancelled();
        auto next = P::pass(plan, layout, isModern_, rightAnchor());
        if (!next) co_return next.error();
        if (!next.value()) co_return Done{};
        // The limit is told only when the order is still not reached after the last drag.
        if (drags == kMaxDrags) co_return ArrangeError::dragFailed("?", "?");
        auto move = *next.value();
        status = "Moving " + move.entry.name + "\u2026";
        Diag::log([round = drags + 1, item = move.entry.name, anchor = move.anchor.name] {
            return "arrange: round " + std::to_string(round) + " move " + item + " left of " + anchor;
        });
        auto dragged = co_await drag(move.entry, move.anchor, life);
        if (!dragged) co_return dragged.error();
        ++drags;
    }
}

Task<ArrangeResult<ArrangeModel::Done>> ArrangeModel::drag(ArrangeEntry item, ArrangeEntry target, Life life) {
    auto& events = platform::current().events();
    const bool isModern = isModern_;
    for (int attempt = 1;; ++attempt) {
        auto layout = co_await currentLayout();
        if (life.expired()) co_return ArrangeError::cancelled();
        auto itemAt = indexOf(layout, item.id), targetAt = indexOf(layout, target.id);
        if (!itemAt) co_return ArrangeError::missing(item.name);
        if (!targetAt) co_return ArrangeError::missing(target.name);
        const ArrangeWin itemWin = layout[*itemAt], targetWin = layout[*targetAt];
        if (!itemWin.onScreen) co_return ArrangeError::cannotGrab({item.name});
        if (isModern && !targetWin.onScreen) co_return ArrangeError::dragFailed(item.name, target.name);

        base::Point start{itemWin.frame.midX(), itemWin.frame.midY()};
        double endX = std::max(targetWin.frame.minX() - kDropLeftOfAnchor, kLeftmostDrop);
        auto post = [&events, start, endX] { postDrag(events, start, endX); };
        co_await runtime::background(post);
        if (!co_await runtime::sleepFor(runtime::seconds(kSettleSeconds))) co_return ArrangeError::cancelled();
        if (life.expired()) co_return ArrangeError::cancelled();
        if (co_await isImmediatelyLeft(item.id, target.id)) co_return Done{};
        if (life.expired()) co_return ArrangeError::cancelled();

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
    co_await apply();
}

}  // namespace kestrune
