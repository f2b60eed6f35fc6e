#include "vmac/appkit/AppKit.h"

#include <algorithm>

#include "vmac/AppIcons.h"
#include "vmac/Guest.h"

namespace vmac {

using namespace platform;

namespace {

constexpr double kMenuRowHeight = 22;
constexpr double kMenuSeparatorHeight = 11;
constexpr double kMenuWidth = 260;
constexpr double kStatusBarThickness = 24;
std::uint64_t orderCounter = 0;  // window stacking order across all kits; only ever grows

class SimStatusBar : public StatusBar {
public:
    explicit SimStatusBar(AppKit& kit) : kit_(kit) {}
    std::shared_ptr<StatusItem> statusItem(double length) override;
    double thickness() override { return kStatusBarThickness; }

private:
    AppKit& kit_;
};

}  // namespace

class SimApplication : public Application {
public:
    explicit SimApplication(AppKit& kit) : kit_(kit), statusBar_(kit) {}
    void setDelegate(ApplicationDelegate* d) override { delegate_ = d; }
    void run() override {
        auto* kit = &kit_;
        runtime::mainLoop().post([this, kit] {
            (void)kit;
            if (delegate_) delegate_->applicationDidFinishLaunching();
        });
    }
    pid_t processIdentifier() override { return kit_.pid(); }
    void setActivationPolicy(ActivationPolicy policy) override {
        policy_ = policy;
        kit_.machine().setActivationPolicy(kit_.pid(), policy);
    }
    ActivationPolicy activationPolicy() override { return policy_; }
    void activate(bool) override { active_ = true; ++activations; }
    void deactivate() override { active_ = false; }
    bool isActive() const { return active_; }
    void setMainMenu(std::shared_ptr<Menu> menu) override { mainMenu_ = std::move(menu); }
    std::shared_ptr<Menu> mainMenu() override { return mainMenu_; }
    std::vector<std::shared_ptr<Window>> windows() override {
        std::vector<std::shared_ptr<Window>> out;
        for (auto& w : kit_.windows()) out.push_back(w);
        return out;
    }
    std::shared_ptr<Window> makeWindow(base::Rect contentRect, std::uint64_t styleMask, bool isPanel) override {
        auto w = std::make_shared<SimWindow>(kit_, contentRect, styleMask, isPanel);
        kit_.registerWindow(w);
        return w;
    }
    std::optional<NSEvent> currentEvent() override { return kit_.currentEvent(); }
    int runModal(const Alert& alert) override { return kit_.runAlert(alert); }
    void orderFrontStandardAboutPanel(const AboutPanelOptions& options) override { kit_.showAbout(options); }
    base::Image applicationIconImage() override { return appIconFor("org.kestrune.Kestrune", "Kestrune"); }
    StatusBar& statusBar() override { return statusBar_; }
    void terminate() override {
        auto& m = kit_.machine();
        pid_t pid = kit_.pid();
        // Ends after the current event, as the real one does once its caller returns.
        runtime::Context::Scope scope(m.systemContext());
        m.runtime().loop.post([&m, pid] { m.terminate(pid); });
    }
    int activations = 0;

private:
    AppKit& kit_;
    SimStatusBar statusBar_;
    ApplicationDelegate* delegate_ = nullptr;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    bool active_ = false;
    std::shared_ptr<Menu> mainMenu_;
};

std::shared_ptr<StatusItem> SimStatusBar::statusItem(double length) {
    auto item = std::make_shared<SimStatusItem>(kit_, length);
    kit_.addStatusItem(item);
    return item;
}

AppKit::AppKit(Machine& machine, pid_t pid) : machine_(machine), pid_(pid) {
    app_ = std::make_unique<SimApplication>(*this);
    machine_.addWindowLayer(this);
}

AppKit::~AppKit() { machine_.removeWindowLayer(this); }

void AppKit::processEnded() {
    machine_.removeWindowLayer(this);
    for (auto& a : alerts_) a->response = NSAlertFirstButtonReturn + 1000;  // ends any nested run
    for (auto& m : menus_) m->closed = true;
}

Application& AppKit::application() { return *app_; }

std::shared_ptr<runtime::Context> AppKit::context() {
    for (auto& g : machine_.guests())
        if (g->pid() == pid_) return g->context();
    return nullptr;
}

base::Rect AppKit::toScreen(const base::Rect& r) const {
    double h = machine_.scenario().display.height;
    return base::Rect(r.x(), h - r.maxY(), r.width(), r.height());
}

base::Rect AppKit::toKit(const base::Rect& r) const { return toScreen(r); }  // the flip is its own inverse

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
    n.locationInScreen = {e.location.x, machine_.scenario().display.height - e.location.y};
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

std::vector<std::shared_ptr<SimWindow>> AppKit::windows() {
    std::vector<std::shared_ptr<SimWindow>> out;
    for (auto& w : windows_)
        if (auto s = w.lock()) out.push_back(s);
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) {
        if (a->level() != b->level()) return a->level() < b->level();
        return a->orderStamp < b->orderStamp;
    });
    return out;
}

std::vector<std::shared_ptr<SimStatusItem>> AppKit::statusItems() {
    std::vector<std::shared_ptr<SimStatusItem>> out;
    for (auto& w : statusItems_)
        if (auto s = w.lock()) out.push_back(s);
    return out;
}

void AppKit::registerWindow(const std::shared_ptr<SimWindow>& w) { windows_.push_back(w); }

std::vector<WindowRecord> AppKit::windowRecords() {
    std::vector<WindowRecord> out;
    auto ws = windows();
    for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
        auto& w = *it;
        WindowRecord r;
        r.number = w->windowNumber();
        r.ownerPid = pid_;
        r.ownerName = "Kestrune";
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

bool AppKit::dispatchToLocalMonitors(const CGEvent& e, std::optional<NSEvent>& out) {
    out = toNSEvent(e);
    auto bit = maskFor(out->type);
    auto ctx = context();
    runtime::Context::Scope scope(ctx);
    for (auto m : std::vector<std::shared_ptr<Monitor>>(monitors_)) {
        if (m->global || !(m->mask & bit)) continue;
        out = m->localHandler(*out);
        if (!out) return false;  // swallowed
    }
    return true;
}

void AppKit::dispatchToGlobalMonitors(const CGEvent& e) {
    NSEvent n = toNSEvent(e);
    auto bit = maskFor(n.type);
    auto ctx = context();
    runtime::Context::Scope scope(ctx);
    for (auto m : std::vector<std::shared_ptr<Monitor>>(monitors_))
        if (m->global && (m->mask & bit)) m->globalHandler(n);
}

// --- Menus ------------------------------------------------------------------------------------

void AppKit::layoutMenu(OpenMenuState& m) {
    m.rows.clear();
    double y = m.anchor.maxY() + 4;
    double x = std::min(m.anchor.x(), machine_.scenario().display.width - kMenuWidth - 4);
    double top = y + 5;
    for (auto& item : m.menu->items) {
        if (item->hidden) continue;
        double h = item->isSeparator ? kMenuSeparatorHeight : kMenuRowHeight;
        m.rows.push_back({item, base::Rect(x + 5, top, kMenuWidth - 10, h)});
        top += h;
    }
    m.frame = base::Rect(x, y, kMenuWidth, top - y + 5);
}

void AppKit::popUpMenu(std::shared_ptr<Menu> menu, base::Rect anchor) {
    if (menu->menuNeedsUpdate) menu->menuNeedsUpdate(*menu);
    auto state = std::make_shared<OpenMenuState>();
    state->menu = menu;
    state->anchor = anchor;
    layoutMenu(*state);
    menus_.push_back(state);
    runtime::mainLoop().runUntil([&] { return state->closed || runtime::mainLoop().isStopped(); });
    menus_.erase(std::remove(menus_.begin(), menus_.end(), state), menus_.end());
}

std::optional<OpenMenuState> AppKit::openMenu() {
    if (menus_.empty()) return std::nullopt;
    layoutMenu(*menus_.back());
    return *menus_.back();
}

void AppKit::chooseMenuItem(const std::shared_ptr<MenuItem>& item) {
    for (auto& m : menus_) m->closed = true;
    if (item->action && item->enabled) {
        // The action runs once the menu has closed, as a tracked menu's does.
        auto action = item->action;
        runtime::mainLoop().post([action] { action(); });
    }
}

bool AppKit::pressMenuItem(const std::string& title) {
    if (menus_.empty()) return false;
    for (auto& item : menus_.back()->menu->items) {
        if (item->hidden || item->isSeparator || item->title != title) continue;
        if (!item->enabled || !item->action) return false;
        chooseMenuItem(item);
        return true;
    }
    return false;
}

// --- Alerts -----------------------------------------------------------------------------------

void AppKit::layoutAlert(AlertState& a) {
    const auto& d = machine_.scenario().display;
    double w = 260;
    double lines = 3 + static_cast<double>(a.alert.informativeText.size()) / 38.0;
    double h = 100 + lines * 15 + static_cast<double>(a.alert.buttons.size()) * 30;
    a.frame = base::Rect((d.width - w) / 2, std::max(60.0, (d.height - h) / 3), w, h);
    a.buttonFrames.clear();
    double y = a.frame.maxY() - 16 - 28.0 * static_cast<double>(a.alert.buttons.size());
    for (std::size_t i = 0; i < a.alert.buttons.size(); ++i) {
        // Buttons stack full width, the default one at the top.
        a.buttonFrames.push_back(base::Rect(a.frame.x() + 16, y, w - 32, 24));
        y += 28;
    }
}

int AppKit::runAlert(const Alert& alert) {
    auto state = std::make_shared<AlertState>();
    state->alert = alert;
    layoutAlert(*state);
    alerts_.push_back(state);
    runtime::mainLoop().runUntil([&] { return state->response.has_value() || runtime::mainLoop().isStopped(); });
    alerts_.erase(std::remove(alerts_.begin(), alerts_.end(), state), alerts_.end());
    return state->response.value_or(NSAlertFirstButtonReturn + 1000);
}

std::optional<AlertState> AppKit::alert() {
    if (alerts_.empty()) return std::nullopt;
    return *alerts_.back();
}

bool AppKit::pressAlertButton(const std::string& title) {
    if (alerts_.empty()) return false;
    auto& a = *alerts_.back();
    for (std::size_t i = 0; i < a.alert.buttons.size(); ++i)
        if (a.alert.buttons[i] == title) {
            a.response = NSAlertFirstButtonReturn + static_cast<int>(i);
            return true;
        }
    return false;
}

void AppKit::showAbout(const AboutPanelOptions& options) { about_ = AboutState{options, true}; }
std::optional<AboutState> AppKit::about() { return about_; }
void AppKit::closeAbout() { about_.reset(); }

// --- Event routing ----------------------------------------------------------------------------

void AppKit::makeKey(SimWindow* w) {
    if (keyWindow_ == w) return;
    SimWindow* old = keyWindow_;
    keyWindow_ = w;
    if (old && old->delegate()) {
        auto ctx = context();
        runtime::Context::Scope scope(ctx);
        old->delegate()->didResignKey();
    }
}

void AppKit::resignKey(SimWindow* w) {
    if (keyWindow_ != w) return;
    keyWindow_ = nullptr;
    if (w->delegate()) {
        auto ctx = context();
        runtime::Context::Scope scope(ctx);
        w->delegate()->didResignKey();
    }
}

bool AppKit::handleMouse(const CGEvent& e) {
    bool down = e.type == CGEventType::leftMouseDown || e.type == CGEventType::rightMouseDown ||
                e.type == CGEventType::otherMouseDown;
    bool up = e.type == CGEventType::leftMouseUp || e.type == CGEventType::rightMouseUp ||
              e.type == CGEventType::otherMouseUp;
    auto ctx = context();
    // A modal alert takes every click: on a button it answers, elsewhere nothing happens.
    if (!alerts_.empty()) {
        if (up) {
            auto& a = *alerts_.back();
            for (std::size_t i = 0; i < a.buttonFrames.size(); ++i)
                if (a.buttonFrames[i].contains(e.location)) a.response = NSAlertFirstButtonReturn + static_cast<int>(i);
        }
        return down || up;
    }
    // An open menu: a click on a row chooses it, a click elsewhere closes the menu.
    if (!menus_.empty()) {
        auto& m = *menus_.back();
        layoutMenu(m);
        if (up || down) {
            if (m.frame.contains(e.location)) {
                if (up)
                    for (auto& r : m.rows)
                        if (r.frame.contains(e.location) && !r.item->isSeparator && r.item->enabled && r.item->action)
                            chooseMenuItem(r.item);
                return true;
            }
            if (down) {
                for (auto& mm : menus_) mm->closed = true;
                return true;
            }
        }
        return e.type == CGEventType::mouseMoved;
    }
    // This process's status items.
    for (auto& item : statusItems()) {
        auto slot = machine_.statusSlot(item->slot());
        if (!slot || !slot->onScreen || !slot->frame.contains(e.location)) continue;
        if (down) {
            pressedItem_ = item.get();
            return true;
        }
        if (up && pressedItem_ == item.get()) {
            pressedItem_ = nullptr;
            NSEvent n = toNSEvent(e);
            runtime::Context::Scope scope(ctx);
            item->click(n);
            return true;
        }
        return down || up;
    }
    if (up) pressedItem_ = nullptr;
    // This process's windows, front to back.
    auto ws = windows();
    for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
        auto& w = *it;
        if (!w->isVisible()) continue;
        base::Rect f = w->screenFrame();
        bool inside = f.contains(e.location);
        if (!inside && !(mouseDownWindow_ == w.get() && (up || e.type == CGEventType::leftMouseDragged))) continue;
        std::optional<NSEvent> passed;
        if (!dispatchToLocalMonitors(e, passed)) return true;
        if (down) {
            mouseDownWindow_ = w.get();
            bool canKey = !w->delegate() || w->delegate()->canBecomeKey();
            if (canKey) {
                makeKey(w.get());
                if (!w->isPanel() || !(w->styleMask() & NSWindowStyleMaskNonactivatingPanel))
                    static_cast<SimApplication&>(*app_).activate(true);
            }
        }
        if (up) mouseDownWindow_ = nullptr;
        if (auto content = w->contentView()) {
            ViewMouseEvent v;
            v.location = {e.location.x - f.x(), e.location.y - f.y()};
            v.rightButton = e.type == CGEventType::rightMouseDown || e.type == CGEventType::rightMouseUp;
            v.modifierFlags = passed ? passed->modifierFlags : 0;
            v.scrollDeltaY = e.scrollDeltaY;
            switch (e.type) {
                case CGEventType::leftMouseDown:
                case CGEventType::rightMouseDown: v.kind = ViewMouseEvent::Kind::down; break;
                case CGEventType::leftMouseUp:
                case CGEventType::rightMouseUp: v.kind = ViewMouseEvent::Kind::up; break;
                case CGEventType::leftMouseDragged: v.kind = ViewMouseEvent::Kind::dragged; break;
                case CGEventType::scrollWheel: v.kind = ViewMouseEvent::Kind::scroll; break;
                default: v.kind = ViewMouseEvent::Kind::moved; break;
            }
            runtime::Context::Scope scope(ctx);
            setCurrentEvent(passed);
            content->mouseEvent(v);
            setCurrentEvent(std::nullopt);
        }
        return true;
    }
    // Not for this process: other applications' events reach its global monitors, and a click
    // elsewhere takes key status from its windows.
    if (down) {
        dispatchToGlobalMonitors(e);
        if (keyWindow_) resignKey(keyWindow_);
    }
    return false;
}

bool AppKit::handleKey(const CGEvent& e) {
    auto ctx = context();
    if (!alerts_.empty()) {
        if (e.type != CGEventType::keyDown) return true;
        auto& a = *alerts_.back();
        if (e.keyCode == kVK_Return && !a.alert.buttons.empty()) a.response = NSAlertFirstButtonReturn;
        if (e.keyCode == kVK_Escape && a.alert.buttons.size() > 1)
            a.response = NSAlertFirstButtonReturn + static_cast<int>(a.alert.buttons.size()) - 1;
        return true;
    }
    if (!menus_.empty()) {
        if (e.type != CGEventType::keyDown) return true;
        if (e.keyCode == kVK_Escape) {
            for (auto& m : menus_) m->closed = true;
            return true;
        }
        if (e.flags & kCGEventFlagMaskCommand)
            for (auto& item : menus_.back()->menu->items)
                if (!item->hidden && item->enabled && item->action && item->keyEquivalent == e.characters) {
                    chooseMenuItem(item);
                    return true;
                }
        return true;
    }
    if (!keyWindow_ || !keyWindow_->isVisible()) return false;
    std::optional<NSEvent> passed;
    if (e.type == CGEventType::keyDown && !dispatchToLocalMonitors(e, passed)) return true;
    if (auto content = keyWindow_->contentView()) {
        ViewKeyEvent k;
        k.keyCode = e.keyCode;
        k.characters = e.characters;
        k.modifierFlags = toNSEvent(e).modifierFlags;
        runtime::Context::Scope scope(ctx);
        if (e.type == CGEventType::keyDown) content->keyEvent(k);
    }
    return true;
}

// --- Windows ----------------------------------------------------------------------------------

SimWindow::SimWindow(AppKit& kit, base::Rect contentRect, std::uint64_t style, bool isPanel)
    : kit_(kit), number_(kit.machine().allocateWindowNumber()), frame_(contentRect), style_(style), isPanel_(isPanel) {
    if (style & NSWindowStyleMaskTitled) frame_.size.height += 28;  // the title bar
}

void SimWindow::setFrame(base::Rect frame, bool display) {
    frame_ = frame;
    if (content_) content_->setFrameSize(frame.size);
    if (display) needsDisplay = true;
}

void SimWindow::setContentSize(base::Size size) {
    double titleBar = (style_ & NSWindowStyleMaskTitled) ? 28 : 0;
    frame_.size = {size.width, size.height + titleBar};
    if (content_) content_->setFrameSize(size);
}

void SimWindow::center() {
    const auto& d = kit_.machine().scenario().display;
    double visibleTop = d.height - d.menuBarHeight;
    frame_.origin = {(d.width - frame_.width()) / 2, visibleTop - (visibleTop - frame_.height()) / 3 - frame_.height()};
}

Appearance SimWindow::effectiveAppearance() { return appearance_.value_or(kit_.machine().scenario().appearance); }

void SimWindow::setContentView(std::shared_ptr<ContentView> view, std::optional<VisualEffect> effect) {
    content_ = std::move(view);
    effect_ = effect;
    if (content_) {
        double titleBar = (style_ & NSWindowStyleMaskTitled) ? 28 : 0;
        content_->setFrameSize({frame_.width(), frame_.height() - titleBar});
        content_->setNeedsDisplay = [this] { needsDisplay = true; };
    }
}

base::Rect SimWindow::screenFrame() { return kit_.toScreen(frame_); }

void SimWindow::orderFrontRegardless() {
    bool wasVisible = visible_;
    visible_ = true;
    orderStamp = ++orderCounter;
    shownFrame = frame_;
    if (!wasVisible && content_) {
        auto ctx = kit_.context();
        runtime::Context::Scope scope(ctx);
        content_->didAppear();
    }
}

void SimWindow::makeKeyWindow() {
    if (delegate_ && !delegate_->canBecomeKey()) return;
    kit_.makeKey(this);
}

void SimWindow::makeKeyAndOrderFront() {
    orderFrontRegardless();
    makeKeyWindow();
}

void SimWindow::orderOut() {
    if (!visible_) return;
    visible_ = false;
    if (kit_.keyWindow() == this) kit_.resignKey(this);
    if (content_) {
        auto ctx = kit_.context();
        runtime::Context::Scope scope(ctx);
        content_->didDisappear();
    }
}

void SimWindow::close() {
    if (delegate_) delegate_->willClose();
    orderOut();
}

bool SimWindow::isKeyWindow() { return kit_.keyWindow() == this; }

// --- Status items -----------------------------------------------------------------------------

SimStatusItem::SimStatusItem(AppKit& kit, double length) : kit_(kit) {
    double width = length < 0 ? kStatusBarThickness + 6 : length;
    slot_ = kit.machine().addStatusSlot(kit.pid(), "", width);
}

SimStatusItem::~SimStatusItem() { kit_.machine().removeStatusSlot(slot_); }

void SimStatusItem::setAutosaveName(const std::string& name) {
    autosave_ = name;
    auto& defaults = kit_.machine().defaults();
    const std::string domain = "org.kestrune.Kestrune";
    auto position = defaults.get(domain, "NSStatusItem Preferred Position " + name);
    auto visible = defaults.get(domain, "NSStatusItem Visible " + name);
    kit_.machine().updateStatusSlot(slot_, [&](StatusSlot& s) {
        s.autosaveName = name;
        if (position && position->asNumber()) s.position = *position->asNumber();
        if (visible && visible->asBool()) s.visible = *visible->asBool();
    });
}

void SimStatusItem::setImage(const base::Image& image) {
    kit_.machine().updateStatusSlot(slot_, [&](StatusSlot& s) { s.image = image; });
}

void SimStatusItem::setToolTip(const std::string& tip) {
    toolTip_ = tip;
    kit_.machine().updateStatusSlot(slot_, [&](StatusSlot& s) { s.toolTip = tip; });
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

void SimStatusItem::click(const NSEvent& event) {
    if (menu_ && event.type == NSEventType::leftMouseUp) {
        performClick();
        return;
    }
    if (!sendsOn(event.type) || !action_) return;
    kit_.setCurrentEvent(event);
    action_();
    kit_.setCurrentEvent(std::nullopt);
}

void SimStatusItem::performClick() {
    if (menu_) {
        auto slot = kit_.machine().statusSlot(slot_);
        kit_.popUpMenu(menu_, slot ? slot->frame : base::Rect());
        return;
    }
    if (action_) {
        kit_.setCurrentEvent(std::nullopt);
        action_();
    }
}

Window* SimStatusItem::window() {
    auto slot = kit_.machine().statusSlot(slot_);
    if (!slot || !slot->visible) return nullptr;
    return this;
}

std::uint32_t SimStatusItem::windowNumber() {
    auto slot = kit_.machine().statusSlot(slot_);
    return slot ? slot->windowNumber : 0;
}

base::Rect SimStatusItem::frame() {
    auto slot = kit_.machine().statusSlot(slot_);
    return slot ? kit_.toKit(slot->frame) : base::Rect();
}

}  // namespace vmac
