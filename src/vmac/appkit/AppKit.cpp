/*
 * Plays the part of AppKit for one process, on top of a window server that it shares with its
 * neighbours. Mouse and key events enter through handleMouse and handleKey, which offer them to a
 * running alert, then an open menu, then the process's own items and windows. runAlert and
 * popUpMenu block by running the main loop inside the call, and the events handled meanwhile fill
 * in the state they wait for. The window list is also read from other threads, so what
 * windowRecords reads is changed under a lock. processEnded cuts the tie to the window server and
 * releases those waiting calls.
 */
#include "vmac/appkit/AppKit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "vmac/AppIcons.h"
#include "vmac/appkit/AboutPanelView.h"
#include "vmac/display/Layout.h"
#include "vmac/SystemSettings.h"

namespace vmac {

using namespace platform;

namespace {

constexpr double kStatusBarThickness = 24;

class SimStatusBar : public StatusBar {
public:
    explicit SimStatusBar(AppKit& kit) : kit_(kit) {}
    std::shared_ptr<StatusItem> statusItem(double length) override;
    double thickness() override { return kStatusBarThickness; }

private:
    AppKit& kit_;
};

}  // namespace

// The application object the process talks to. It holds the activation state, the policy and the
// main menu itself, hands windows, alerts and the About panel over to the kit, and tells the kit
// after each change that may decide which application is in front.
class SimApplication : public Application {
public:
    explicit SimApplication(AppKit& kit) : kit_(kit), statusBar_(kit) {}
    void setDelegate(ApplicationDelegate* d) override { delegate_ = d; }
    ApplicationDelegate* delegate() const { return delegate_; }
    void run() override {
        auto* kit = &kit_;
        // Posted, so run returns at once. The delegate is looked up when the task runs, and may
        // still be set after this call.
        runtime::mainLoop().post([this, kit] {
            (void)kit;
            if (delegate_) delegate_->applicationDidFinishLaunching();
        });
    }
    pid_t processIdentifier() override { return kit_.pid(); }
    void setActivationPolicy(ActivationPolicy policy) override {
        policy_ = policy;
        kit_.neighbours().processes.setActivationPolicy(kit_.pid(), policy);
        kit_.frontMayHaveChanged();
    }
    ActivationPolicy activationPolicy() override { return policy_; }
    void activate(bool) override {
        active_ = true;
        // Activations draw their stamps from the same counter as the windows' stacking, so the two
        // can be compared.
        activatedAt_ = kit_.neighbours().windows.nextOrderStamp();
        ++activations;
        kit_.frontMayHaveChanged();
    }
    void deactivate() override {
        active_ = false;
        kit_.frontMayHaveChanged();
    }
    bool isActive() const { return active_; }
    std::uint64_t activatedAt() const { return activatedAt_; }
    void setMainMenu(std::shared_ptr<Menu> menu) override {
        mainMenu_ = std::move(menu);
        kit_.frontMayHaveChanged();
    }
    std::shared_ptr<Menu> mainMenu() override { return mainMenu_; }
    std::vector<std::shared_ptr<Window>> windows() override {
        std::vector<std::shared_ptr<Window>> out;
        for (auto& w : kit_.windows()) out.push_back(w);
        return out;
    }
    std::shared_ptr<Window> makeWindow(base::Rect contentRect, std::uint64_t styleMask, bool isPanel) override {
        return std::make_shared<SimWindow>(kit_, contentRect, styleMask, isPanel);
    }
    std::optional<NSEvent> currentEvent() override { return kit_.currentEvent(); }
    int runModal(const Alert& alert) override { return kit_.runAlert(alert); }
    bool isRunningModal() override { return kit_.alert().has_value(); }
    void cancelMenuTracking() override { kit_.cancelMenu(); }
    void orderFrontStandardAboutPanel(const AboutPanelOptions& options) override { kit_.showAbout(options); }
    base::Image applicationIconImage() override {
        return appIconFor(kit_.neighbours().scenario.kestrune.bundleId, kit_.neighbours().scenario.kestrune.name);
    }
    StatusBar& statusBar() override { return statusBar_; }
    void terminate() override {
        const auto& system = kit_.neighbours();
        pid_t pid = kit_.pid();
        // Ends after the current event, as the real one does once its caller returns.
        runtime::Context::Scope scope(system.systemContext);
        // The task captures the process table and the pid rather than this, because ending the
        // process may take the application object with it.
        system.runtime.loop.post([&processes = system.processes, pid] { processes.terminate(pid); });
    }
    // Counts calls to activate, including those made while the application is already active.
    int activations = 0;

private:
    // The kit owns this object through app_, so the reference stays valid for the object's whole
    // life.
    AppKit& kit_;
    SimStatusBar statusBar_;
    ApplicationDelegate* delegate_ = nullptr;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    bool active_ = false;
    std::uint64_t activatedAt_ = 0;  // the stacking order's stamp of the last activation
    std::shared_ptr<Menu> mainMenu_;
};

// The caller is the item's owner: the kit looks its items up through weak pointers, and an item
// takes its slot out of the menu bar when it is destroyed.
std::shared_ptr<StatusItem> SimStatusBar::statusItem(double length) {
    auto item = std::make_shared<SimStatusItem>(kit_, length);
    kit_.addStatusItem(item);
    return item;
}

AppKit::AppKit(Neighbours neighbours, pid_t pid) : neighbours_(std::move(neighbours)), pid_(pid) {
    // Made before the kit registers itself as a window layer, since methods such as isActive and
    // inFrontSince dereference app_.
    app_ = std::make_unique<SimApplication>(*this);
    neighbours_.windows.addWindowLayer(this);
}

AppKit::~AppKit() {
    if (attached_) neighbours_.windows.removeWindowLayer(this);
}

// Detaches the kit when its process ends; a second call does nothing. The flag is cleared first,
// so that frontMayHaveChanged and the destructors of status items leave the window server alone
// from here on. The waits in runAlert and popUpMenu then find their state finished and return.
void AppKit::processEnded() {
    if (!attached_) return;
    attached_ = false;
    neighbours_.windows.removeWindowLayer(this);
    // Replaces an answer already given as well; runAlert fills the response in only while it is
    // empty, so the abort stands.
    for (auto& a : alerts_) a->response = kModalResponseAbort;  // ends any nested run
    for (auto& m : menus_) m->closed = true;
}

Application& AppKit::application() { return *app_; }

std::shared_ptr<runtime::Context> AppKit::context() {
    return neighbours_.processContext();
}

// Turns a rectangle measured from the bottom left into one measured from the top left. On a
// display 900 high, y 100 with height 200 has its top edge at 300 and becomes y 600; turned again,
// 900 - (600 + 200) gives 100.
base::Rect AppKit::toScreen(const base::Rect& r) const {
    double h = neighbours_.scenario.display.height;
    return base::Rect(r.x(), h - r.maxY(), r.width(), r.height());
}

base::Rect AppKit::toKit(const base::Rect& r) const { return toScreen(r); }  // the flip is its own inverse

// Builds the AppKit form of a raw event, which the monitors and action handlers receive. A type
// without a case of its own comes out as mouseMoved.
NSEvent AppKit::toNSEvent(const CGEvent& e) const {
    NSEvent n;
    switch (e.type) {
        case CGEventType::leftMouseDown: n.type = NSEventType::leftMouseDown; break;
        case CGEventType::leftMouseUp: n.type = NSEventType::leftMouseUp; break;
        case CGEventType::rightMouseDown: n.type = NSEventType::rightMouseDown; break;
        case CGEventType::rightMouseUp: n.type = NSEventType::rightMouseUp; break;
        case CGEventType::otherMouseDown: n.type = NSEventType::otherMouseDown; break;
        case CGEventType::otherMouseUp: n.type = NSEventType::otherMouseUp; break;
        case CGEventType::leftMouseDragged: n.type = NSEventType::leftMouseDragged; break;
        case CGEventType::rightMouseDragged: n.type = NSEventType::rightMouseDragged; break;
        case CGEventType::scrollWheel: n.type = NSEventType::scrollWheel; break;
        case CGEventType::keyDown: n.type = NSEventType::keyDown; break;
        case CGEventType::keyUp: n.type = NSEventType::keyUp; break;
        default: n.type = NSEventType::mouseMoved; break;
    }
    // A point has no height to take off, so the flip is simply the display's height less y.
    n.locationInScreen = {e.location.x, neighbours_.scenario.display.height - e.location.y};
    // The four modifiers are carried over one by one, because the two flag sets are separate
    // constants; other bits are dropped.
    std::uint64_t f = 0;
    if (e.flags & kCGEventFlagMaskCommand) f |= NSEventModifierFlagCommand;
    if (e.flags & kCGEventFlagMaskAlternate) f |= NSEventModifierFlagOption;
    if (e.flags & kCGEventFlagMaskControl) f |= NSEventModifierFlagControl;
    if (e.flags & kCGEventFlagMaskShift) f |= NSEventModifierFlagShift;
    n.modifierFlags = f;
    n.keyCode = e.keyCode;
    n.characters = e.characters;
    n.scrollDeltaY = e.scrollDeltaY;
    return n;
}

// Returns the windows back to front: by level, then by order stamp, so level 0 with stamp 9 still
// lies behind level 3 with stamp 2. The caller must hold the list's mutex for as long as it uses
// the pointers, since a window's destructor waits for that mutex before it leaves the list.
std::vector<SimWindow*> AppKit::windowsLocked() {
    std::vector<SimWindow*> out = windowList_->windows;
    std::stable_sort(out.begin(), out.end(), [](SimWindow* a, SimWindow* b) {
        if (a->level() != b->level()) return a->level() < b->level();
        return a->orderStamp < b->orderStamp;
    });
    return out;
}

// Back to front, like windowsLocked, but as owners: the windows stay alive after the lock is
// released, even if the process's code lets go of one while the caller is still looping.
std::vector<std::shared_ptr<SimWindow>> AppKit::windows() {
    std::vector<std::shared_ptr<SimWindow>> out;
    std::shared_lock lock(windowList_->mutex);
    // A window whose last owner has let go is on its way out of the list.
    for (SimWindow* w : windowsLocked())
        if (auto owned = w->weak_from_this().lock()) out.push_back(std::move(owned));
    return out;
}

std::vector<std::shared_ptr<SimStatusItem>> AppKit::statusItems() {
    std::vector<std::shared_ptr<SimStatusItem>> out;
    // Items that are gone are skipped here, and their entries stay in the list.
    for (auto& w : statusItems_)
        if (auto s = w.lock()) out.push_back(s);
    return out;
}

// Read on any thread (the window list): the windows are read in place, never owned here, so
// a window is never destroyed off the main thread by this read.
std::vector<WindowRecord> AppKit::windowRecords() {
    std::vector<WindowRecord> out;
    std::shared_lock lock(windowList_->mutex);
    auto ws = windowsLocked();
    // Read from the back of the sorted list, so the records run front to back. Hidden windows are
    // listed too, with onScreen false.
    for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
        SimWindow* w = *it;
        WindowRecord r;
        r.number = w->windowNumber();
        r.ownerPid = pid_;
        r.ownerName = neighbours_.scenario.kestrune.name;
        r.layer = w->level();
        r.bounds = w->screenFrame();
        r.name = w->title();
        r.onScreen = w->isVisible();
        out.push_back(r);
    }
    return out;
}

// --- Monitors ---------------------------------------------------------------------------------

namespace {
// The mask bit a monitor must have asked for to receive this type. Types that are not listed, such
// as moves, drags and scrolling, give 0, which matches no mask, so monitors do not hear of them.
std::uint64_t maskFor(NSEventType t) {
    switch (t) {
        case NSEventType::leftMouseDown: return NSEventMaskLeftMouseDown;
        case NSEventType::leftMouseUp: return NSEventMaskLeftMouseUp;
        case NSEventType::rightMouseDown: return NSEventMaskRightMouseDown;
        case NSEventType::rightMouseUp: return NSEventMaskRightMouseUp;
        case NSEventType::otherMouseDown: return NSEventMaskOtherMouseDown;
        case NSEventType::keyDown: return NSEventMaskKeyDown;
        default: return 0;
    }
}
}  // namespace

std::shared_ptr<EventMonitor> AppKit::addGlobalMonitor(std::uint64_t mask, GlobalMonitorHandler h) {
    auto m = std::make_shared<Monitor>();
    m->global = true;
    m->mask = mask;
    m->globalHandler = std::move(h);
    // The kit holds the monitor until removeMonitor is called; dropping the returned pointer does
    // not stop it.
    monitors_.push_back(m);
    return m;
}

std::shared_ptr<EventMonitor> AppKit::addLocalMonitor(std::uint64_t mask, LocalMonitorHandler h) {
    auto m = std::make_shared<Monitor>();
    m->mask = mask;
    m->localHandler = std::move(h);
    monitors_.push_back(m);
    return m;
}

void AppKit::removeMonitor(const std::shared_ptr<EventMonitor>& monitor) {
    monitors_.erase(std::remove(monitors_.begin(), monitors_.end(), monitor), monitors_.end());
}

// Passes the event through the local monitors in the order they were added, each getting what the
// one before returned. An empty result ends the pass with false, and the event must then go no
// further. On true, out holds the event as the last monitor left it.
bool AppKit::dispatchToLocalMonitors(const CGEvent& e, std::optional<NSEvent>& out) {
    out = toNSEvent(e);
    // Taken once from the original type, so a handler that changes the type does not change which
    // monitors are asked.
    auto bit = maskFor(out->type);
    auto ctx = context();
    runtime::Context::Scope scope(ctx);
    // Loops over a copy, because a handler may add or remove monitors. One removed during the pass
    // is still called in it, and one added waits for the next event.
    for (auto m : std::vector<std::shared_ptr<Monitor>>(monitors_)) {
        if (m->global || !(m->mask & bit)) continue;
        out = m->localHandler(*out);
        if (!out) return false;  // swallowed
    }
    return true;
}

// Global monitors just watch: their handlers return nothing, so they can neither change the event
// nor stop it.
void AppKit::dispatchToGlobalMonitors(const CGEvent& e) {
    NSEvent n = toNSEvent(e);
    auto bit = maskFor(n.type);
    auto ctx = context();
    runtime::Context::Scope scope(ctx);
    for (auto m : std::vector<std::shared_ptr<Monitor>>(monitors_))
        if (m->global && (m->mask & bit)) m->globalHandler(n);
}

// --- Menus ------------------------------------------------------------------------------------

namespace {
// A pop-up menu hangs one point below what it drops from.
constexpr double kMenuGap = 1;
// How long the pointer rests before a tooltip shows.
constexpr double kTooltipDelaySeconds = 1.0;
}  // namespace

// Runs fn in the process's context, at once, so callers may capture locals by reference. When the
// process has no context or has been terminated, fn is skipped, and callers must have a sensible
// result ready for that, as tooltipAt does with its empty tip.
void AppKit::runInGuest(const std::function<void()>& fn) {
    auto ctx = context();
    if (!ctx || ctx->isTerminated()) return;
    runtime::Context::Scope scope(ctx);
    fn();
}

// Refreshes the plain copy of the frame and rows from the tracker, which holds the real state.
// Rows are paired with their frames up to the shorter of the two lists.
void AppKit::layoutMenu(OpenMenuState& m) {
    m.frame = m.tracker->frame();
    m.rows.clear();
    const auto& rows = m.tracker->rows();
    const auto& frames = m.tracker->layout().rows;
    for (std::size_t i = 0; i < rows.size() && i < frames.size(); ++i) m.rows.push_back({rows[i], frames[i]});
}

// Shows a menu below anchor, given in screen coordinates from the top left, and does not return
// until the menu has closed or the main loop stops. Menus can nest; the last in menus_ gets the
// input.
void AppKit::popUpMenu(std::shared_ptr<Menu> menu, base::Rect anchor, std::uint32_t slot) {
    // Comes before the tracker is built, so that the tracker sees the items the callback put in.
    if (menu->menuNeedsUpdate) menu->menuNeedsUpdate(*menu);
    const auto& d = neighbours_.scenario.display;
    auto state = std::make_shared<OpenMenuState>();
    state->menu = menu;
    state->anchor = anchor;
    state->slot = slot;
    // An anchor at y 0 with height 24 puts the top of the menu at 0 + 24 + 1 = 25.
    state->tracker = std::make_shared<appkit::MenuTracker>(menu, base::Point{anchor.x(), anchor.maxY() + kMenuGap},
                                                           base::Size{d.width, d.height});
    layoutMenu(*state);
    tooltip_.reset();
    menus_.push_back(state);
    runtime::mainLoop().runUntil([&] { return state->closed || runtime::mainLoop().isStopped(); });
    // Removes this call's own state rather than the last one, since nested menus need not be taken
    // off in the order they were opened.
    menus_.erase(std::remove(menus_.begin(), menus_.end(), state), menus_.end());
}

std::optional<OpenMenuState> AppKit::openMenu() {
    if (menus_.empty()) return std::nullopt;
    // The layout is brought up to date before the copy is handed out, as the tracker may have
    // changed since the menu opened.
    layoutMenu(*menus_.back());
    return *menus_.back();
}

std::optional<SceneMenu> AppKit::menuScene() {
    if (menus_.empty()) return std::nullopt;
    return menus_.back()->tracker->scene();
}

// The menu has closed (every open one: they close together); the chosen action runs after,
// in this process, as a tracked menu's does.
void AppKit::finishMenu(const appkit::MenuTracker::Result& result) {
    // The tracker reports events that leave the menu open as well; those change nothing here.
    if (!result.closed) return;
    // The states are marked, not removed. Each popUpMenu call takes out its own when its wait
    // ends, so menus_ is still filled when this returns.
    for (auto& m : menus_) {
        m->closed = true;
        m->tracker->close();
    }
    if (result.action) {
        auto ctx = context();
        if (ctx) {
            runtime::Context::Scope scope(ctx);
            // Posted rather than called, so the action does not run inside the event handler that
            // chose it.
            neighbours_.runtime.loop.post(result.action);
        }
    }
}

// Choosing a disabled item closes the menus and runs nothing.
void AppKit::chooseMenuItem(const std::shared_ptr<MenuItem>& item) {
    finishMenu({true, item->enabled ? item->action : nullptr});
}

void AppKit::cancelMenu() {
    if (!menus_.empty()) finishMenu({true, nullptr});
}

// Looks for the title in the front menu and tells whether the tracker found something to press;
// false also when no menu is open.
bool AppKit::pressMenuItem(const std::string& title) {
    if (menus_.empty()) return false;
    auto result = menus_.back()->tracker->press(title);
    if (!result) return false;
    finishMenu(*result);
    return true;
}

// Needs an open menu, which handleMouse has checked. The tracker reference stays good through
// finishMenu, because that leaves menus_ as it is. Events other than moves, presses and releases,
// such as scrolling, return false.
bool AppKit::handleMenuMouse(const CGEvent& e) {
    auto& tracker = *menus_.back()->tracker;
    switch (e.type) {
        case CGEventType::mouseMoved:
        case CGEventType::leftMouseDragged:
        case CGEventType::rightMouseDragged: tracker.mouseMoved(e.location); return true;
        case CGEventType::leftMouseDown:
        case CGEventType::rightMouseDown:
        case CGEventType::otherMouseDown: finishMenu(tracker.mouseDown(e.location)); return true;
        case CGEventType::leftMouseUp:
        case CGEventType::rightMouseUp:
        case CGEventType::otherMouseUp: finishMenu(tracker.mouseUp(e.location)); return true;
        default: return false;
    }
}

// --- Alerts -----------------------------------------------------------------------------------

void AppKit::layoutAlert(AlertState& a) {
    const auto& d = neighbours_.scenario.display;
    auto layout = display::layoutAlert(a.session->scene(), {d.width, d.height});
    a.frame = layout.frame;
    a.buttonFrames = layout.buttons;
    // The session may have added an "OK" button to an alert that had none, so the list is copied
    // back from its scene.
    a.alert.buttons = a.session->scene().buttons;
}

// Shows the alert and blocks until it is answered, the process ends or the main loop stops; the
// last two give kModalResponseAbort. A further alert may be run meanwhile, and then gets the input
// until it is done.
int AppKit::runAlert(const Alert& alert) {
    const auto& d = neighbours_.scenario.display;
    auto state = std::make_shared<AlertState>();
    state->alert = alert;
    state->session = std::make_shared<appkit::AlertSession>(alert, app_->applicationIconImage(), base::Size{d.width, d.height});
    layoutAlert(*state);
    tooltip_.reset();
    alerts_.push_back(state);
    runtime::mainLoop().runUntil([&] {
        // Picks up an answer from the session, but leaves a response already set alone, so that
        // the abort from processEnded is kept.
        if (!state->response) state->response = state->session->response();
        return state->response.has_value() || runtime::mainLoop().isStopped();
    });
    alerts_.erase(std::remove(alerts_.begin(), alerts_.end(), state), alerts_.end());
    return state->response.value_or(kModalResponseAbort);
}

std::optional<AlertState> AppKit::alert() {
    if (alerts_.empty()) return std::nullopt;
    return *alerts_.back();
}

std::optional<SceneAlert> AppKit::alertScene() {
    if (alerts_.empty()) return std::nullopt;
    return alerts_.back()->session->scene();
}

bool AppKit::pressAlertButton(const std::string& title) {
    if (alerts_.empty()) return false;
    auto& a = *alerts_.back();
    if (!a.session->press(title)) return false;
    // Copied at once, so that a caller of alert sees the answer before the waiting loop has looked
    // again.
    a.response = a.session->response();
    return true;
}

// Needs a running alert. The left button works the session; presses and releases of the others are
// taken without effect, while moves, drags and scrolling return false.
bool AppKit::handleAlertMouse(const CGEvent& e) {
    auto& a = *alerts_.back();
    bool down = isMousePress(e), up = isMouseRelease(e);
    // A modal alert takes every click: on a button it answers, elsewhere nothing happens.
    if (e.type == CGEventType::leftMouseDown) a.session->mouseDown(e.location);
    if (e.type == CGEventType::leftMouseUp) {
        a.session->mouseUp(e.location);
        a.response = a.session->response();
    }
    return down || up;
}

// The window is made on the first call and reused afterwards, while the view is built anew from
// the options passed in.
void AppKit::showAbout(const AboutPanelOptions& options) {
    about_ = AboutState{options, true};
    auto view = std::make_shared<appkit::AboutPanelView>(app_->applicationIconImage(), options);
    if (!aboutWindow_) {
        base::Size size = view->fittingSize();
        aboutWindow_ = std::make_shared<SimWindow>(*this, base::Rect{0, 0, size.width, size.height},
                                                   NSWindowStyleMaskTitled | NSWindowStyleMaskClosable, false);
        aboutWindow_->setReleasedWhenClosed(false);
    }
    // The size is set before the view, because setContentView gives the view its size from the
    // window's frame, and before center, which works from that frame too.
    aboutWindow_->setContentSize(view->fittingSize());
    aboutWindow_->setContentView(view, std::nullopt);
    aboutWindow_->center();
    aboutWindow_->makeKeyAndOrderFront();
}

std::optional<AboutState> AppKit::about() {
    // Worked out on each call, because the title bar's close button hides the window without going
    // through closeAbout.
    if (about_) about_->visible = aboutWindow_ && aboutWindow_->isVisible();
    return about_;
}

// Hides the window but keeps it for the next showAbout. Clearing about_ makes about return
// nothing, whereas the title bar button leaves the state there with visible false.
void AppKit::closeAbout() {
    if (aboutWindow_) aboutWindow_->close();
    about_.reset();
}

// --- Hover and tooltips -----------------------------------------------------------------------

std::optional<std::string> AppKit::tooltipAt(base::Point p) {
    // Status items are asked before the windows. The item under the pointer settles the answer,
    // even when it has no tip.
    for (auto& item : statusItems()) {
        auto slot = neighbours_.windows.statusSlot(item->slot());
        if (slot && slot->shown.contains(p))
            return item->toolTip().empty() ? std::nullopt : std::optional(item->toolTip());
    }
    auto ws = windows();
    // The front visible window under the pointer decides alone. If the point is in its title bar,
    // or its view has no tip, windows behind it are not asked.
    for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
        auto& w = *it;
        if (!w->isVisible()) continue;
        base::Rect f = w->contentScreenFrame();
        if (!w->screenFrame().contains(p)) continue;
        auto content = w->contentView();
        if (!content || !f.contains(p)) return std::nullopt;
        std::optional<std::string> tip;
        // The view gets the point relative to its own top left: with the content at (100, 50), a
        // pointer at (130, 70) becomes (30, 20).
        runInGuest([&] { tip = content->tooltipAt({p.x - f.x(), p.y - f.y()}); });
        return tip;
    }
    return std::nullopt;
}

std::optional<SceneTooltip> AppKit::tooltip() {
    if (!tooltip_) return std::nullopt;
    // The text is asked for again on each read, so a tip that has changed shows its new words and
    // one that has gone takes the tooltip with it.
    if (auto text = tooltipAt(tooltip_->pointer))
        tooltip_->text = *text;
    else
        tooltip_.reset();
    return tooltip_;
}

// The pointer moved: any tooltip goes, and one is asked for once the pointer has rested.
void AppKit::hover(const CGEvent& e) {
    tooltip_.reset();
    tooltipTimer_.invalidate();
    if (!menus_.empty() || !alerts_.empty()) return;
    base::Point at = e.location;
    runtime::Context::Scope scope(neighbours_.systemContext);
    tooltipTimer_ = runtime::mainLoop().after(runtime::seconds(kTooltipDelaySeconds), [this, at] {
        // Checked again when the timer fires, because the pointer may have moved or a menu or an
        // alert may have opened during the wait.
        if (neighbours_.events.pointer() != at || !menus_.empty() || !alerts_.empty()) return;
        if (auto text = tooltipAt(at)) tooltip_ = SceneTooltip{at, *text};
    });
}

// --- Event routing ----------------------------------------------------------------------------

void AppKit::makeKey(SimWindow* w) {
    if (keyWindow_ == w) return;
    SimWindow* old = keyWindow_;
    // Set before the old window's delegate is told, so that the callback already finds the new key
    // window in place.
    keyWindow_ = w;
    if (old && old->delegate()) runInGuest([&] { old->delegate()->didResignKey(); });
    frontMayHaveChanged();
}

void AppKit::makeMain(SimWindow* w) { mainWindow_ = w; }

bool AppKit::isActive() { return static_cast<SimApplication&>(*app_).isActive(); }

ApplicationDelegate* AppKit::applicationDelegate() { return static_cast<SimApplication&>(*app_).delegate(); }

namespace {
bool isDocumentWindow(SimWindow& w) { return w.isVisible() && !w.isPanel() && (w.styleMask() & NSWindowStyleMaskTitled); }
}  // namespace

// Gives the stamp of the last activation while the application counts as being in front, and
// nothing otherwise. Being active is not enough: it must also have a titled key window, a key
// panel over its shown main window, or a main menu under the regular policy. An active application
// with nothing but a status item does not count.
std::optional<std::uint64_t> AppKit::inFrontSince() {
    auto& app = static_cast<SimApplication&>(*app_);
    if (!app.isActive()) return std::nullopt;
    bool titledKey = keyWindow_ && isDocumentWindow(*keyWindow_);
    // A panel that took the key (the picker over the settings window) leaves the application
    // in front while its main window is still shown.
    bool panelOverMain = keyWindow_ && keyWindow_->isPanel() && keyWindow_->isVisible() && liveMainWindow() &&
                         isDocumentWindow(*liveMainWindow());
    bool ownMenus = app.activationPolicy() == ActivationPolicy::regular && app.mainMenu();
    if (!titledKey && !panelOverMain && !ownMenus) return std::nullopt;
    return app.activatedAt();
}

// The stored pointer is compared with the windows in the list and not followed, so it does no harm
// if its window no longer exists.
SimWindow* AppKit::liveMainWindow() {
    for (auto& w : windows())
        if (w.get() == mainWindow_) return mainWindow_;
    return nullptr;
}

// While the application is active, the window that leaves the screen with the key hands it
// to the main window, or else to the front document window, as closing a window does on a
// Mac: a panel that closes gives the key back to the window that had it before.
void AppKit::windowLeftScreen(SimWindow* gone) {
    bool wasKey = keyWindow_ == gone;
    if (mainWindow_ == gone) mainWindow_ = nullptr;
    if (!wasKey) return;
    // The window gives up the key before a successor is sought, so its delegate hears of the loss
    // even when no other window can take over.
    resignKey(gone);
    if (!isActive()) return;
    // Read after the delegate's callback, which may itself have opened or closed windows.
    auto ws = windows();
    SimWindow* next = liveMainWindow();
    if (next && !isDocumentWindow(*next)) next = nullptr;
    // Looks from the front for a window that may take the key. The window that is leaving is not
    // found, because orderOut has already marked it hidden and isDocumentWindow asks for a visible
    // one.
    for (auto it = ws.rbegin(); !next && it != ws.rend(); ++it)
        if (isDocumentWindow(**it) && (!(*it)->delegate() || (*it)->delegate()->canBecomeKey())) next = it->get();
    if (next) next->makeKeyWindow();
}

std::vector<std::string> AppKit::menuBarMenus() {
    std::vector<std::string> titles;
    auto menu = app_->mainMenu();
    if (!menu) return titles;
    // The first item is the application's own menu, shown as its name.
    for (std::size_t i = 1; i < menu->items.size(); ++i) {
        const auto& item = menu->items[i];
        if (!item || item->hidden || item->isSeparator) continue;
        // The submenu's title comes first and the item's own is the fallback, used when there is
        // no submenu or its title is empty.
        titles.push_back(item->submenu && !item->submenu->title.empty() ? item->submenu->title : item->title);
    }
    return titles;
}

// Leaves the process without a key window, where makeKey passes the key on. Nothing happens when w
// does not hold it, so the delegate is not told twice.
void AppKit::resignKey(SimWindow* w) {
    if (keyWindow_ != w) return;
    keyWindow_ = nullptr;
    if (w->delegate()) runInGuest([&] { w->delegate()->didResignKey(); });
    frontMayHaveChanged();
}

void AppKit::frontMayHaveChanged() {
    if (attached_) neighbours_.windows.frontMayHaveChanged();
}

namespace {
bool isDrag(const CGEvent& e) {
    return e.type == CGEventType::leftMouseDragged || e.type == CGEventType::rightMouseDragged;
}
}  // namespace

// The kit's first refusal of a mouse event, by what is under the pointer: an alert or a menu
// running takes every event; then this process's status items, then its windows front to
// back; anything else is another application's.
bool AppKit::handleMouse(const CGEvent& e) {
    if (e.type == CGEventType::mouseMoved) {
        hover(e);
    } else if (isMousePress(e) || isMouseRelease(e)) {
        // A click ends a tooltip, and none comes back until the pointer moves on.
        tooltip_.reset();
        tooltipTimer_.invalidate();
    }
    // An alert goes before a menu, so with both up the menu gets nothing until the alert is
    // answered.
    if (!alerts_.empty()) return handleAlertMouse(e);
    if (!menus_.empty()) return handleMenuMouse(e);
    // An empty result means no item is under the pointer. One that holds false means an item is
    // there but has no use for the event, and the search ends without asking the windows.
    if (auto taken = handleStatusItemMouse(e)) return *taken;
    auto under = windowUnder(e);
    // The window left behind is told before the new one gets the event, so its hover effects end
    // first.
    leaveHoveredWindow(e, under.get());
    if (!under) return handleMouseElsewhere(e);
    return handleWindowMouse(*under, e);
}

// A press on one of this process's drawn status items, and the release on the same item
// that clicks it; nothing when no item is under the pointer.
std::optional<bool> AppKit::handleStatusItemMouse(const CGEvent& e) {
    bool down = isMousePress(e), up = isMouseRelease(e);
    for (auto& item : statusItems()) {
        auto slot = neighbours_.windows.statusSlot(item->slot());
        if (!slot || !slot->shown.contains(e.location)) continue;
        if (down) {
            // A press is just remembered here; the item acts on the release.
            pressedItem_ = item.get();
            return true;
        }
        if (up && pressedItem_ == item.get()) {
            pressedItem_ = nullptr;
            NSEvent n = toNSEvent(e);
            auto ctx = context();
            runtime::Context::Scope scope(ctx);
            item->click(n);
            return true;
        }
        // A release whose press began elsewhere is taken without a click. A move over the item
        // gives false.
        return down || up;
    }
    // A release away from the items forgets the press, so a later release on that item does not
    // click it.
    if (up) pressedItem_ = nullptr;
    return std::nullopt;
}

// This process's window under the pointer, front to back; a window that took a press keeps
// the drag and the release.
std::shared_ptr<SimWindow> AppKit::windowUnder(const CGEvent& e) {
    auto ws = windows();
    for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
        auto& w = *it;
        if (!w->isVisible()) continue;
        // A window of System Settings in front of this one takes the event.
        bool inside = w->screenFrame().contains(e.location) &&
                      !neighbours_.systemSettings.coversAbove(e.location, w->level(), w->orderStamp);
        // The window that took the press matches even when the pointer is outside its frame, so a
        // drag can go on past its edge.
        bool captured = mouseDownWindow_ == w.get() && (isMouseRelease(e) || isDrag(e));
        if (inside || captured) return w;
    }
    return nullptr;
}

// The view the pointer left hears so (its hover effects end).
void AppKit::leaveHoveredWindow(const CGEvent& e, SimWindow* under) {
    if ((e.type != CGEventType::mouseMoved && e.type != CGEventType::leftMouseDragged) || !hoverWindow_ ||
        hoverWindow_ == under)
        return;
    SimWindow* left = hoverWindow_;
    hoverWindow_ = nullptr;
    // The window may have gone since it was hovered, so it is sought among the living ones before
    // it is used.
    for (auto& w : windows())
        if (w.get() == left && w->contentView()) {
            ViewMouseEvent v;
            v.kind = ViewMouseEvent::Kind::exited;
            auto content = w->contentView();
            runInGuest([&] { content->mouseEvent(v); });
        }
}

// Not for this process: other applications' events reach its global monitors, and a click
// elsewhere takes key status from its windows.
bool AppKit::handleMouseElsewhere(const CGEvent& e) {
    bool down = isMousePress(e);
    if (down || isMouseRelease(e)) dispatchToGlobalMonitors(e);
    if (down && keyWindow_) resignKey(keyWindow_);
    return false;
}

// An event in one of this process's windows: its local monitors see it first; a press
// brings the window forward (a title bar button does its work there), and the content view
// has the rest.
bool AppKit::handleWindowMouse(SimWindow& under, const CGEvent& e) {
    if (e.type == CGEventType::mouseMoved) hoverWindow_ = &under;
    std::optional<NSEvent> passed;
    // A swallowed event counts as handled, and a swallowed press neither raises the window nor
    // activates the application.
    if (!dispatchToLocalMonitors(e, passed)) return true;
    if (isMousePress(e)) {
        mouseDownWindow_ = &under;
        if (pressWindow(under, e.location)) {
            // The button has done its work and may have closed the window, so the coming release
            // is not tied to it.
            mouseDownWindow_ = nullptr;
            return true;
        }
    }
    // Cleared before the view hears of the release, since its handler may run an alert or a menu
    // and route further events before it returns.
    if (isMouseRelease(e)) mouseDownWindow_ = nullptr;
    deliverToContent(under, e, passed);
    return true;
}

// A press in a window makes it key and main where it can be, activates the application
// unless the window is a non-activating panel, and brings the window forward; true when a
// title bar button took the press.
bool AppKit::pressWindow(SimWindow& w, base::Point p) {
    bool nonActivating = w.isPanel() && (w.styleMask() & NSWindowStyleMaskNonactivatingPanel);
    // A window without a delegate may become key and main. Main is considered just for a window
    // that may be key.
    if (!w.delegate() || w.delegate()->canBecomeKey()) {
        makeKey(&w);
        if (!w.delegate() || w.delegate()->canBecomeMain()) makeMain(&w);
    }
    // A non-activating panel can thus hold the key while its application stays inactive.
    if (!nonActivating) static_cast<SimApplication&>(*app_).activate(true);
    std::uint64_t stamp = neighbours_.windows.nextOrderStamp();  // a click brings the window forward
    {
        // The stamp was fetched beforehand, so the window server is not called with the list
        // locked. The lock itself is needed because windowRecords sorts by the stamp on other
        // threads.
        std::unique_lock changing(windowList_->mutex);
        w.orderStamp = stamp;
    }
    // Comes last, so a window that its button closes has already taken the key, and
    // windowLeftScreen hands it on.
    return pressTitleButton(w, p);
}

// Translates the event into the view's coordinates and calls the view. The modifiers are taken
// from the event as the local monitors left it, the place and the type from the original.
void AppKit::deliverToContent(SimWindow& w, const CGEvent& e, const std::optional<NSEvent>& passed) {
    base::Rect f = w.contentScreenFrame();
    auto content = w.contentView();
    // Moves outside the content, such as over the title bar, are dropped. Other events go through
    // with coordinates outside the view: content starting at y 128 and a press at y 110 give y
    // -18.
    if (!content || (e.type == CGEventType::mouseMoved && !f.contains(e.location))) return;
    ViewMouseEvent v;
    v.location = {e.location.x - f.x(), e.location.y - f.y()};
    v.rightButton = e.type == CGEventType::rightMouseDown || e.type == CGEventType::rightMouseUp ||
                    e.type == CGEventType::rightMouseDragged;
    v.modifierFlags = passed ? passed->modifierFlags : 0;
    v.scrollDeltaY = e.scrollDeltaY;
    switch (e.type) {
        case CGEventType::leftMouseDown:
        case CGEventType::rightMouseDown: v.kind = ViewMouseEvent::Kind::down; break;
        case CGEventType::leftMouseUp:
        case CGEventType::rightMouseUp: v.kind = ViewMouseEvent::Kind::up; break;
        case CGEventType::leftMouseDragged:
        case CGEventType::rightMouseDragged: v.kind = ViewMouseEvent::Kind::dragged; break;
        case CGEventType::scrollWheel: v.kind = ViewMouseEvent::Kind::scroll; break;
        default: v.kind = ViewMouseEvent::Kind::moved; break;
    }
    auto ctx = context();
    runtime::Context::Scope scope(ctx);
    // The event can be read through currentEvent just while the view handles it, and is cleared
    // straight after.
    setCurrentEvent(passed);
    content->mouseEvent(v);
    setCurrentEvent(std::nullopt);
}

// The title bar's buttons do what the window's style allows; a press on a disabled one does nothing.
bool AppKit::pressTitleButton(SimWindow& w, base::Point p) {
    std::uint64_t style = w.styleMask();
    if (!(style & NSWindowStyleMaskTitled)) return false;
    auto button = display::titleButtonAt(w.screenFrame(), p);
    // False tells handleWindowMouse that no button took the press, and it goes on to the content
    // view.
    if (!button) return false;
    switch (*button) {
        case display::TitleButton::close:
            if (!(style & NSWindowStyleMaskClosable)) return false;
            // Run as the process, because closing calls the window's delegate.
            runInGuest([&] { w.close(); });
            return true;
        case display::TitleButton::minimise:
            if (!(style & NSWindowStyleMaskMiniaturizable)) return false;
            runInGuest([&] { w.miniaturize(); });
            return true;
        case display::TitleButton::zoom:
            if (!(style & NSWindowStyleMaskResizable)) return false;
            runInGuest([&] { w.zoom(); });
            return true;
    }
    return false;
}

// Clicks an item by its slot, without a real mouse event: a left release is made up at the
// pointer's present place. True means the slot belongs to this process, even if the process has
// ended and the click is dropped.
bool AppKit::clickStatusItem(std::uint32_t slot) {
    for (auto& item : statusItems()) {
        if (item->slot() != slot) continue;
        CGEvent up;
        up.type = CGEventType::leftMouseUp;
        up.location = neighbours_.events.pointer();
        NSEvent n = toNSEvent(up);
        auto ctx = context();
        if (!ctx || ctx->isTerminated()) return true;
        runtime::Context::Scope scope(ctx);
        item->click(n);
        return true;
    }
    return false;
}

// Offers a key to the front alert, then the front menu, then the key window; true means it was
// taken. Without a visible key window the key belongs to another application, and just the global
// monitors hear of it.
bool AppKit::handleKey(const CGEvent& e) {
    tooltip_.reset();
    tooltipTimer_.invalidate();
    auto flags = toNSEvent(e).modifierFlags;
    if (!alerts_.empty()) {
        // Releases are taken too while an alert is up, so they do not reach the window behind it.
        if (e.type != CGEventType::keyDown) return true;
        auto& a = *alerts_.back();
        a.session->keyDown(e.keyCode, e.characters, flags);
        a.response = a.session->response();
        return true;
    }
    if (!menus_.empty()) {
        if (e.type == CGEventType::keyDown) finishMenu(menus_.back()->tracker->keyDown(e.keyCode, e.characters, flags));
        return true;
    }
    if (!keyWindow_ || !keyWindow_->isVisible()) {
        // Keys typed into another application.
        if (e.type == CGEventType::keyDown) dispatchToGlobalMonitors(e);
        return false;
    }
    std::optional<NSEvent> passed;
    // Monitors see presses alone. For a release passed stays empty, which is why the next lines
    // fall back on e.
    if (e.type == CGEventType::keyDown && !dispatchToLocalMonitors(e, passed)) return true;
    // The standard About panel is the system's own window: Command-W closes it.
    bool commandW = (flags & NSEventModifierFlagCommand) && (passed ? passed->characters : e.characters) == "w";
    if (e.type == CGEventType::keyDown && commandW && aboutWindow_ && keyWindow_ == aboutWindow_.get()) {
        closeAbout();
        return true;
    }
    if (auto content = keyWindow_->contentView(); content && e.type == CGEventType::keyDown) {
        ViewKeyEvent k;
        k.keyCode = passed ? passed->keyCode : e.keyCode;
        k.characters = passed ? passed->characters : e.characters;
        k.modifierFlags = flags;
        runtime::Context::Scope scope(context());
        setCurrentEvent(passed);
        content->keyEvent(k);
        setCurrentEvent(std::nullopt);
    }
    return true;
}

// --- Windows ----------------------------------------------------------------------------------

SimWindow::SimWindow(AppKit& kit, base::Rect contentRect, std::uint64_t style, bool isPanel)
    : kit_(kit), list_(kit.windowList()), number_(kit.neighbours().windows.allocateWindowNumber()),
      frame_(contentRect), style_(style), isPanel_(isPanel) {
    // A titled window asked for with content 300 high gets a frame 328 high. The origin is at the
    // bottom left, so the content stays put and the bar is added above it.
    if (style & NSWindowStyleMaskTitled) frame_.size.height += 28;  // the title bar
    std::unique_lock lock(list_->mutex);
    // The window lists itself as its last step. windows passes it over until its first shared
    // owner exists, because weak_from_this is still empty during construction.
    list_->windows.push_back(this);
}

SimWindow::~SimWindow() {
    // Waits for readers such as windowRecords, which use the bare pointer under the shared lock,
    // before the window is torn down.
    std::unique_lock lock(list_->mutex);
    std::erase(list_->windows, this);
}

void SimWindow::setFrame(base::Rect frame, bool display) {
    {
        // The guard covers just the write to frame_, which windowRecords reads on other threads;
        // the view is called after it has ended.
        auto changing = changingWhatIsListed();
        frame_ = frame;
    }
    double titleBar = (style_ & NSWindowStyleMaskTitled) ? 28 : 0;
    if (content_) content_->setFrameSize({frame.width(), frame.height() - titleBar});
    if (display) setNeedsDisplay();
}

// Keeps the origin, which is the bottom left corner, so a larger content makes the window grow
// upwards.
void SimWindow::setContentSize(base::Size size) {
    double titleBar = (style_ & NSWindowStyleMaskTitled) ? 28 : 0;
    {
        auto changing = changingWhatIsListed();
        frame_.size = {size.width, size.height + titleBar};
    }
    if (content_) content_->setFrameSize(size);
}

// Centres the window across the display and puts a third of the free height above it. With a
// display of 1440 by 900, a menu bar of 24 and a frame of 280 by 228, the free height is 876 - 228
// = 648; 216 of it goes above, so the origin is (580, 432).
void SimWindow::center() {
    const DisplaySpec d = kit_.neighbours().windows.display();
    double visibleTop = d.height - d.menuBarHeight;
    base::Point origin{(d.width - frame_.width()) / 2, visibleTop - (visibleTop - frame_.height()) / 3 - frame_.height()};
    auto changing = changingWhatIsListed();
    frame_.origin = origin;
}

Appearance SimWindow::effectiveAppearance() { return appearance_.value_or(kit_.neighbours().scenario.appearance); }

void SimWindow::setContentView(std::shared_ptr<ContentView> view, std::optional<VisualEffect> effect) {
    content_ = std::move(view);
    effect_ = effect;
    if (content_) {
        double titleBar = (style_ & NSWindowStyleMaskTitled) ? 28 : 0;
        // The view gets its size straight away, since the window may not change its frame again
        // before it draws.
        content_->setFrameSize({frame_.width(), frame_.height() - titleBar});
        content_->setNeedsDisplay = [this] { setNeedsDisplay(); };
    }
    setNeedsDisplay();
}

base::Rect SimWindow::screenFrame() { return kit_.toScreen(frame_); }

base::Rect SimWindow::contentScreenFrame() {
    base::Rect f = screenFrame();
    double titleBar = (style_ & NSWindowStyleMaskTitled) ? display::kTitleBarHeight : 0;
    // In screen coordinates y grows downwards, so the title bar is taken off the top.
    return {f.x(), f.y() + titleBar, f.width(), f.height() - titleBar};
}

// Brings the window to the front of its level, showing it if need be, without giving it the key or
// activating the application.
void SimWindow::orderFrontRegardless() {
    bool wasVisible = visible_;
    std::uint64_t stamp = kit_.neighbours().windows.nextOrderStamp();
    {
        auto changing = changingWhatIsListed();
        visible_ = true;
        orderStamp = stamp;
    }
    miniaturized_ = false;
    shownFrame = frame_;
    // The view hears didAppear when the window goes from hidden to shown, not when one already
    // visible is just raised.
    if (!wasVisible && content_) {
        auto ctx = kit_.context();
        runtime::Context::Scope scope(ctx);
        content_->didAppear();
    }
    // A key window shown again may bring its application forward.
    if (kit_.keyWindow() == this) kit_.frontMayHaveChanged();
}

// Does nothing when the delegate refuses the key. It neither shows the window nor activates the
// application.
void SimWindow::makeKeyWindow() {
    if (delegate_ && !delegate_->canBecomeKey()) return;
    kit_.makeKey(this);
    if (!delegate_ || delegate_->canBecomeMain()) kit_.makeMain(this);
}

void SimWindow::makeKeyAndOrderFront() {
    // Shown first, because inFrontSince counts a key window just when it is visible.
    orderFrontRegardless();
    makeKeyWindow();
}

void SimWindow::orderOut() {
    if (!visible_) return;
    {
        auto changing = changingWhatIsListed();
        visible_ = false;
    }
    // Called once visible_ is false, so the search for the next key window passes this one over.
    kit_.windowLeftScreen(this);
    if (content_) {
        auto ctx = kit_.context();
        runtime::Context::Scope scope(ctx);
        content_->didDisappear();
    }
}

void SimWindow::miniaturize() {
    if (!visible_) return;
    orderOut();
    // Set after orderOut has hidden the window; orderFrontRegardless clears it again.
    miniaturized_ = true;
}

// Switches between the full screen below the menu bar and the frame held in zoomedFrom_, which is
// filled just while the window is zoomed.
void SimWindow::zoom() {
    if (zoomedFrom_) {
        // The saved frame is taken out before it is applied, so the next call zooms in again.
        setFrame(*std::exchange(zoomedFrom_, std::nullopt), true);
        return;
    }
    // The screen below the menu bar, in kit coordinates.
    const DisplaySpec d = kit_.neighbours().windows.display();
    zoomedFrom_ = frame_;
    // From y 0 at the bottom, a display 900 high with a menu bar of 24 leaves a height of 876.
    setFrame({0, 0, d.width, d.height - d.menuBarHeight}, true);
}

void SimWindow::close() {
    // The delegate hears of the closing while the window is still as it was, and also when it is
    // already hidden, in which case orderOut does nothing.
    if (delegate_) delegate_->willClose();
    orderOut();
}

bool SimWindow::isKeyWindow() { return kit_.keyWindow() == this; }

// --- Status items -----------------------------------------------------------------------------

// A square item is as wide as the bar is thick; a variable one starts so and then takes its
// image's width with a margin on each side.
constexpr double kVariableItemMargin = 4;

SimStatusItem::SimStatusItem(AppKit& kit, double length) : kit_(kit), length_(length) {
    // A negative length is a kind of item rather than a width; such items start out as wide as the
    // bar is thick.
    double width = length < 0 ? kStatusBarThickness : length;
    slot_ = kit.neighbours().windows.addStatusSlot(kit.pid(), "", width);
}

SimStatusItem::~SimStatusItem() {
    // Once the process has ended its items are gone from the menu bar (and the machine may be
    // gone too).
    if (kit_.isAttached()) kit_.neighbours().windows.removeStatusSlot(slot_);
}

// Restores the item's place and visibility from the process's defaults under the given name.
// Values of the wrong type are treated as missing and leave the slot as it is.
void SimStatusItem::setAutosaveName(const std::string& name) {
    autosave_ = name;
    auto& defaults = kit_.neighbours().services.defaults();
    const std::string& domain = kit_.neighbours().scenario.kestrune.bundleId;
    auto position = defaults.get(domain, "NSStatusItem Preferred Position " + name);
    auto visible = defaults.get(domain, "NSStatusItem Visible " + name);
    double placed = 0;
    kit_.neighbours().windows.updateStatusSlot(slot_, [&](StatusSlot& s) {
        s.autosaveName = name;
        if (position && position->asNumber()) s.position = *position->asNumber();
        if (visible && visible->asBool()) s.visible = *visible->asBool();
        // Reads the place back from the slot, so that for an item without a stored one the window
        // server's own choice is what gets saved below.
        placed = s.position;
    });
    // An item placed anew has its place remembered at once, so that it comes back there.
    if (!position || !position->asNumber()) defaults.set(domain, "NSStatusItem Preferred Position " + name, base::Value(placed));
}

void SimStatusItem::setImage(const base::Image& image) {
    kit_.neighbours().windows.updateStatusSlot(slot_, [&](StatusSlot& s) {
        s.image = image;
        // An item of variable length follows its image: one 18.5 wide gives 19 + 2 * 4 = 27. An
        // empty image leaves the width alone.
        if (length_ == NSVariableStatusItemLength && image.size.width > 0)
            s.setup.width = std::ceil(image.size.width) + 2 * kVariableItemMargin;
    });
}

// A length of its own is the item's width, however long: the window server lays out what
// it is given, as the system's does.
void SimStatusItem::setLength(double length) {
    length_ = length;
    kit_.neighbours().windows.updateStatusSlot(slot_, [&](StatusSlot& s) {
        // A length of 30 gives 30. A variable item with an image 18 wide gets 18 + 8 = 26; without
        // an image, or for other negative lengths, the width is 24.
        if (length >= 0) s.setup.width = length;
        else if (length == NSVariableStatusItemLength && s.image && s.image->size.width > 0)
            s.setup.width = std::ceil(s.image->size.width) + 2 * kVariableItemMargin;
        else s.setup.width = kStatusBarThickness;
    });
}

void SimStatusItem::setImageTrailing(bool trailing) {
    kit_.neighbours().windows.updateStatusSlot(slot_, [&](StatusSlot& s) { s.imageTrailing = trailing; });
}

void SimStatusItem::setAccessibilityLabel(const std::string& label) {
    kit_.neighbours().windows.updateStatusSlot(slot_, [&](StatusSlot& s) { s.setup.description = label; });
}

void SimStatusItem::setToolTip(const std::string& tip) {
    toolTip_ = tip;
    kit_.neighbours().windows.updateStatusSlot(slot_, [&](StatusSlot& s) { s.toolTip = tip; });
}

bool SimStatusItem::sendsOn(NSEventType type) const {
    switch (type) {
        case NSEventType::leftMouseUp: return sendOn_ & NSEventMaskLeftMouseUp;
        case NSEventType::rightMouseUp: return sendOn_ & NSEventMaskRightMouseUp;
        case NSEventType::leftMouseDown: return sendOn_ & NSEventMaskLeftMouseDown;
        case NSEventType::rightMouseDown: return sendOn_ & NSEventMaskRightMouseDown;
        default: return false;
    }
}

// A left release opens the menu when there is one, ahead of the action and whatever the mask says.
// Other events go to the action if the mask asks for them, so an item can have a menu and still
// act on a right click.
void SimStatusItem::click(const NSEvent& event) {
    if (menu_ && event.type == NSEventType::leftMouseUp) {
        performClick();
        return;
    }
    if (!sendsOn(event.type) || !action_) return;
    // Lets the action ask currentEvent which button was used; cleared once the action returns.
    kit_.setCurrentEvent(event);
    action_();
    kit_.setCurrentEvent(std::nullopt);
}

// The click without an event. With a menu it does not return until the menu has closed.
void SimStatusItem::performClick() {
    if (menu_) {
        auto slot = kit_.neighbours().windows.statusSlot(slot_);
        // The slot's frame is already in the screen coordinates popUpMenu expects, so it is not
        // flipped as in frame. If the slot is gone, an empty rectangle stands in.
        kit_.popUpMenu(menu_, slot ? slot->frame : base::Rect(), slot_);
        return;
    }
    if (action_) {
        // No event led to this click, so the action must not find an older one.
        kit_.setCurrentEvent(std::nullopt);
        action_();
    }
}

// The item is its own window. While the slot is hidden or gone there is none, so callers must
// expect null.
Window* SimStatusItem::window() {
    auto slot = kit_.neighbours().windows.statusSlot(slot_);
    if (!slot || !slot->visible) return nullptr;
    return this;
}

std::uint32_t SimStatusItem::windowNumber() {
    auto slot = kit_.neighbours().windows.statusSlot(slot_);
    return slot ? slot->windowNumber : 0;
}

base::Rect SimStatusItem::frame() {
    auto slot = kit_.neighbours().windows.statusSlot(slot_);
    return slot ? kit_.toKit(slot->frame) : base::Rect();
}

}  // namespace vmac
