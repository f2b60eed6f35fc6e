// The application kit: the application object, status bar and items, menus, windows and
// panels, alerts, the About panel, and the content view that a window shows.
// Main thread only. Frames are in the kit's screen coordinates (origin at the bottom left of
// the primary screen, y upward, points) unless a comment says otherwise.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Image.h"
#include "platform/Events.h"
#include "platform/Workspace.h"

namespace platform {

enum class Appearance { aqua, darkAqua };

// Events as a content view receives them: locations in the view's own points, origin at its
// top left, y downward.
struct ViewMouseEvent {
    enum class Kind { down, up, moved, dragged, exited, scroll } kind = Kind::moved;
    base::Point location;
    bool rightButton = false;
    std::uint64_t modifierFlags = 0;
    double scrollDeltaY = 0;
};

struct ViewKeyEvent {
    std::uint16_t keyCode = 0;
    std::string characters;
    std::uint64_t modifierFlags = 0;
};

// What a window shows: the declarative views' hosting view implements it.
class ContentView {
public:
    virtual ~ContentView() = default;
    virtual base::Size fittingSize() = 0;
    virtual void setFrameSize(base::Size size) = 0;
    // Draws into a 32-bit bitmap in cairo's layout (premultipliedFirst, little-endian words),
    // at `scale` pixels per point, the view's origin at `origin` (pixels) of the bitmap.
    virtual void render(base::Bitmap& target, base::Point origin, double scale, Appearance appearance) = 0;
    virtual bool mouseEvent(const ViewMouseEvent& event) = 0;
    virtual bool keyEvent(const ViewKeyEvent& event) = 0;
    virtual std::optional<std::string> tooltipAt(base::Point location) = 0;
    virtual void didAppear() {}
    virtual void didDisappear() {}
    // Set by the window that shows the view; the view calls it when it must be redrawn.
    std::function<void()> setNeedsDisplay;
};

// NSWindow style mask bits.
inline constexpr std::uint64_t NSWindowStyleMaskTitled = 1 << 0;
inline constexpr std::uint64_t NSWindowStyleMaskClosable = 1 << 1;
inline constexpr std::uint64_t NSWindowStyleMaskMiniaturizable = 1 << 2;
inline constexpr std::uint64_t NSWindowStyleMaskResizable = 1 << 3;
inline constexpr std::uint64_t NSWindowStyleMaskNonactivatingPanel = 1 << 7;
inline constexpr std::uint64_t NSWindowStyleMaskFullSizeContentView = 1 << 15;

struct VisualEffect {
    int material = 6;        // 6: popover
    bool behindWindow = true;
    bool alwaysActive = true;
    double cornerRadius = 0;
    bool continuousCorners = false;
    double borderWidth = 0;
    double borderSeparatorAlpha = 0;  // border in the separator colour at this alpha
};

// What a window's owner decides about it (the overrides of a window subclass).
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual bool canBecomeKey() { return true; }
    virtual bool canBecomeMain() { return true; }
    virtual void didResignKey() {}
    virtual void willClose() {}
};

class Window {
public:
    virtual ~Window() = default;
    virtual std::uint32_t windowNumber() = 0;
    virtual void setDelegate(WindowDelegate* delegate) = 0;  // not owned
    virtual base::Rect frame() = 0;
    virtual void setFrame(base::Rect frame, bool display) = 0;
    virtual void setContentSize(base::Size size) = 0;
    virtual void center() = 0;
    virtual std::string title() = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual std::uint64_t styleMask() = 0;
    virtual void setLevel(int level) = 0;
    virtual int level() = 0;
    virtual void setFloatingPanel(bool on) = 0;
    virtual void setHidesOnDeactivate(bool on) = 0;
    virtual void setReleasedWhenClosed(bool on) = 0;
    virtual void setCollectionBehavior(std::uint64_t raw) = 0;
    virtual void setOpaque(bool on) = 0;
    virtual void setBackgroundClear(bool on) = 0;
    virtual void setHasShadow(bool on) = 0;
    virtual void setAnimationBehavior(int raw) = 0;
    virtual void setAppearance(std::optional<Appearance> appearance) = 0;  // nothing: follow the system
    virtual std::optional<Appearance> appearance() = 0;
    virtual Appearance effectiveAppearance() = 0;
    // The content: optionally inside a visual-effect view that fills the window.
    virtual void setContentView(std::shared_ptr<ContentView> view, std::optional<VisualEffect> effect) = 0;
    virtual std::shared_ptr<ContentView> contentView() = 0;
    virtual void orderFrontRegardless() = 0;
    virtual void makeKeyWindow() = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void orderOut() = 0;
    virtual void close() = 0;  // orders out; the window object stays usable
    virtual void display() = 0;
    virtual bool isVisible() = 0;
    virtual bool isKeyWindow() = 0;
};

struct MenuItem;

struct Menu {
    std::string title;
    std::vector<std::shared_ptr<MenuItem>> items;
    std::function<void(Menu&)> menuNeedsUpdate;  // the delegate's callback, before it opens
    void addItem(std::shared_ptr<MenuItem> item) { items.push_back(std::move(item)); }
};

struct MenuItem {
    std::string title;
    std::function<void()> action;   // none: the item does nothing (and shows as disabled)
    std::string keyEquivalent;      // with Command, e.g. "," or "q"
    bool checked = false;
    bool enabled = true;
    bool hidden = false;
    std::string toolTip;
    bool isSeparator = false;
    std::shared_ptr<Menu> submenu;
    static std::shared_ptr<MenuItem> separator() {
        auto m = std::make_shared<MenuItem>();
        m->isSeparator = true;
        return m;
    }
};

class StatusBarButton {
public:
    virtual ~StatusBarButton() = default;
    virtual void setImage(const base::Image& image) = 0;
    virtual void setToolTip(const std::string& tip) = 0;
    // The target-action pair, as one closure taking the sender's event.
    virtual void setAction(std::function<void()> action) = 0;
    virtual void sendActionOn(std::uint64_t mask) = 0;  // NSEventMask bits of mouse-up types
    // Simulates a click; with a menu attached to the item, pops it up and returns when it closes.
    virtual void performClick() = 0;
    virtual Window* window() = 0;  // the window that holds the button; nothing before it is placed
    // Drawn pressed (NSButton highlight:), as while the item's menu or panel is open.
    virtual void highlight(bool on) { (void)on; }
    // Where the image stands in a button longer than it: centred, or at the button's right end
    // (imagePosition .imageTrailing), so that it stays in view when the item grows leftwards.
    virtual void setImageTrailing(bool trailing) { (void)trailing; }
    // What assistive technology reads for the button (setAccessibilityLabel:).
    virtual void setAccessibilityLabel(const std::string& label) { (void)label; }
};

inline constexpr double NSSquareStatusItemLength = -2;
inline constexpr double NSVariableStatusItemLength = -1;

class StatusItem {
public:
    virtual ~StatusItem() = default;
    virtual void setAutosaveName(const std::string& name) = 0;
    virtual std::string autosaveName() = 0;
    virtual StatusBarButton* button() = 0;
    virtual void setMenu(std::shared_ptr<Menu> menu) = 0;
    virtual std::shared_ptr<Menu> menu() = 0;
    // The item's length in points (NSStatusItem.length): NSSquareStatusItemLength,
    // NSVariableStatusItemLength or any length of its own, however long.
    virtual void setLength(double length) { (void)length; }
    virtual double length() { return NSSquareStatusItemLength; }
};

class StatusBar {
public:
    virtual ~StatusBar() = default;
    virtual std::shared_ptr<StatusItem> statusItem(double length) = 0;
    virtual double thickness() = 0;
};

enum class AlertStyle { warning, informational, critical };

struct Alert {
    AlertStyle style = AlertStyle::warning;
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;  // first is the default
    // The button that Escape chooses (its key equivalent set to Escape, "\033"); without one,
    // a button titled "Cancel" takes Escape, as the kit gives it by itself.
    std::optional<std::size_t> cancelButton;
    bool withApplicationIcon = true;
    // NSAlert(error:): the error's description as the message, one "OK" button.
    static Alert fromError(const std::string& description) {
        Alert a;
        a.style = AlertStyle::warning;
        a.messageText = description;
        a.buttons = {"OK"};
        return a;
    }
};

inline constexpr int NSAlertFirstButtonReturn = 1000;

struct AboutPanelOptions {
    std::string applicationName;
    std::string applicationVersion;
    std::string version;
    std::string credits;
    double creditsFontSize = 11;
};

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // Once, on the main thread, when launching has finished.
    virtual void applicationDidFinishLaunching() = 0;
};

class Application {
public:
    virtual ~Application() = default;
    virtual void setDelegate(ApplicationDelegate* delegate) = 0;  // not owned
    // Hands control to the event loop. The loop belongs to the machine and is already running,
    // so this returns at once; the delegate hears applicationDidFinishLaunching on the loop's
    // next turn, and the process lives on until it terminates.
    virtual void run() = 0;
    virtual pid_t processIdentifier() = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    virtual ActivationPolicy activationPolicy() = 0;
    virtual void activate(bool ignoringOtherApps) = 0;
    virtual void deactivate() = 0;
    virtual void setMainMenu(std::shared_ptr<Menu> menu) = 0;
    virtual std::shared_ptr<Menu> mainMenu() = 0;
    virtual std::vector<std::shared_ptr<Window>> windows() = 0;
    // A new window (or a non-activating panel when the style says so), not yet shown.
    virtual std::shared_ptr<Window> makeWindow(base::Rect contentRect, std::uint64_t styleMask,
                                               bool isPanel) = 0;
    virtual std::optional<NSEvent> currentEvent() = 0;
    // Runs the alert modally (a nested run of the main loop) and returns the button's response:
    // NSAlertFirstButtonReturn for the first button, one more for each next.
    virtual int runModal(const Alert& alert) = 0;
    // Whether a modal alert of this process is up (NSApp.modalWindow).
    virtual bool isRunningModal() { return false; }
    // Closes whatever menu of this process is being tracked, choosing nothing (cancelTracking).
    virtual void cancelMenuTracking() {}
    virtual void orderFrontStandardAboutPanel(const AboutPanelOptions& options) = 0;
    virtual base::Image applicationIconImage() = 0;
    virtual StatusBar& statusBar() = 0;
    // Ends the process: its timers stop and its windows and status items go away.
    virtual void terminate() = 0;
};

}  // namespace platform
