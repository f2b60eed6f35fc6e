/*
 * Puts SDL2 and X11 behind the platform interfaces: each window keeps a kit frame with y growing
 * upward, draws its content in software into a bitmap and uploads that as a texture. Kit::wait()
 * takes one SDL event off the queue, holds it and posts pump(), which passes it and whatever else
 * is queued to handle(). From there clicks and keys pass the local monitors first and then reach
 * the content view of the window under the pointer or the key window. The window list is weak and
 * ordered back to front, and both hit testing and composing rely on that order. open() has to
 * succeed before a window is shown, since showing is what creates the SDL window.
 */
#include "desktop/Kit.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "desktop/AlertView.h"
#include "desktop/PopupMenu.h"
#include "runtime/Runtime.h"
#include "sdl/KeyMap.h"
#include "ui/Paint.h"

namespace desktop {

namespace {

// What a panel's frosted material is drawn as where nothing shows through: the X server has
// no blur, so an opaque tint of the same colour.
ui::RGBA materialColour(platform::Appearance a) {
    return a == platform::Appearance::darkAqua ? ui::RGBA::hex(0x2C2C2E) : ui::RGBA::hex(0xF2F2F4);
}
ui::RGBA windowColour(platform::Appearance a) {
    return a == platform::Appearance::darkAqua ? ui::RGBA::hex(0x323232) : ui::RGBA::hex(0xECECEC);
}
ui::RGBA edgeColour(platform::Appearance a) {
    return a == platform::Appearance::darkAqua ? ui::RGBA::hex(0x58585C) : ui::RGBA::hex(0xB8B8BC);
}

// Overwrites every pixel without blending. Red 1 at alpha 0.5 becomes the bytes 0, 0, 128, 128,
// because the colour is multiplied by alpha before rounding.
void fill(base::Bitmap& b, ui::RGBA c) {
    // cairo's ARGB32, premultiplied, little-endian words: bytes B, G, R, A.
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    std::uint8_t px[4] = {byte(c.b * c.a), byte(c.g * c.a), byte(c.r * c.a), byte(c.a)};
    for (int y = 0; y < b.height; ++y) {
        auto* row = b.row(y);
        for (int x = 0; x < b.width; ++x) std::memcpy(row + x * 4, px, 4);
    }
}

// Draws a one-pixel border with alpha forced to 255, whatever the colour's own alpha. The bitmap
// must be at least 1 by 1, or the last row and column would lie before the data; render() sees to
// that.
void outline(base::Bitmap& b, ui::RGBA c) {
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    std::uint8_t px[4] = {byte(c.b), byte(c.g), byte(c.r), 255};
    for (int x = 0; x < b.width; ++x) {
        std::memcpy(b.row(0) + x * 4, px, 4);
        std::memcpy(b.row(b.height - 1) + x * 4, px, 4);
    }
    for (int y = 0; y < b.height; ++y) {
        std::memcpy(b.row(y), px, 4);
        std::memcpy(b.row(y) + (b.width - 1) * 4, px, 4);
    }
}

// Gives a fully transparent bitmap with no padding between rows. Its byte order is the one fill()
// and outline() write and the one the ARGB8888 texture in render() reads.
base::Bitmap blank(int w, int h) {
    base::Bitmap b;
    b.width = w;
    b.height = h;
    b.bytesPerRow = w * 4;
    b.alphaInfo = base::AlphaInfo::premultipliedFirst;
    b.littleEndian32 = true;
    // The cast comes before the multiplication, so the product is worked out in size_t and a large
    // bitmap does not overflow int.
    b.data.assign(std::size_t(b.bytesPerRow) * h, 0);
    return b;
}

// Each KMOD mask covers the left and the right key, so either one sets the flag. Caps Lock and Num
// Lock are dropped.
std::uint64_t kitFlags(std::uint16_t sdlModifiers) {
    std::uint64_t f = 0;
    if (sdlModifiers & KMOD_SHIFT) f |= platform::NSEventModifierFlagShift;
    if (sdlModifiers & KMOD_CTRL) f |= platform::NSEventModifierFlagControl;
    if (sdlModifiers & KMOD_ALT) f |= platform::NSEventModifierFlagOption;
    if (sdlModifiers & KMOD_GUI) f |= platform::NSEventModifierFlagCommand;
    return f;
}

// A type without a case gives 0, which matches no monitor's mask. Such an event, a middle-button
// release for one, passes by the monitors and goes on to the window.
std::uint64_t maskOf(platform::NSEventType t) {
    using T = platform::NSEventType;
    switch (t) {
        case T::leftMouseDown: return platform::NSEventMaskLeftMouseDown;
        case T::leftMouseUp: return platform::NSEventMaskLeftMouseUp;
        case T::rightMouseDown: return platform::NSEventMaskRightMouseDown;
        case T::rightMouseUp: return platform::NSEventMaskRightMouseUp;
        case T::otherMouseDown: return platform::NSEventMaskOtherMouseDown;
        case T::keyDown: return platform::NSEventMaskKeyDown;
        default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The program's own status item: a button whose window is the place the picker hangs from.

class KitStatusItem : public platform::StatusItem, public platform::StatusBarButton, public platform::Window {
public:
    explicit KitStatusItem(Kit& kit) : kit_(kit) {}
    // StatusItem
    void setAutosaveName(const std::string& name) override { autosave_ = name; }
    std::string autosaveName() override { return autosave_; }
    // One object plays item, button and window, so the raw pointers from button() and window()
    // last just as long as the item.
    platform::StatusBarButton* button() override { return this; }
    void setMenu(std::shared_ptr<platform::Menu> menu) override { menu_ = std::move(menu); }
    std::shared_ptr<platform::Menu> menu() override { return menu_; }
    // StatusBarButton
    void setImage(const base::Image&) override {}
    void setToolTip(const std::string&) override {}
    void setAction(std::function<void()> action) override { action_ = std::move(action); }
    void sendActionOn(std::uint64_t) override {}
    // A menu wins over the action. It opens at the frame's lower right corner, so at the tray's
    // click while one is being handled and at the top right of the screen otherwise.
    void performClick() override {
        if (menu_) {
            auto f = frame();
            PopupMenu::runPlatformMenu(kit_, menu_, {f.maxX(), f.minY()});
            return;
        }
        if (action_) action_();
    }
    platform::Window* window() override { return this; }
    // Window: only the frame means anything. A point inside the top right corner of the screen
    // the pointer is on (so the icon counts as visible there); or at the tray's click.
    std::uint32_t windowNumber() override { return 0; }
    void setDelegate(platform::WindowDelegate*) override {}
    // A click at (100, 500) gives {99, 499, 2, 2}, centred on the click. With no click, a visible
    // frame of 1920 by 1080 at the origin gives {1918, 1079, 1, 1}, just inside the top right
    // corner.
    base::Rect frame() override {
        if (clickedAt_) return {clickedAt_->x - 1, clickedAt_->y - 1, 2, 2};
        auto screens = kit_.screens();
        if (screens.empty()) return {0, 0, 1, 1};
        auto pointer = kit_.mouseLocation();
        // The first screen stands when the pointer is in none of them.
        platform::Screen s = screens.front();
        for (const auto& each : screens)
            if (each.frame.contains(pointer)) s = each;
        return {s.visibleFrame.maxX() - 2, s.visibleFrame.maxY() - 1, 1, 1};
    }
    void setFrame(base::Rect, bool) override {}
    void setContentSize(base::Size) override {}
    void center() override {}
    std::string title() override { return ""; }
    void setTitle(const std::string&) override {}
    std::uint64_t styleMask() override { return 0; }
    void setLevel(int) override {}
    int level() override { return 25; }
    void setFloatingPanel(bool) override {}
    void setHidesOnDeactivate(bool) override {}
    void setReleasedWhenClosed(bool) override {}
    void setCollectionBehavior(std::uint64_t) override {}
    void setOpaque(bool) override {}
    void setBackgroundClear(bool) override {}
    void setHasShadow(bool) override {}
    void setAnimationBehavior(int) override {}
    void setAppearance(std::optional<platform::Appearance>) override {}
    std::optional<platform::Appearance> appearance() override { return std::nullopt; }
    platform::Appearance effectiveAppearance() override { return kit_.systemAppearance(); }
    void setContentView(std::shared_ptr<platform::ContentView>, std::optional<platform::VisualEffect>) override {}
    std::shared_ptr<platform::ContentView> contentView() override { return nullptr; }
    void orderFrontRegardless() override {}
    void makeKeyWindow() override {}
    void makeKeyAndOrderFront() override {}
    void orderOut() override {}
    void close() override {}
    void display() override {}
    bool isVisible() override { return true; }
    bool isKeyWindow() override { return false; }

    // The click's place holds for what the click opens (the picker, the menu and what is
    // chosen in it), and no longer: the global shortcut and --toggle open the picker where a
    // shortcut does, at the top right of the pointer's screen, whatever the tray did before.
    void click(platform::NSEventType type, std::optional<base::Point> at) {
        // Set before the action runs, because frame() reads it to tell the picker or the menu
        // where to open.
        clickedAt_ = at;
        platform::NSEvent e;
        e.type = type;
        e.locationInScreen = at.value_or(kit_.mouseLocation());
        kit_.currentEvent_ = e;
        // A click only runs the action and does not look at the menu; an action that wants the
        // menu shown has to call performClick() itself.
        if (action_) action_();
        // The event and the place are gone once the action returns, so work that the action puts
        // off to a later loop turn sees neither.
        kit_.currentEvent_.reset();
        clickedAt_.reset();
    }

private:
    Kit& kit_;
    std::string autosave_;
    std::shared_ptr<platform::Menu> menu_;
    std::function<void()> action_;
    std::optional<base::Point> clickedAt_;
};

// ---------------------------------------------------------------------------------------------
// Windows

KitWindow::KitWindow(Kit& kit, base::Rect contentRect, std::uint64_t style, bool isPanel)
    : kit_(kit), number_(kit.nextWindowNumber()), frame_(contentRect), style_(style), isPanel_(isPanel) {}

KitWindow::~KitWindow() {
    *alive_ = false;
    // The texture belongs to the renderer and the renderer to the window, so they go in that
    // order. Destroying the renderer first would free the texture too and leave texture_ dangling.
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
}

// The SDL window is made at the first showing, from the frame, style and title gathered until
// then. If creation fails window_ stays null, the window stays hidden, and the next showing tries
// again.
void KitWindow::ensureCreated() {
    if (window_) return;
    // Created hidden, so nothing appears before orderFrontRegardless() has placed it.
    std::uint32_t flags = SDL_WINDOW_HIDDEN;
    if (isTitled()) {
        if (style_ & platform::NSWindowStyleMaskResizable) flags |= SDL_WINDOW_RESIZABLE;
    } else {
        flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP;
        // Override-redirect, typed as a pop-up menu: no window manager places or decorates it.
        if (isPanel_) flags |= SDL_WINDOW_POPUP_MENU;
    }
    SDL_Rect r = screenRect();
    // A side that rounds to zero becomes one pixel, here as in place() and render().
    window_ = SDL_CreateWindow(title_.c_str(), r.x, r.y, std::max(1, r.w), std::max(1, r.h), flags);
    if (!window_) return;
    sdlID_ = SDL_GetWindowID(window_);
    // The renderer can be null after a failure; drawIfNeeded() checks for that before drawing.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
}

// Turns the kit's frame, measured from the bottom, into X's rectangle, measured from the top. With
// a screen top of 1080, a frame at y 700 and 300 high has its upper edge at 1000 and so starts at
// X row 80.
SDL_Rect KitWindow::screenRect() const {
    double top = kit_.firstScreenTop();
    return {int(std::lround(frame_.x())), int(std::lround(top - frame_.maxY())), int(std::lround(frame_.width())),
            int(std::lround(frame_.height()))};
}

// Does nothing before the SDL window exists; ensureCreated() takes the same rectangle later.
void KitWindow::place() {
    if (!window_) return;
    SDL_Rect r = screenRect();
    SDL_SetWindowSize(window_, std::max(1, r.w), std::max(1, r.h));
    SDL_SetWindowPosition(window_, r.x, r.y);
}

// The content learns its new size before the window changes, so the draw that follows uses the new
// layout. A plain move with display false keeps the pixels already drawn.
void KitWindow::setFrame(base::Rect frame, bool display) {
    bool resized = frame.size != frame_.size;
    frame_ = frame;
    if (content_ && resized) content_->setFrameSize(frame.size);
    place();
    if (display || resized) setNeedsDisplay();
}

// With the top edge at 500, going from a height of 100 to 200 moves y from 400 to 300.
void KitWindow::setContentSize(base::Size size) {
    // Grows downward from the top edge, as the kit's frames do.
    setFrame({frame_.x(), frame_.maxY() - size.height, size.width, size.height}, true);
}

// Leaves 60 percent of the free height below the window, so it sits above the middle: 400 high in
// 1000, it gets 360 below and 240 above. The size must be final before this call, since the place
// is worked out from it.
void KitWindow::center() {
    auto screen = kit_.mainScreen();
    if (!screen) return;
    auto v = screen->visibleFrame;
    setFrame({std::round(v.midX() - frame_.width() / 2), std::round(v.minY() + (v.height() - frame_.height()) * 0.6),
              frame_.width(), frame_.height()},
             false);
}

void KitWindow::setTitle(const std::string& t) {
    title_ = t;
    if (window_) SDL_SetWindowTitle(window_, t.c_str());
}

// An empty value means following the system's appearance. Setting the same value again costs no
// redraw.
void KitWindow::setAppearance(std::optional<platform::Appearance> a) {
    if (a == appearance_) return;
    appearance_ = a;
    setNeedsDisplay();
}

platform::Appearance KitWindow::effectiveAppearance() { return appearance_.value_or(kit_.systemAppearance()); }

void KitWindow::setContentView(std::shared_ptr<platform::ContentView> view, std::optional<platform::VisualEffect> effect) {
    // The old view may live on with another owner; without this its redraw requests would still
    // come to this window.
    if (content_) content_->setNeedsDisplay = nullptr;
    content_ = std::move(view);
    effect_ = effect;
    if (content_) {
        // The view can outlive the window too. The callback holds the flag weakly, so once the
        // window and its flag are gone lock() fails and the dead window is not touched.
        std::weak_ptr<bool> alive = alive_;
        content_->setNeedsDisplay = [this, alive] {
            if (alive.lock()) setNeedsDisplay();
        };
        content_->setFrameSize(frame_.size);
    }
    setNeedsDisplay();
}

// Gathers requests into one draw per loop turn: the first posts it and later ones find drawPosted_
// set. A hidden window only remembers that it is out of date. The window must be owned by a
// shared_ptr, as makeWindow() arranges, for the weak pointer to work.
void KitWindow::setNeedsDisplay() {
    needsDisplay_ = true;
    if (!visible_ || drawPosted_) return;
    drawPosted_ = true;
    std::weak_ptr<KitWindow> weak = weak_from_this();
    runtime::mainLoop().post([weak] {
        if (auto self = weak.lock()) {
            // Cleared before drawing, so a request made while the content renders can post another
            // draw.
            self->drawPosted_ = false;
            self->drawIfNeeded();
        }
    });
}

// Shows and raises the window without giving it the keyboard; makeKeyWindow() does that. It draws
// at once rather than on a later loop turn, so the window does not wait for the loop to get its
// picture.
void KitWindow::orderFrontRegardless() {
    ensureCreated();
    if (!window_) return;
    place();
    bool was = visible_;
    visible_ = true;
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    // Only the change from hidden to visible is reported. Raising a window that is already up does
    // not call didAppear() again.
    if (!was) {
        if (content_) content_->didAppear();
        kit_.windowShown(*this);
    }
    needsDisplay_ = true;
    drawIfNeeded();
}

// The window must be showing already, and its delegate may refuse. After either refusal the
// keyboard and the kit's key window stay as they were.
void KitWindow::makeKeyWindow() {
    if (!visible_ || !window_) return;
    if (delegate_ && !delegate_->canBecomeKey()) return;
    // An override-redirect window gets the keyboard only when asked for it.
    SDL_SetWindowInputFocus(window_);
    kit_.makeKey(this);
}

// SDL asks for the keyboard with focus reverting to nothing, so an override-redirect window that
// went with the focus would leave it on no window: no key would reach any program, nor the
// global shortcut, until a window manager or a click set it again. The focus goes back to the
// pointer's window instead.
void KitWindow::giveKeyboardBack() {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo() reads the version from the struct and fails if it is not filled in
    // first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(info.info.x11.display, &focus, &revert);
    // The focus is moved only while this window holds it, so a program that has taken the keyboard
    // in the meantime keeps it.
    if (focus == info.info.x11.window)
        XSetInputFocus(info.info.x11.display, PointerRoot, RevertToPointerRoot, CurrentTime);
}

void KitWindow::makeKeyAndOrderFront() {
    orderFrontRegardless();
    makeKeyWindow();
}

void KitWindow::orderOut() {
    if (!visible_) return;
    // Cleared before anything is told, so a second orderOut() from a callback returns at once, and
    // updatePointerHold() no longer counts this window as a visible panel.
    visible_ = false;
    if (window_) {
        // Comes before hiding, while the window can still be the one with the focus.
        giveKeyboardBack();
        SDL_HideWindow(window_);
    }
    if (content_) content_->didDisappear();
    kit_.windowHidden(*this);
}

// Closing only hides: the object and its SDL window remain, and it can be shown again. The
// delegate hears willClose() while the window is still up, and hears it even if the window was
// hidden already.
void KitWindow::close() {
    if (delegate_) delegate_->willClose();
    orderOut();
}

void KitWindow::closedByUser() { close(); }

bool KitWindow::isKeyWindow() { return kit_.keyWindow() == this; }

void KitWindow::drawIfNeeded() {
    if (!visible_ || !needsDisplay_ || !window_ || !renderer_) return;
    // Cleared before rendering, so a change the content reports while it draws is not lost.
    needsDisplay_ = false;
    render();
}

// Paints the background, the content and the border into pixels_, then copies them to the window.
// pixels_ is kept afterwards for composeShownWindows().
void KitWindow::render() {
    int w = std::max(1, int(std::lround(frame_.width()))), h = std::max(1, int(std::lround(frame_.height())));
    auto appearance = effectiveAppearance();
    pixels_ = blank(w, h);
    fill(pixels_, effect_ ? materialColour(appearance) : windowColour(appearance));
    if (content_) content_->render(pixels_, {0, 0}, 1.0, appearance);
    // Drawn last, so the content cannot cover the border.
    if (effect_ && effect_->borderWidth > 0) outline(pixels_, edgeColour(appearance));
    // The texture is reused while the size holds. If making one failed, texture_ is null and the
    // next draw tries again.
    if (!texture_ || textureWidth_ != w || textureHeight_ != h) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        textureWidth_ = w;
        textureHeight_ = h;
    }
    // Without a texture the window shows nothing new, but pixels_ already holds the finished
    // picture.
    if (!texture_) return;
    SDL_UpdateTexture(texture_, nullptr, pixels_.data.data(), pixels_.bytesPerRow);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

// ---------------------------------------------------------------------------------------------
// The kit

Kit::Kit() : tooltips_(std::make_unique<Tooltips>(*this)) {}

// The helpers that refer back to the kit go first and SDL goes last, since the wait window must be
// destroyed while SDL still runs. windows_ holds weak pointers, so clearing it destroys no window.
Kit::~Kit() {
    tooltips_.reset();
    outsideClicks_.reset();
    windows_.clear();
    statusItem_.reset();
    if (waitWindow_) SDL_DestroyWindow(waitWindow_);
    if (opened_) SDL_Quit();
}

// The hints are set before SDL_Init() so that they already hold when the video driver starts.
// After a failure in SDL_Init() the destructor skips SDL_Quit(); after a later failure opened_ is
// set and it cleans up.
base::Expected<void> Kit::open() {
    // The program's windows are its own; the kit's X11 pop-ups need no compositor.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Closing the settings window, say, leaves the program running; SIGTERM and SIGINT end the
    // process as they end any other (SDL would turn them into a quit event nobody may read).
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return base::Expected<void>::failure(std::string("cannot reach the display: ") + SDL_GetError());
    opened_ = true;
    // SDL's desktop video start turns text input on. Characters come from key presses by way of
    // sdl::macKey() here, and handle() has no case for text events.
    SDL_StopTextInput();
    // Reserves an event number of the program's own, so wake() cannot be mistaken for input. SDL
    // answers with the largest 32-bit value when none is left.
    wakeEvent_ = SDL_RegisterEvents(1);
    if (wakeEvent_ == std::uint32_t(-1)) return base::Expected<void>::failure(SDL_GetError());
    // Stays hidden as long as the kit lives and is not in windows_, so an event addressed to it
    // finds no window in handle().
    waitWindow_ = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
    if (!waitWindow_) return base::Expected<void>::failure(std::string("cannot make a window: ") + SDL_GetError());
    return {};
}

// Returns at once; it only queues the launch call and does not run the loop.
void Kit::run() {
    // The delegate hears of the launch on the loop's first turn.
    runtime::mainLoop().post([this] {
        if (delegate_) delegate_->applicationDidFinishLaunching();
    });
}

platform::pid_t Kit::processIdentifier() { return ::getpid(); }

// Gives strong references to the windows still alive, so a caller such as terminate() can hide
// them while walking the result, even though the kit's own list may change meanwhile.
std::vector<std::shared_ptr<platform::Window>> Kit::windows() {
    std::vector<std::shared_ptr<platform::Window>> out;
    for (auto& w : windows_)
        if (auto s = w.lock()) out.push_back(s);
    return out;
}

// The kit's list does not own the window, so the caller must keep the pointer. Nothing appears on
// the display until the window is shown.
std::shared_ptr<platform::Window> Kit::makeWindow(base::Rect contentRect, std::uint64_t styleMask, bool isPanel) {
    auto w = std::make_shared<KitWindow>(*this, contentRect, styleMask, isPanel);
    registerWindow(w);
    return w;
}

// Shows the alert and runs the main loop inside this call until a button answers, the program
// terminates or the loop is stopped. The last two give -1001. The button callback writes to a
// local variable, so the view must not be used after the return.
int Kit::runModal(const platform::Alert& alert) {
    std::optional<int> response;
    auto view = makeAlertView(alert, applicationIconImage(), [&response](int r) { response = r; });
    // The cast holds because makeWindow() builds nothing but KitWindow objects. The 1 by 1 frame
    // is a start; the view's fitting size replaces it before the window is shown.
    auto window = std::static_pointer_cast<KitWindow>(makeWindow({0, 0, 1, 1}, 0, /*isPanel=*/true));
    window->setContentView(view, platform::VisualEffect{});
    base::Size size = view->fittingSize();
    window->setFrame({0, 0, size.width, size.height}, true);
    window->center();
    window->makeKeyAndOrderFront();
    ++modalDepth_;
    runtime::mainLoop().runUntil([&] { return response.has_value() || terminated_ || runtime::mainLoop().isStopped(); });
    --modalDepth_;
    window->orderOut();
    return response.value_or(-1001);
}

void Kit::cancelMenuTracking() {
    if (closeOpenMenu) closeOpenMenu();
}

// The view is built anew on each call, so changed options show, while the window and its place in
// the kit are kept.
void Kit::orderFrontStandardAboutPanel(const platform::AboutPanelOptions& options) {
    static std::shared_ptr<platform::Window> about;  // one About panel, reused
    auto view = makeAboutView(options, applicationIconImage());
    if (!about) about = makeWindow({0, 0, 1, 1}, platform::NSWindowStyleMaskTitled | platform::NSWindowStyleMaskClosable, false);
    about->setTitle("About " + options.applicationName);
    about->setContentView(view, std::nullopt);
    base::Size size = view->fittingSize();
    about->setFrame({0, 0, size.width, size.height}, true);
    about->center();
    about->makeKeyAndOrderFront();
}

base::Image Kit::applicationIconImage() { return kestruneIcon(); }

// Runs once: the flag is set first, so a callback that calls it again returns at once, and wait(),
// pump() and runModal() see it and stop. Windows are hidden before onTerminate runs, and the loop
// is stopped last.
void Kit::terminate() {
    if (terminated_) return;
    terminated_ = true;
    for (auto& w : windows())
        w->orderOut();
    if (onTerminate) onTerminate();
    runtime::mainLoop().stop();
}

// The first item asked for is the program's own: the tray's clicks on the item Kestrune
// publishes go to it. Any later one (the menu bar's section separators) is an item of its own,
// with its own action, that no panel of the desktop shows.
std::shared_ptr<platform::StatusItem> Kit::statusItem(double) {
    auto item = std::make_shared<KitStatusItem>(*this);
    if (!statusItem_) statusItem_ = item;
    return item;
}

// A click that comes before the program has asked for an item is dropped.
void Kit::statusItemClicked(platform::NSEventType type, std::optional<base::Point> kitLocation) {
    if (!statusItem_) return;
    statusItem_->click(type, kitLocation);
}

// In X's coordinates, with y growing downward. The result is never empty here, which is why
// callers dereference it without a check.
std::optional<base::Point> Kit::currentPointerLocation() {
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    return base::Point{double(x), double(y)};
}

base::Point Kit::mouseLocation() { return kitPoint(*currentPointerLocation()); }

// With a first screen 1080 high, X's y 100 becomes 980. The sum is its own inverse, so the same
// subtraction turns a kit point back.
base::Point Kit::kitPoint(base::Point xPoint) { return {xPoint.x, firstScreenTop() - xPoint.y}; }

// A global handler only hears events and cannot stop them. The list keeps the monitor until
// removeMonitor() is called with the returned pointer; dropping that pointer alone does not end
// it.
std::shared_ptr<platform::EventMonitor> Kit::addGlobalMonitor(std::uint64_t mask, platform::GlobalMonitorHandler h) {
    auto m = std::make_shared<Monitor>();
    m->global = true;
    m->mask = mask;
    m->globalHandler = std::move(h);
    monitors_.push_back(m);
    return m;
}

// A local handler sits in the event's path: it may pass the event on, change it or swallow it.
// Monitors are asked in the order they were added.
std::shared_ptr<platform::EventMonitor> Kit::addLocalMonitor(std::uint64_t mask, platform::LocalMonitorHandler h) {
    auto m = std::make_shared<Monitor>();
    m->mask = mask;
    m->localHandler = std::move(h);
    monitors_.push_back(m);
    return m;
}

// Matches by identity. A monitor already removed is not found, and nothing happens.
void Kit::removeMonitor(const std::shared_ptr<platform::EventMonitor>& monitor) {
    std::erase_if(monitors_, [&](const std::shared_ptr<Monitor>& m) { return m == monitor; });
}

// The lower edge of display 0 in X's coordinates, which is the kit's height for X's row 0. All
// conversions between the two systems use it, so they agree with each other. Without a readable
// display it is 0.
double Kit::firstScreenTop() {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(0, &r) != 0) return 0;
    return r.y + r.h;
}

// Flips each display against the first one. Next to a first display 1080 high, a second that also
// starts at row 0 but is 1200 high gets the y of -120, as it reaches further down.
std::vector<platform::Screen> Kit::screens() {
    std::vector<platform::Screen> out;
    int n = SDL_GetNumVideoDisplays();
    double top = firstScreenTop();
    for (int i = 0; i < n; ++i) {
        SDL_Rect b, u;
        if (SDL_GetDisplayBounds(i, &b) != 0) continue;
        // Without known usable bounds the whole display counts as usable.
        if (SDL_GetDisplayUsableBounds(i, &u) != 0) u = b;
        platform::Screen s;
        // Numbered from 1 by SDL's index, so a display skipped above leaves a gap rather than
        // shifting the others.
        s.displayID = std::uint32_t(i + 1);
        s.frame = {double(b.x), top - (b.y + b.h), double(b.w), double(b.h)};
        s.visibleFrame = {double(u.x), top - (u.y + u.h), double(u.w), double(u.h)};
        s.backingScaleFactor = 1;
        out.push_back(s);
    }
    return out;
}

// The screen under the pointer, or the first one if the pointer is in none; empty only when there
// are no screens.
std::optional<platform::Screen> Kit::mainScreen() {
    auto list = screens();
    if (list.empty()) return std::nullopt;
    auto pointer = mouseLocation();
    for (const auto& s : list)
        if (s.frame.contains(pointer)) return s;
    return list.front();
}

// Keeps the list's back-to-front order, which composeShownWindows() paints in.
std::vector<std::shared_ptr<KitWindow>> Kit::visibleWindows() {
    std::vector<std::shared_ptr<KitWindow>> out;
    for (auto& w : windows_)
        if (auto s = w.lock(); s && s->isVisible()) out.push_back(s);
    return out;
}

void Kit::windowShown(KitWindow& w) {
    // The latest shown is in front.
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](auto& weak) { return weak.lock().get() == &w; });
    if (it != windows_.end()) {
        auto keep = *it;
        windows_.erase(it);
        windows_.push_back(keep);
    }
    updatePointerHold();
}

// Drops the raw pointers to the window, so no later event is sent to it by way of an old press or
// hover. The key pointer is cleared before the delegate is told, so the delegate already finds no
// key window.
void Kit::windowHidden(KitWindow& w) {
    if (key_ == &w) {
        key_ = nullptr;
        if (w.delegate()) w.delegate()->didResignKey();
    }
    if (pressed_ == &w) pressed_ = nullptr;
    if (hovered_ == &w) hovered_ = nullptr;
    if (tooltips_) tooltips_->windowHidden(w);
    updatePointerHold();
}

// Null means that no window is key. The new value is in place before the old window's delegate
// hears of the loss, and the new window's delegate is not called here.
void Kit::makeKey(KitWindow* w) {
    if (key_ == w) return;
    KitWindow* old = key_;
    key_ = w;
    if (old && old->delegate()) old->delegate()->didResignKey();
    updatePointerHold();
}

// While a panel is key, clicks anywhere on the screen are heard: one outside every window of
// the program reaches the global monitors, and closes what a click elsewhere closes.
void Kit::updatePointerHold() {
    // The listener runs exactly while this holds, so each change of key window or visibility has
    // to end in a call here.
    bool want = key_ && key_->isPanel() && key_->isVisible();
    if (want == bool(outsideClicks_)) return;
    if (!want) {
        outsideClicks_.reset();
        return;
    }
    outsideClicks_ = OutsideClicks::start([this](int button) { clickedOutside(button); });
}

// X numbers the buttons 1 left, 2 middle and 3 right; any other number counts as left. Only
// presses are reported, and they carry no modifiers.
void Kit::clickedOutside(int button) {
    auto at = *currentPointerLocation();
    // A click in one of the program's own windows comes through SDL.
    if (windowAt(at)) return;
    using T = platform::NSEventType;
    platform::NSEvent ns;
    ns.type = button == 3 ? T::rightMouseDown : button == 2 ? T::otherMouseDown : T::leftMouseDown;
    ns.locationInScreen = kitPoint(at);
    toGlobalMonitors(ns);
}

// Blocks until an event comes or the time is up, and takes one event at most. No time given waits
// without limit, and a time already past only polls.
void Kit::wait(std::optional<runtime::TimePoint> until) {
    if (terminated_) return;
    int timeout = -1;
    if (until) {
        auto d = *until - runtime::now();
        // Rounded up, so 0.3 ms waits 1 ms. Rounding down would give 0 and make the loop spin
        // until the moment came.
        timeout = d <= runtime::Duration(0) ? 0 : int(std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(d).count(), INT_MAX));
    }
    SDL_Event event;
    if (!(timeout < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeout))) return;
    if (event.type == wakeEvent_) {
        wakeQueued_ = false;
        return;
    }
    // Held rather than handled, so handlers run as a task of the loop and not inside its wait.
    // pump() takes held events before SDL's queue, which keeps them in order.
    held_.push_back(event);
    if (pumpPosted_) return;
    pumpPosted_ = true;
    runtime::mainLoop().post([this] { pump(); });
}

// Any number of calls puts one event in the queue until that event is taken out. The flag is
// swapped in one step, so two callers at once cannot both push.
void Kit::wake() {
    if (wakeQueued_.exchange(true)) return;
    SDL_Event event{};
    event.type = wakeEvent_;
    // After a failed push the flag is cleared again; otherwise later calls would count on an event
    // that does not exist.
    if (SDL_PushEvent(&event) != 1) wakeQueued_ = false;
}

void Kit::pump() {
    // Cleared first, because a handler may run a nested loop, as runModal() does, and wait() must
    // be able to post another pump for it.
    pumpPosted_ = false;
    SDL_Event event;
    auto next = [&] {
        if (held_.empty()) return SDL_PollEvent(&event) == 1;
        event = held_.front();
        held_.pop_front();
        return true;
    };
    // Checked before each event, so nothing is handled after a handler has terminated the program.
    while (!terminated_ && next()) {
        if (event.type == wakeEvent_) {
            wakeQueued_ = false;
            continue;
        }
        handle(event);
    }
}

// Null when the window is gone, which can happen to an event still queued from before.
std::shared_ptr<KitWindow> Kit::windowWithID(std::uint32_t id) {
    for (auto& w : windows_)
        if (auto s = w.lock(); s && s->sdlID() == id) return s;
    return nullptr;
}

// SDL's global pointer is read again only when its X input extension tells it the pointer moved,
// which pointer motion through other clients (XTEST) does not: the event's own place, in the
// window it came to, is where the pointer is.
base::Point Kit::eventPoint(std::uint32_t sdlWindowID, int x, int y) {
    if (auto w = windowWithID(sdlWindowID)) {
        // An event at (5, 6) in a window placed at (100, 80) is at (105, 86) on the screen.
        SDL_Rect r = w->screenRect();
        return {double(r.x + x), double(r.y + y)};
    }
    return *currentPointerLocation();
}

// Takes a point in X's coordinates and searches from the front, so the topmost window wins where
// two overlap. The right and bottom edges are outside: a window at x 100 and 50 wide covers 100 to
// 149.
std::shared_ptr<KitWindow> Kit::windowAt(base::Point p) {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        auto s = it->lock();
        if (!s || !s->isVisible()) continue;
        SDL_Rect r = s->screenRect();
        if (p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h) return s;
    }
    return nullptr;
}

void Kit::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT: terminate(); break;  // the session ends the program
        case SDL_WINDOWEVENT: {
            auto w = windowWithID(event.window.windowID);
            if (!w) break;
            switch (event.window.event) {
                case SDL_WINDOWEVENT_EXPOSED: w->setNeedsDisplay(); break;
                case SDL_WINDOWEVENT_CLOSE: w->closedByUser(); break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // Another application took the keyboard.
                    if (key_ == w.get() && !w->isPanel()) makeKey(nullptr);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    // Panels are left out here and above: they become key through makeKeyWindow()
                    // and stop being key when hidden or when another window takes over.
                    if (!w->isPanel()) makeKey(w.get());
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    if (hovered_ == w.get() && w->contentView()) {
                        platform::ViewMouseEvent e;
                        e.kind = platform::ViewMouseEvent::Kind::exited;
                        w->contentView()->mouseEvent(e);
                        hovered_ = nullptr;
                    }
                    break;
                default: break;
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: handleMouseButton(event); break;
        case SDL_MOUSEMOTION: handleMouseMotion(event); break;
        case SDL_MOUSEWHEEL: handleWheel(event); break;
        case SDL_KEYDOWN: handleKey(event); break;
        default: break;
    }
}

// The release follows the press even when the pointer has left the window, so a view that saw the
// button go down also sees it come up.
void Kit::handleMouseButton(const SDL_Event& event) {
    tooltips_->hide();
    bool down = event.type == SDL_MOUSEBUTTONDOWN;
    auto at = eventPoint(event.button.windowID, event.button.x, event.button.y);
    using T = platform::NSEventType;
    platform::NSEvent ns;
    ns.locationInScreen = kitPoint(at);
    ns.modifierFlags = kitFlags(SDL_GetModState());
    ns.clickCount = event.button.clicks;
    bool right = event.button.button == SDL_BUTTON_RIGHT, middle = event.button.button == SDL_BUTTON_MIDDLE;
    ns.type = right ? (down ? T::rightMouseDown : T::rightMouseUp)
                    : middle ? (down ? T::otherMouseDown : T::otherMouseUp) : (down ? T::leftMouseDown : T::leftMouseUp);

    std::shared_ptr<KitWindow> target = windowAt(at);
    if (!down && pressed_) {
        // The release goes where the press went.
        for (auto& w : windows_)
            if (auto s = w.lock(); s.get() == pressed_) target = s;
    }
    if (!target) return;  // outside: clickedOutside hears it
    // Stands for the monitors and the content while they run, and is cleared on both ways out.
    currentEvent_ = ns;
    // A swallowed press is not recorded in pressed_ and gives no window the keyboard.
    if (toLocalMonitors(ns)) {
        currentEvent_.reset();
        return;
    }
    if (down) {
        pressed_ = target.get();
        // The window asks for the keyboard before its content sees the click, so an action in the
        // content already finds it key.
        if (key_ != target.get()) target->makeKeyWindow();
    } else {
        pressed_ = nullptr;
    }
    // Middle clicks reach the monitors and can make a window key, but are not sent to the content.
    // Locations are measured from the window's upper left corner, with y growing downward.
    if (auto content = target->contentView(); content && !middle) {
        SDL_Rect r = target->screenRect();
        platform::ViewMouseEvent e;
        e.kind = down ? platform::ViewMouseEvent::Kind::down : platform::ViewMouseEvent::Kind::up;
        e.location = {at.x - r.x, at.y - r.y};
        e.rightButton = right;
        e.modifierFlags = ns.modifierFlags;
        content->mouseEvent(e);
    }
    currentEvent_.reset();
}

// While a button is held, motion keeps going to the pressed window, with locations that may lie
// outside it. Motion does not go through the monitors.
void Kit::handleMouseMotion(const SDL_Event& event) {
    auto at = eventPoint(event.motion.windowID, event.motion.x, event.motion.y);
    auto target = windowAt(at);
    if (pressed_)
        for (auto& w : windows_)
            if (auto s = w.lock(); s.get() == pressed_) target = s;
    // The window left behind is told first, so its content can drop its hover state before another
    // window hears of the pointer.
    if (hovered_ && hovered_ != target.get()) {
        for (auto& w : windows_)
            if (auto s = w.lock(); s.get() == hovered_ && s->contentView()) {
                platform::ViewMouseEvent e;
                e.kind = platform::ViewMouseEvent::Kind::exited;
                s->contentView()->mouseEvent(e);
            }
        hovered_ = nullptr;
    }
    if (!target || !target->contentView()) {
        tooltips_->pointerMoved(nullptr, {}, {});
        return;
    }
    hovered_ = target.get();
    SDL_Rect r = target->screenRect();
    tooltips_->pointerMoved(target.get(), {at.x - r.x, at.y - r.y}, kitPoint(at));
    platform::ViewMouseEvent e;
    // Only the left button makes a drag; motion with another button held counts as a plain move.
    e.kind = (event.motion.state & SDL_BUTTON_LMASK) ? platform::ViewMouseEvent::Kind::dragged
                                                     : platform::ViewMouseEvent::Kind::moved;
    e.location = {at.x - r.x, at.y - r.y};
    e.modifierFlags = kitFlags(SDL_GetModState());
    target->contentView()->mouseEvent(e);
}

void Kit::handleWheel(const SDL_Event& event) {
    tooltips_->hide();
    auto at = eventPoint(event.wheel.windowID, event.wheel.mouseX, event.wheel.mouseY);
    auto target = windowAt(at);
    if (!target || !target->contentView()) return;
    SDL_Rect r = target->screenRect();
    platform::ViewMouseEvent e;
    e.kind = platform::ViewMouseEvent::Kind::scroll;
    e.location = {at.x - r.x, at.y - r.y};
    // One full notch, a preciseY of 1, becomes 10; finer devices send fractions that scale the
    // same way.
    e.scrollDeltaY = event.wheel.preciseY * 10;
    target->contentView()->mouseEvent(e);
}

// Keys go to the window the kit holds as key, whatever window SDL names in the event. With no key
// window, or a key that macKey() does not know, the press is dropped.
void Kit::handleKey(const SDL_Event& event) {
    tooltips_->hide();
    if (!key_) return;
    auto key = sdl::macKey(event.key.keysym.scancode, event.key.keysym.sym, event.key.keysym.mod & KMOD_SHIFT);
    if (!key) return;
    platform::NSEvent ns;
    ns.type = platform::NSEventType::keyDown;
    ns.keyCode = key->keyCode;
    ns.characters = key->characters;
    ns.modifierFlags = kitFlags(event.key.keysym.mod);
    ns.locationInScreen = mouseLocation();
    currentEvent_ = ns;
    if (!toLocalMonitors(ns)) {
        // The window may have gone while the monitors ran.
        for (auto& w : windows_)
            if (auto s = w.lock(); s && s.get() == key_ && s->contentView()) {
                platform::ViewKeyEvent e;
                e.keyCode = ns.keyCode;
                e.characters = ns.characters;
                e.modifierFlags = ns.modifierFlags;
                s->contentView()->keyEvent(e);
                break;
            }
    }
    currentEvent_.reset();
}

// Returns true when a handler swallowed the event. A changed event is written back to the
// caller's, so later monitors and the content see the new key or modifiers. The mask is taken
// once, from the type the event came with.
bool Kit::toLocalMonitors(platform::NSEvent& event) {
    auto bit = maskOf(event.type);
    auto list = monitors_;  // a handler may remove monitors
    for (auto& m : list) {
        if (m->global || !(m->mask & bit)) continue;
        auto passed = m->localHandler(event);
        if (!passed) return true;
        event = *passed;
    }
    return false;
}

void Kit::toGlobalMonitors(const platform::NSEvent& event) {
    auto bit = maskOf(event.type);
    // Copied because a handler may add or remove monitors while the list is being walked.
    auto list = monitors_;
    for (auto& m : list)
        if (m->global && (m->mask & bit)) m->globalHandler(event);
}

// Builds one picture of all visible windows, cropped to the rectangle around them. Windows
// spanning x 100 to 300 and 250 to 500 give a width of 400. Places no window covers stay
// transparent, and with nothing visible the bitmap is empty.
base::Bitmap Kit::composeShownWindows() {
    auto shown = visibleWindows();
    if (shown.empty()) return {};
    // Started the wrong way round, so the first window sets all four limits.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (auto& w : shown) {
        SDL_Rect r = w->screenRect();
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.w);
        y1 = std::max(y1, r.y + r.h);
    }
    base::Bitmap out = blank(x1 - x0, y1 - y0);
    for (auto& w : shown) {
        // A draw may still be waiting for the loop; doing it now makes the pixels current.
        w->drawIfNeeded();
        const auto& px = w->pixels();
        SDL_Rect r = w->screenRect();
        // Rows and columns are limited to the smaller of the bitmap and the window's rectangle,
        // which keeps the copy inside both. Pixels are replaced, not blended, so a window further
        // forward hides those behind it.
        for (int y = 0; y < px.height && y < r.h; ++y)
            std::memcpy(out.row(r.y - y0 + y) + std::size_t(r.x - x0) * 4, px.row(y),
                        std::size_t(std::min(px.width, r.w)) * 4);
    }
    return out;
}

}  // namespace desktop
