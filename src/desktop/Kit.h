// The application kit on a Linux desktop, on SDL over the X server: the application object,
// real top-level windows that each draw a ContentView with its own render, the event pump the
// main run loop waits on, event monitors, the screens of the display and the pointer.
//
// Panels (the picker, pop-up menus) are undecorated override-redirect windows of the pop-up
// menu type, so that no window manager moves or decorates them; while one is up and key, a
// click anywhere else on the screen reaches the global monitors, as clicks in other
// applications do on the Mac. Windows with a title are ordinary decorated
// windows.
//
// Coordinates: the kit's screen coordinates as everywhere (origin at the bottom left of the
// first screen, y upward); the X server's (origin at its top left, y downward) only inside.
// Main thread only, except wake().
#pragma once
#include <SDL.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/OutsideClicks.h"
#include "desktop/Tooltips.h"
#include "platform/AppKit.h"
#include "platform/Events.h"
#include "platform/Screens.h"
#include "runtime/RunLoop.h"

namespace desktop {

class Kit;
class KitStatusItem;

class KitWindow : public platform::Window, public std::enable_shared_from_this<KitWindow> {
public:
    KitWindow(Kit& kit, base::Rect contentRect, std::uint64_t style, bool isPanel);
    ~KitWindow() override;

    std::uint32_t windowNumber() override { return number_; }
    void setDelegate(platform::WindowDelegate* d) override { delegate_ = d; }
    base::Rect frame() override { return frame_; }
    void setFrame(base::Rect frame, bool display) override;
    void setContentSize(base::Size size) override;
    void center() override;
    std::string title() override { return title_; }
    void setTitle(const std::string& t) override;
    std::uint64_t styleMask() override { return style_; }
    void setLevel(int level) override { level_ = level; }
    int level() override { return level_; }
    void setFloatingPanel(bool) override {}
    void setHidesOnDeactivate(bool) override {}
    void setReleasedWhenClosed(bool) override {}
    void setCollectionBehavior(std::uint64_t) override {}
    void setOpaque(bool) override {}
    void setBackgroundClear(bool) override {}
    void setHasShadow(bool) override {}
    void setAnimationBehavior(int) override {}
    void setAppearance(std::optional<platform::Appearance> a) override;
    std::optional<platform::Appearance> appearance() override { return appearance_; }
    platform::Appearance effectiveAppearance() override;
    void setContentView(std::shared_ptr<platform::ContentView> view, std::optional<platform::VisualEffect> effect) override;
    std::shared_ptr<platform::ContentView> contentView() override { return content_; }
    void orderFrontRegardless() override;
    void makeKeyWindow() override;
    void makeKeyAndOrderFront() override;
    void orderOut() override;
    void close() override;
    void display() override { setNeedsDisplay(); }
    bool isVisible() override { return visible_; }
    bool isKeyWindow() override;

    // For the kit.
    bool isPanel() const { return isPanel_; }
    bool isTitled() const { return (style_ & platform::NSWindowStyleMaskTitled) != 0; }
    std::uint32_t sdlID() const { return sdlID_; }
    platform::WindowDelegate* delegate() { return delegate_; }
    // Draws now if anything changed since the last draw.
    void drawIfNeeded();
    void setNeedsDisplay();
    // The window as drawn last, in cairo's layout (for screenshots).
    const base::Bitmap& pixels() const { return pixels_; }
    // The window closed by its title bar's close button.
    void closedByUser();
    // The window's content area in the X server's coordinates.
    SDL_Rect screenRect() const;

private:
    void ensureCreated();
    void place();
    void render();
    // Before the window is hidden: the keyboard's focus leaves it for the pointer's window.
    void giveKeyboardBack();

    Kit& kit_;
    std::uint32_t number_;
    base::Rect frame_;
    std::uint64_t style_;
    bool isPanel_;
    platform::WindowDelegate* delegate_ = nullptr;
    std::string title_;
    int level_ = 0;
    std::optional<platform::Appearance> appearance_;
    std::shared_ptr<platform::ContentView> content_;
    std::optional<platform::VisualEffect> effect_;
    bool visible_ = false;
    bool needsDisplay_ = true;
    bool drawPosted_ = false;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
    std::uint32_t sdlID_ = 0;
    base::Bitmap pixels_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class Kit : public platform::Application,
            public platform::Events,
            public platform::Screens,
            public platform::StatusBar,
            public runtime::RunLoop::Waiter {
public:
    Kit();
    ~Kit() override;

    // Connects to the display ($DISPLAY); or why not.
    base::Expected<void> open();
    // Where a window with no screen to go by is placed, and what the kit reports with none.
    platform::Appearance systemAppearance() const { return appearance_; }
    // Set by whoever publishes the program's own status item: the tray's click lands here.
    void statusItemClicked(platform::NSEventType type, std::optional<base::Point> kitLocation);
    // Ran when the application terminates (the run loop is stopped after it).
    std::function<void()> onTerminate;
    bool terminated() const { return terminated_; }

    // The program's windows that are shown, back to front, and the open pop-up's (for tests
    // and screenshots).
    std::vector<std::shared_ptr<KitWindow>> visibleWindows();
    // The visible windows drawn into one picture of the screen area they cover, over `backdrop`.
    base::Bitmap composeShownWindows();

    // platform::Application
    void setDelegate(platform::ApplicationDelegate* d) override { delegate_ = d; }
    // The delegate the program gave (not owned): its root, for the tests that made it.
    platform::ApplicationDelegate* delegate() const { return delegate_; }
    void run() override;
    platform::pid_t processIdentifier() override;
    void setActivationPolicy(platform::ActivationPolicy p) override { policy_ = p; }
    platform::ActivationPolicy activationPolicy() override { return policy_; }
    void activate(bool) override {}
    void deactivate() override {}
    void setMainMenu(std::shared_ptr<platform::Menu> menu) override { mainMenu_ = std::move(menu); }
    std::shared_ptr<platform::Menu> mainMenu() override { return mainMenu_; }
    std::vector<std::shared_ptr<platform::Window>> windows() override;
    std::shared_ptr<platform::Window> makeWindow(base::Rect contentRect, std::uint64_t styleMask, bool isPanel) override;
    std::optional<platform::NSEvent> currentEvent() override { return currentEvent_; }
    int runModal(const platform::Alert& alert) override;
    bool isRunningModal() override { return modalDepth_ > 0; }
    void cancelMenuTracking() override;
    void orderFrontStandardAboutPanel(const platform::AboutPanelOptions& options) override;
    base::Image applicationIconImage() override;
    platform::StatusBar& statusBar() override { return *this; }
    void terminate() override;

    // platform::StatusBar: the program's own item. Its button's window is where the picker
    // hangs from: under the tray's click for what that click opens, else (the global shortcut,
    // --toggle) at the top right of the screen the pointer is on.
    std::shared_ptr<platform::StatusItem> statusItem(double length) override;
    double thickness() override { return 0; }

    // platform::Events. Nothing synthesises events or taps them on the desktop.
    void postAtHIDTap(const platform::CGEvent&) override {}
    std::optional<base::Point> currentPointerLocation() override;  // X server coordinates
    void warpCursor(base::Point) override {}
    std::shared_ptr<platform::EventTap> createTap(platform::CGEventMask, platform::EventTapCallback) override {
        return nullptr;
    }
    void setTapEnabled(const std::shared_ptr<platform::EventTap>&, bool) override {}
    void removeTap(const std::shared_ptr<platform::EventTap>&) override {}
    std::shared_ptr<platform::EventMonitor> addGlobalMonitor(std::uint64_t mask, platform::GlobalMonitorHandler h) override;
    std::shared_ptr<platform::EventMonitor> addLocalMonitor(std::uint64_t mask, platform::LocalMonitorHandler h) override;
    void removeMonitor(const std::shared_ptr<platform::EventMonitor>& monitor) override;
    base::Point mouseLocation() override;

    // platform::Screens
    std::vector<platform::Screen> screens() override;
    std::optional<platform::Screen> mainScreen() override;

    // runtime::RunLoop::Waiter
    void wait(std::optional<runtime::TimePoint> until) override;
    void wake() override;

    // For the windows.
    void registerWindow(const std::shared_ptr<KitWindow>& w) { windows_.push_back(w); }
    void windowShown(KitWindow& w);
    void windowHidden(KitWindow& w);
    void makeKey(KitWindow* w);
    KitWindow* keyWindow() { return key_; }
    std::uint32_t nextWindowNumber() { return ++windowNumbers_; }
    double firstScreenTop();  // the first screen's height: kit y of the X server's top
    // Drains SDL's queue and handles what it held (posted by wait()).
    void pump();
    // The tooltips of the program's windows; the pointer's motion feeds them.
    Tooltips& tooltips() { return *tooltips_; }
    // A button pressed somewhere on the screen (1 left, 2 middle, 3 right), as OutsideClicks
    // reports it: outside the program's windows it goes to the global monitors.
    void clickedOutside(int button);

private:
    struct Monitor : platform::EventMonitor {
        bool global = false;
        std::uint64_t mask = 0;
        platform::GlobalMonitorHandler globalHandler;
        platform::LocalMonitorHandler localHandler;
    };
    void handle(const SDL_Event& event);
    void handleMouseButton(const SDL_Event& event);
    void handleMouseMotion(const SDL_Event& event);
    void handleWheel(const SDL_Event& event);
    void handleKey(const SDL_Event& event);
    std::shared_ptr<KitWindow> windowWithID(std::uint32_t sdlID);
    std::shared_ptr<KitWindow> windowAt(base::Point xPoint);
    // Where a mouse event happened, X server coordinates: `x`, `y` in the window it names.
    base::Point eventPoint(std::uint32_t sdlWindowID, int x, int y);
    // Local monitors see the event first; true when one swallowed it.
    bool toLocalMonitors(platform::NSEvent& event);
    void toGlobalMonitors(const platform::NSEvent& event);
    void updatePointerHold();
    base::Point kitPoint(base::Point xPoint);

    platform::ApplicationDelegate* delegate_ = nullptr;
    platform::ActivationPolicy policy_ = platform::ActivationPolicy::regular;
    std::shared_ptr<platform::Menu> mainMenu_;
    std::vector<std::weak_ptr<KitWindow>> windows_;
    std::vector<std::shared_ptr<Monitor>> monitors_;
    std::shared_ptr<KitStatusItem> statusItem_;
    std::optional<platform::NSEvent> currentEvent_;
    KitWindow* key_ = nullptr;
    KitWindow* pressed_ = nullptr;  // where the last button went down
    KitWindow* hovered_ = nullptr;
    std::uint32_t windowNumbers_ = 0;
    int modalDepth_ = 0;
    bool menuTracking_ = false;
    bool terminated_ = false;
    bool opened_ = false;
    // A hidden window that lives as long as the kit: SDL sleeps in its event wait only while a
    // window exists, and polls every millisecond while none does (the picker closed, say).
    SDL_Window* waitWindow_ = nullptr;
    std::unique_ptr<OutsideClicks> outsideClicks_;  // while a panel is key
    std::unique_ptr<Tooltips> tooltips_;
    platform::Appearance appearance_ = platform::Appearance::aqua;

    std::uint32_t wakeEvent_ = 0;
    std::atomic<bool> wakeQueued_{false};
    bool pumpPosted_ = false;
    std::deque<SDL_Event> held_;
    friend class KitStatusItem;

public:
    // Closes the status item's menu while it is open (set by the menu).
    std::function<void()> closeOpenMenu;
};

}  // namespace desktop
