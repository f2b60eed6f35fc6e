/*
 * Gathers the state of the simulated machine into a Scene, has the compositor draw it, and hands
 * the resulting frames to screen capture, the screenshot command and the driver's press lookup.
 * scene() collects the data, drawableScene() makes the window contents drawable inside their own
 * processes, and composeNow() draws and stores the frame. Guests reach this through a shared
 * Source, whose requests go to frame() or windowsFrame(); these reuse a frame younger than one
 * refresh and otherwise draw on the main loop. The stored frames and their times are read and
 * replaced under frameMutex_.
 */
#include "vmac/display/Display.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "runtime/Runtime.h"
#include "ui/HostingView.h"
#include "vmac/Driver.h"
#include "vmac/Guest.h"
#include "vmac/GuestSystem.h"
#include "vmac/Machine.h"
#include "vmac/MenuBarMenus.h"
#include "vmac/SystemSettings.h"
#include "vmac/appkit/AppKit.h"
#include "vmac/appkit/KitScreenCapture.h"
#include "ui/SymbolImages.h"
#include "vmac/display/Layout.h"

namespace vmac {

namespace {

// A display shows a new frame this often; captures within one refresh share it.
constexpr double kRefreshSeconds = 1.0 / 60;
// The front application's last menus keep this far from the leftmost item the menu bar shows.
constexpr double kMenusItemsGap = 8;

// The pointers belong to the guests, so use the list within one pass and don't keep it.
std::vector<AppKit*> appKits(Machine& machine) {
    std::vector<AppKit*> kits;
    for (auto& g : machine.processTable().guests())
        if (g->isRunning()) kits.push_back(&g->appKit());
    return kits;
}

// An application whose menus reach the status items loses its last menus in the drawing, so
// that nothing is drawn over an item.
void fitAppMenus(Scene& s) {
    // Starting from the display's width lets the menus run almost to the right edge when no item
    // is drawn. With the leftmost item at 900, menus are dropped from the end until their right
    // edge is at most 892.
    double leftmost = s.display.width;
    for (const auto& item : s.statusItems)
        if (item.drawn) leftmost = std::min(leftmost, item.frame.minX());
    if (s.overflowButton) leftmost = std::min(leftmost, s.overflowButton->minX());
    while (!s.appMenus.empty() && display::appMenusRightEdge(s) > leftmost - kMenusItemsGap) s.appMenus.pop_back();
}

// What of an item the menu bar shows: the part of its window that is drawn, or, for an
// image standing at the right end of a longer button, that end alone (the rest is empty).
base::Rect drawnPart(const StatusSlot& slot) {
    // An image 17.5 points wide in a part shown from 500 to 600 gives 18 + 8 = 26, so the result
    // spans 574 to 600. The min keeps the result inside the shown part when the image is wider
    // than it.
    constexpr double kImageMargin = 4;
    if (!slot.imageTrailing || !slot.image) return slot.shown;
    double w = std::min(slot.shown.width(), std::ceil(slot.image->size.width) + 2 * kImageMargin);
    return base::Rect(slot.shown.maxX() - w, slot.shown.y(), w, slot.shown.height());
}

// During a Command-drag the item held follows the pointer along the menu bar, drawn above the others.
void followDrag(Scene& s, const std::vector<StatusSlot>& slots, const ItemDrag& drag) {
    // Slots and s.statusItems are matched by index, so this must run while the items still stand
    // in slot order. Moving the held item to the end of the list is what puts it above the others,
    // and it also ends that match.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].id != drag.slot) continue;
        SceneStatusItem held = s.statusItems[i];
        // grabX keeps the item under the pointer at the place where it was taken: pointer at 300
        // and grabX 10 give x = 290. On a display 1440 wide, an item 30 wide stops at 1410.
        double x = std::clamp(s.pointer->x - drag.grabX, 0.0, s.display.width - held.frame.width());
        held.frame = {x, held.frame.y(), held.frame.width(), held.frame.height()};
        s.statusItems.erase(s.statusItems.begin() + static_cast<std::ptrdiff_t>(i));
        s.statusItems.push_back(std::move(held));
        return;
    }
}

}  // namespace

// What the capture service asks of the machine, through the display while it exists.
struct Display::Source : appkit::CaptureSource {
    // Guards the display pointer, which ~Display() clears while guests' capture objects may still
    // hold this source.
    std::mutex mutex;
    Display* display = nullptr;  // none once the display is gone
    Machine* machine = nullptr;

    // The permission is one setting for the whole machine, so the caller's pid plays no part.
    bool screenRecordingAllowed(platform::pid_t) override {
        std::lock_guard lock(mutex);
        return display && machine->systemServices().screenRecordingGranted();
    }
    // Asking shows no prompt and changes nothing: the answer is the current setting.
    bool requestScreenRecording(platform::pid_t caller) override { return screenRecordingAllowed(caller); }
    std::vector<platform::SCWindow> windows() override {
        std::vector<platform::SCWindow> out;
        {
            std::lock_guard lock(mutex);
            if (!display) return out;
        }
        for (const auto& d : machine->windowServer().windowList(platform::WindowListOption::all)) {
            platform::SCWindow w;
            auto number = d.find(platform::kCGWindowNumber);
            auto bounds = d.find(platform::kCGWindowBounds);
            auto onScreen = d.find(platform::kCGWindowIsOnscreen);
            // An entry without an integer window number is left out, since a capture could not
            // name it. Missing bounds only leave the default frame, and a missing on-screen flag
            // counts as off screen.
            if (number == d.end() || !number->second.asInt()) continue;
            w.windowID = static_cast<std::uint32_t>(*number->second.asInt());
            if (bounds != d.end())
                if (auto b = bounds->second.asDict()) {
                    // A missing or non-numeric coordinate reads as 0.
                    auto get = [&](const char* k) {
                        auto it = b->find(k);
                        return it == b->end() ? 0.0 : it->second.asNumber().value_or(0);
                    };
                    w.frame = {get("X"), get("Y"), get("Width"), get("Height")};
                }
            w.isOnScreen = onScreen != d.end() && onScreen->second.asBool().value_or(false);
            out.push_back(w);
        }
        return out;
    }
    std::shared_ptr<const display::Frame> frame() override {
        Display* d;
        {
            std::lock_guard lock(mutex);
            d = display;
        }
        // Without a display the caller still gets a frame, not null: one with no pixels and no
        // windows.
        if (!d) return std::make_shared<display::Frame>();
        return d->frame();
    }
    std::shared_ptr<const display::Frame> windowFrame(std::uint32_t windowNumber) override {
        Display* d;
        {
            std::lock_guard lock(mutex);
            d = display;
        }
        if (!d) return std::make_shared<display::Frame>();
        return d->windowsFrame(windowNumber);
    }
    base::Size displaySize() override {
        const auto& d = machine->scenario().display;
        return {d.width, d.height};
    }
};

// Guests already running are adopted here and later ones by the observer when they launch. The
// source must have its display and machine before the first adopt(), which hands it to a guest.
Display::Display(Machine& machine) : machine_(machine), source_(std::make_shared<Source>()) {
    source_->display = this;
    source_->machine = &machine;
    for (auto& g : machine.processTable().guests())
        if (g->isRunning()) adopt(*g);
    observer_ = machine.processTable().addWorkspaceObserver([this](platform::WorkspaceNotification name,
                                                     const platform::RunningApplication& app) {
        if (name != platform::WorkspaceNotification::didLaunchApplication) return;
        for (auto& g : machine_.processTable().guests())
            if (g->pid() == app.pid) adopt(*g);
    });
}

// The observer goes first because its callback uses this object. The source may live on in the
// guests' capture objects, so it is told under its lock that the display is gone.
Display::~Display() {
    machine_.processTable().removeWorkspaceObserver(observer_);
    std::lock_guard lock(source_->mutex);
    source_->display = nullptr;
}

// Each guest gets its own capture object carrying its pid, but all share one source, and so the
// same stored frames.
void Display::adopt(Guest& guest) {
    guest.system().setScreenCapture(std::make_unique<appkit::KitScreenCapture>(source_, guest.pid()));
    guest.system().setImages(std::make_unique<ui::SymbolImages>());
}

// Takes a snapshot of what the display should show now, without drawing. The window contents are
// the applications' own views; drawableScene() wraps them before they are rendered.
Scene Display::scene() {
    const Scenario& sc = machine_.scenario();
    Scene s;
    const DisplaySpec d = machine_.windowServer().display();
    s.display = {d.width, d.height};
    s.scale = d.scale;
    s.appearance = sc.appearance;
    s.menuBarHeight = d.menuBarHeight;
    if (d.notch) s.notch = base::Size{d.notch->width, d.notch->height};
    FrontApplication front = machine_.windowServer().frontApplication();
    s.frontApp = front.name;
    s.appMenus = front.menus;
    s.overflowButton = machine_.windowServer().overflowButtonRect();
    s.overflowButtonHighlighted = machine_.menuBarMenus().overflowButtonHighlighted();
    s.pointer = machine_.eventRouter().pointer();

    auto kits = appKits(machine_);
    auto itemMenu = machine_.windowServer().openItemMenu();
    // A slot is highlighted for any of three reasons: the window server has its item menu open, an
    // application's open menu hangs from it, or the item itself says so.
    std::set<std::uint32_t> highlighted;
    if (itemMenu) highlighted.insert(itemMenu->slot);
    for (AppKit* kit : kits) {
        if (auto open = kit->openMenu(); open && open->slot) highlighted.insert(open->slot);
        for (const auto& item : kit->statusItems())
            if (item->isHighlighted()) highlighted.insert(item->slot());
    }

    auto slots = machine_.windowServer().statusSlots();
    // Slots that are off screen are added too, with drawn false and their full frame, which keeps
    // item i matched to slot i for followDrag().
    for (const auto& slot : slots) {
        SceneStatusItem item;
        item.windowNumber = slot.windowNumber;
        item.frame = slot.onScreen ? drawnPart(slot) : slot.frame;
        item.drawn = slot.onScreen;
        item.glyph = sceneGlyph(slot);
        item.highlighted = highlighted.count(slot.id) > 0;
        s.statusItems.push_back(std::move(item));
    }
    // The drag comes before fitAppMenus() so that the menus make room for the held item where it
    // is now, not where it was taken from.
    if (auto drag = machine_.windowServer().itemDrag()) followDrag(s, slots, *drag);
    fitAppMenus(s);

    // Windows of every application, back to front by level and then by when they came forward.
    std::vector<std::shared_ptr<SimWindow>> windows;
    std::map<SimWindow*, AppKit*> owners;
    for (AppKit* kit : kits)
        for (auto& w : kit->windows())
            if (w->isVisible()) {
                windows.push_back(w);
                owners[w.get()] = kit;
            }
    // Being stable, the sort leaves windows of equal level and stamp in the order of their
    // processes.
    std::stable_sort(windows.begin(), windows.end(), [](auto& a, auto& b) {
        if (a->level() != b->level()) return a->level() < b->level();
        return a->orderStamp < b->orderStamp;
    });
    // System Settings stands among them by the same order.
    auto systemWindow = machine_.systemSettings().sceneWindow();
    // shown() is dereferenced only when there is a scene window to place.
    std::uint64_t systemStamp = systemWindow ? machine_.systemSettings().shown()->orderStamp : 0;
    for (auto& w : windows) {
        // Goes in just before the first window that belongs above it: at the same level with stamp
        // 7, between windows stamped 3 and 9. On equal stamps it lands above the application's
        // window. The reset() matters because moving from the optional leaves it engaged, and the
        // window would be added again.
        if (systemWindow && (w->level() > systemWindow->level ||
                             (w->level() == systemWindow->level && w->orderStamp > systemStamp))) {
            s.windows.push_back(std::move(*systemWindow));
            systemWindow.reset();
        }
        SceneWindow sw;
        sw.windowNumber = w->windowNumber();
        sw.frame = w->screenFrame();
        sw.level = w->level();
        sw.title = w->title();
        sw.titled = w->styleMask() & platform::NSWindowStyleMaskTitled;
        sw.miniaturizable = w->styleMask() & platform::NSWindowStyleMaskMiniaturizable;
        sw.zoomable = w->styleMask() & platform::NSWindowStyleMaskResizable;
        // Drawn key only in the application in front, but for a panel that takes keys without
        // bringing its application forward.
        sw.isKey = w->isKeyWindow() && (front.pid == owners[w.get()]->pid() || w->isPanel());
        sw.hasShadow = w->hasShadow();
        sw.backgroundClear = w->isBackgroundClear();
        sw.effect = w->effect();
        sw.appearance = w->effectiveAppearance();
        sw.content = w->contentView();
        sw.contentVersion = w->contentVersion;
        s.windows.push_back(std::move(sw));
    }
    // No application window stood above it, so it is the topmost.
    if (systemWindow) s.windows.push_back(std::move(*systemWindow));

    // When several applications have a menu, alert or tooltip, the last one in process order wins.
    for (AppKit* kit : kits) {
        if (auto m = kit->menuScene()) s.menu = m;
        if (auto a = kit->alertScene()) s.alert = a;
        if (auto t = kit->tooltip()) s.tooltip = t;
    }
    // The menu bar's own menu is used only when no application has one open.
    if (!s.menu) s.menu = machine_.menuBarMenus().scene();
    return s;
}

// The scene as the compositor needs it: each content view found in a live process is replaced by a
// wrapper that enters that process's context to render. Compositor::compose() calls these views,
// so the scene is for drawing on the main thread.
Scene Display::drawableScene() {
    Scene s = scene();
    // The content views draw in their own process.
    std::map<std::shared_ptr<platform::ContentView>, std::shared_ptr<runtime::Context>> contexts;
    for (auto& g : machine_.processTable().guests())
        for (auto& w : g->appKit().windows())
            if (auto c = w->contentView()) contexts[c] = g->context();
    for (auto& w : s.windows) {
        auto it = contexts.find(w.content);
        // Content that belongs to no guest, a window without content, and content whose context is
        // missing or terminated all stay as they are.
        if (it == contexts.end() || !it->second || it->second->isTerminated()) continue;
        // Wrap the view so that it renders inside its process's context.
        struct InContext : platform::ContentView {
            // Shared ownership keeps the view and its context alive as long as the scene holds the
            // wrapper.
            std::shared_ptr<platform::ContentView> inner;
            std::shared_ptr<runtime::Context> context;
            base::Size fittingSize() override { return inner->fittingSize(); }
            void setFrameSize(base::Size size) override { inner->setFrameSize(size); }
            void render(base::Bitmap& target, base::Point origin, double scale, platform::Appearance a) override {
                // The scope must last through the whole call, so that everything the view runs
                // while rendering sees its own process as current. The other methods forward
                // without entering the context.
                runtime::Context::Scope scope(context);
                inner->render(target, origin, scale, a);
            }
            bool mouseEvent(const platform::ViewMouseEvent& e) override { return inner->mouseEvent(e); }
            bool keyEvent(const platform::ViewKeyEvent& e) override { return inner->keyEvent(e); }
            std::optional<std::string> tooltipAt(base::Point p) override { return inner->tooltipAt(p); }
        };
        // A new wrapper is made for every scene, so the address of w.content says nothing about
        // whether the view is the same as in the previous frame.
        auto wrapped = std::make_shared<InContext>();
        wrapped->inner = w.content;
        wrapped->context = it->second;
        w.content = wrapped;
    }
    return s;
}

// A compositor made for this call has no previous scene, so nothing is reused. The stored frame
// and the count of frames drawn are left alone.
std::shared_ptr<const display::Frame> Display::composeWhole() {
    display::Compositor fresh;
    return fresh.compose(drawableScene());
}

// Draws even when the stored frame is still fresh. The lock is taken only after drawing, so
// threads checking for a fresh frame don't wait for it, and the time is read then too, so the
// drawing itself doesn't use up the frame's refresh.
std::shared_ptr<const display::Frame> Display::composeNow() {
    auto frame = compositor_.compose(drawableScene());
    ++framesDrawn_;
    std::lock_guard lock(frameMutex_);
    lastFrame_ = frame;
    lastFrameTime_ = machine_.runtime().clock.now();
    return frame;
}

// Returns the stored frame while it is less than 1/60 s old by the runtime's clock, about 16.7 ms,
// and draws a new one otherwise.
std::shared_ptr<const display::Frame> Display::frame() {
    auto fresh = [this]() -> std::shared_ptr<const display::Frame> {
        std::lock_guard lock(frameMutex_);
        auto now = machine_.runtime().clock.now();
        if (lastFrame_ && now - lastFrameTime_ < runtime::seconds(kRefreshSeconds)) return lastFrame_;
        return nullptr;
    };
    // A fresh frame is returned on the caller's own thread, with no trip to the main loop.
    if (auto f = fresh()) return f;
    // Several captures asking at once wait for one drawing: whoever comes to the main loop
    // after the first finds its frame fresh.
    return runtime::runOnMain([this, fresh] {
        if (auto f = fresh()) return f;
        return composeNow();
    });
}

// Like frame(), but for capturing one window it tries to avoid drawing the display. A fresh whole
// frame is preferred, as it carries the windows' layers as well.
std::shared_ptr<const display::Frame> Display::windowsFrame(std::uint32_t windowNumber) {
    auto fresh = [this, windowNumber]() -> std::shared_ptr<const display::Frame> {
        std::lock_guard lock(frameMutex_);
        auto now = machine_.runtime().clock.now();
        auto refresh = runtime::seconds(kRefreshSeconds);
        if (lastFrame_ && now - lastFrameTime_ < refresh) return lastFrame_;
        // A windows-only frame may lack frosted windows, so it serves only if it holds the one
        // asked for: a frame made for window 11 is not reused for window 12 when 12 was left out.
        if (lastWindows_ && now - lastWindowsTime_ < refresh && lastWindows_->windows.count(windowNumber)) return lastWindows_;
        return nullptr;
    };
    if (auto f = fresh()) return f;
    return runtime::runOnMain([this, fresh, windowNumber] {
        if (auto f = fresh()) return f;
        auto windows = compositor_.composeWindows(drawableScene(), windowNumber);
        // The compositor could not bring this window up to date alone, so the whole display is
        // drawn, which also renews the frame that frame() hands out.
        if (!windows) return composeNow();
        std::lock_guard lock(frameMutex_);
        lastWindows_ = windows;
        lastWindowsTime_ = machine_.runtime().clock.now();
        return windows;
    });
}

// Calls composeNow() directly, so the picture shows the present state and not a frame from earlier
// in the refresh. It must therefore run on the main thread. The pointer is added to the saved
// picture only, since frames are kept without it.
base::Expected<void> Display::screenshot(const std::string& path) {
    auto saved = base::savePNG(path, display::screenImage(*composeNow(), true));
    if (!saved) return base::Expected<void>::failure("cannot write " + path + ": " + saved.error());
    return {};
}

void Display::install(Driver& driver) {
    driver.addCommand("screenshot", [this](const std::vector<std::string>& args) -> base::Expected<void> {
        auto shot = screenshot(args.at(0));
        if (!shot) return base::Expected<void>::failure("screenshot: " + shot.error());
        return {};
    });
    // Controls of declarative views in windows, front window first.
    driver.addPressTarget([this](const std::string& text) -> std::optional<PressTarget> {
        std::vector<std::pair<std::shared_ptr<SimWindow>, std::shared_ptr<runtime::Context>>> windows;
        for (auto& g : machine_.processTable().guests()) {
            if (!g->isRunning()) continue;
            for (auto& w : g->appKit().windows())
                if (w->isVisible()) windows.emplace_back(w, g->context());
        }
        // Front to back, the reverse of the order in scene(), so that the frontmost window with a
        // matching control gets the press.
        std::stable_sort(windows.begin(), windows.end(), [](auto& a, auto& b) {
            if (a.first->level() != b.first->level()) return a.first->level() > b.first->level();
            return a.first->orderStamp > b.first->orderStamp;
        });
        for (auto& [w, context] : windows) {
            // Windows without content, or with another kind of view, give null here and are passed
            // over.
            auto hosting = std::dynamic_pointer_cast<ui::HostingView>(w->contentView());
            if (!hosting) continue;
            std::optional<base::Rect> frame;
            {
                // The lookup works on the process's own view, so it runs in that process's
                // context, as rendering does.
                runtime::Context::Scope scope(context);
                frame = hosting->frameOf(text);
            }
            if (!frame) continue;
            base::Rect content = w->contentScreenFrame();
            // The control's frame is relative to the content's origin: content at (100, 200) and a
            // control centred at (60, 40) give (160, 240) on screen. If that centre lies outside
            // the content, the search goes on with the next window.
            base::Point at{content.x() + frame->midX(), content.y() + frame->midY()};
            if (!content.contains(at)) continue;
            return PressTarget{at};
        }
        return std::nullopt;
    });
}

}  // namespace vmac
