// The application kit of one guest process: its application object, status items, menus,
// windows and panels, alerts and event monitors, and what the window server asks of them
// (their window list entries, and first refusal of mouse and key events).
//
// Menu and alert geometry is decided here, so that hit testing and drawing agree.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/AppKit.h"
#include "runtime/RunLoop.h"
#include "runtime/Runtime.h"
#include "vmac/EventRouter.h"
#include "vmac/ProcessTable.h"
#include "vmac/Scenario.h"
#include "vmac/SystemServices.h"
#include "vmac/WindowServer.h"
#include "vmac/appkit/AlertSession.h"
#include "vmac/appkit/MenuTracker.h"
#include "vmac/display/Scene.h"

namespace vmac {

class SimWindow;
class SimStatusItem;

// A kit's windows as the window list reads them, on any thread: held shared to read them, and
// alone to change the list or what the window list reads of a window (its frame, level,
// title, whether it is shown, its place in the stacking order). It is taken after the window
// server's lock of its layers, and nothing is taken or called while it is held. The windows
// are changed on the main thread only, which reads them without it. It owns no window: each
// is listed from its making to its destruction, and may outlive its kit.
struct KitWindowList {
    std::shared_mutex mutex;
    std::vector<SimWindow*> windows;
};

// A menu popped up from a status item (or any anchor), and where its rows are.
struct OpenMenuState {
    std::shared_ptr<platform::Menu> menu;
    base::Rect anchor;   // window-server coordinates
    base::Rect frame;    // the menu's own frame, window-server coordinates
    struct Row {
        std::shared_ptr<platform::MenuItem> item;
        base::Rect frame;
    };
    std::vector<Row> rows;  // visible rows, separators included
    bool closed = false;
    std::shared_ptr<appkit::MenuTracker> tracker;  // highlight, choice and the drawn rows
    std::uint32_t slot = 0;  // the status slot it drops from; 0 for none
};

// A modal alert on screen, and where its buttons are.
struct AlertState {
    platform::Alert alert;
    base::Rect frame;  // window-server coordinates
    std::vector<base::Rect> buttonFrames;
    std::optional<int> response;
    std::shared_ptr<appkit::AlertSession> session;
};

// What a runModal returns when the run ends without an answer (the process ended, or the
// loop was stopped), as the kit's NSModalResponseAbort.
inline constexpr int kModalResponseAbort = -1001;

struct AboutState {
    platform::AboutPanelOptions options;
    bool visible = true;
};

class SystemSettings;

class AppKit : public WindowLayer {
public:
    // What a kit is handed: the scenario, the runtime and the machine's context (where a
    // quit is carried out and where menus and tooltips wait), the process table, the window
    // server it joins as a layer, the event router (the pointer), the system services (the
    // user defaults that keep its items' places), System Settings (whose window may stand in
    // front of the kit's), and its own process's context while the process lives.
    struct Neighbours {
        const Scenario& scenario;
        runtime::Runtime& runtime;
        std::shared_ptr<runtime::Context> systemContext;
        ProcessTable& processes;
        WindowServer& windows;
        EventRouter& events;
        SystemServices& services;
        SystemSettings& systemSettings;
        std::function<std::shared_ptr<runtime::Context>()> processContext;
    };
    AppKit(Neighbours neighbours, platform::pid_t pid);
    ~AppKit() override;

    platform::Application& application();
    // The delegate the process gave its application, as the kit keeps it (not owned); none
    // before it gave one.
    platform::ApplicationDelegate* applicationDelegate();
    const Neighbours& neighbours() const { return neighbours_; }
    platform::pid_t pid() const { return pid_; }

    // WindowLayer
    std::vector<WindowRecord> windowRecords() override;
    bool handleMouse(const platform::CGEvent& event) override;
    bool handleKey(const platform::CGEvent& event) override;
    bool clickStatusItem(std::uint32_t slot) override;

    // Monitors of events.
    std::shared_ptr<platform::EventMonitor> addGlobalMonitor(std::uint64_t mask, platform::GlobalMonitorHandler h);
    std::shared_ptr<platform::EventMonitor> addLocalMonitor(std::uint64_t mask, platform::LocalMonitorHandler h);
    void removeMonitor(const std::shared_ptr<platform::EventMonitor>& monitor);

    // What is on screen, for the display and the driver.
    std::vector<std::shared_ptr<SimWindow>> windows();  // back to front
    std::optional<OpenMenuState> openMenu();
    std::optional<AlertState> alert();
    std::optional<AboutState> about();
    std::vector<std::shared_ptr<SimStatusItem>> statusItems();
    // The driver's presses: an alert button, an open menu's item, a status item's button.
    bool pressAlertButton(const std::string& title);
    bool pressMenuItem(const std::string& title);
    // Closes the open menus without choosing anything (the process asked to cancel tracking).
    void cancelMenu();
    void closeAbout();
    // For the display: the open menu and alert as drawn, the tooltip shown, whether the
    // application is active, its main window.
    std::optional<SceneMenu> menuScene();
    std::optional<SceneAlert> alertScene();
    // The tooltip follows what lies under its point now: when the content changes under the
    // resting pointer (a grid that reflows), the view there gives the text, or none.
    std::optional<SceneTooltip> tooltip();
    bool isActive();
    SimWindow* mainWindow() { return mainWindow_; }
    // When the application came forward (a stamp of the stacking order), if it is one the menu
    // bar can show now: active with a titled window key, or a regular application with a main
    // menu of its own (as Kestrune is while it applies an arrangement).
    std::optional<std::uint64_t> inFrontSince();
    // The menus its main menu puts in the menu bar after its name.
    std::vector<std::string> menuBarMenus();

    // Used by the kit's own objects.
    std::shared_ptr<runtime::Context> context();
    const std::shared_ptr<KitWindowList>& windowList() { return windowList_; }
    // Nested run until closed. `anchor` in window-server coordinates; `slot` the status slot
    // it drops from, if any.
    void popUpMenu(std::shared_ptr<platform::Menu> menu, base::Rect anchor, std::uint32_t slot = 0);
    int runAlert(const platform::Alert& alert);                                 // nested run until answered
    void showAbout(const platform::AboutPanelOptions& options);
    void setCurrentEvent(std::optional<platform::NSEvent> e) { currentEvent_ = std::move(e); }
    std::optional<platform::NSEvent> currentEvent() const { return currentEvent_; }
    void makeKey(SimWindow* w);
    void makeMain(SimWindow* w);
    void resignKey(SimWindow* w);
    // A window of this process left the screen: the key and main status it held move on.
    void windowLeftScreen(SimWindow* gone);
    SimWindow* keyWindow() { return keyWindow_; }
    platform::NSEvent toNSEvent(const platform::CGEvent& e) const;
    base::Rect toScreen(const base::Rect& kitRect) const;  // kit → window-server
    base::Rect toKit(const base::Rect& wsRect) const;       // window-server → kit
    // The process ended: the kit leaves the window server, and nothing of it reaches the
    // machine again (which may be going away itself).
    void processEnded();
    bool isAttached() const { return attached_; }
    // Its activation, key window or main menu changed: the menu bar's layout follows the
    // application in front.
    void frontMayHaveChanged();

private:
    struct Monitor : platform::EventMonitor {
        bool global = false;
        std::uint64_t mask = 0;
        platform::GlobalMonitorHandler globalHandler;
        platform::LocalMonitorHandler localHandler;
    };
    SimWindow* liveMainWindow();  // the main window, while it still exists
    std::vector<SimWindow*> windowsLocked();  // back to front, with the list's mutex held
    bool dispatchToLocalMonitors(const platform::CGEvent& e, std::optional<platform::NSEvent>& out);
    void dispatchToGlobalMonitors(const platform::CGEvent& e);
    void layoutMenu(OpenMenuState& m);
    void layoutAlert(AlertState& a);
    void chooseMenuItem(const std::shared_ptr<platform::MenuItem>& item);
    void finishMenu(const appkit::MenuTracker::Result& result);
    bool handleMenuMouse(const platform::CGEvent& e);
    bool handleAlertMouse(const platform::CGEvent& e);
    bool pressTitleButton(SimWindow& w, base::Point p);
    // handleMouse, by what is under the pointer.
    std::optional<bool> handleStatusItemMouse(const platform::CGEvent& e);
    std::shared_ptr<SimWindow> windowUnder(const platform::CGEvent& e);
    void leaveHoveredWindow(const platform::CGEvent& e, SimWindow* under);
    bool handleMouseElsewhere(const platform::CGEvent& e);
    bool handleWindowMouse(SimWindow& under, const platform::CGEvent& e);
    bool pressWindow(SimWindow& w, base::Point p);
    void deliverToContent(SimWindow& w, const platform::CGEvent& e, const std::optional<platform::NSEvent>& passed);
    void hover(const platform::CGEvent& e);
    std::optional<std::string> tooltipAt(base::Point p);
    void runInGuest(const std::function<void()>& fn);

    Neighbours neighbours_;
    platform::pid_t pid_;
    std::unique_ptr<platform::Application> app_;
    std::shared_ptr<KitWindowList> windowList_ = std::make_shared<KitWindowList>();
    std::vector<std::weak_ptr<SimStatusItem>> statusItems_;
    std::vector<std::shared_ptr<Monitor>> monitors_;
    std::vector<std::shared_ptr<OpenMenuState>> menus_;  // nested popups, innermost last
    std::vector<std::shared_ptr<AlertState>> alerts_;
    std::optional<AboutState> about_;
    std::optional<platform::NSEvent> currentEvent_;
    bool attached_ = true;
    SimWindow* keyWindow_ = nullptr;
    SimWindow* mainWindow_ = nullptr;
    SimWindow* hoverWindow_ = nullptr;
    std::optional<SceneTooltip> tooltip_;
    runtime::Timer tooltipTimer_;
    std::shared_ptr<SimWindow> aboutWindow_;
    SimStatusItem* pressedItem_ = nullptr;
    SimWindow* mouseDownWindow_ = nullptr;
    friend class SimStatusItem;
    friend class SimApplication;
    friend class SimStatusBarAccess;
public:
    void addStatusItem(const std::shared_ptr<SimStatusItem>& item) { statusItems_.push_back(item); }
};

class SimWindow : public platform::Window, public std::enable_shared_from_this<SimWindow> {
public:
    SimWindow(AppKit& kit, base::Rect contentRect, std::uint64_t style, bool isPanel);
    ~SimWindow() override;
    SimWindow(const SimWindow&) = delete;
    SimWindow& operator=(const SimWindow&) = delete;
    std::uint32_t windowNumber() override { return number_; }
    void setDelegate(platform::WindowDelegate* d) override { delegate_ = d; }
    base::Rect frame() override { return frame_; }
    void setFrame(base::Rect frame, bool display) override;
    void setContentSize(base::Size size) override;
    void center() override;
    std::string title() override { return title_; }
    void setTitle(const std::string& t) override {
        auto changing = changingWhatIsListed();
        title_ = t;
    }
    std::uint64_t styleMask() override { return style_; }
    void setLevel(int level) override {
        auto changing = changingWhatIsListed();
        level_ = level;
    }
    int level() override { return level_; }
    void setFloatingPanel(bool on) override { floating_ = on; }
    void setHidesOnDeactivate(bool on) override { hidesOnDeactivate_ = on; }
    void setReleasedWhenClosed(bool on) override { releasedWhenClosed_ = on; }
    void setCollectionBehavior(std::uint64_t raw) override { collection_ = raw; }
    void setOpaque(bool on) override { opaque_ = on; }
    void setBackgroundClear(bool on) override { clear_ = on; }
    void setHasShadow(bool on) override { shadow_ = on; }
    void setAnimationBehavior(int raw) override { animation_ = raw; }
    void setAppearance(std::optional<platform::Appearance> a) override { appearance_ = a; }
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
    // The title bar's minimise and zoom buttons: the window leaves the screen until it is
    // ordered front again; it fills the screen below the menu bar, or goes back to its frame.
    void miniaturize();
    void zoom();
    bool isMiniaturized() const { return miniaturized_; }

    // For the kit, the display and the driver.
    bool isPanel() const { return isPanel_; }
    const std::optional<platform::VisualEffect>& effect() const { return effect_; }
    bool hasShadow() const { return shadow_; }
    bool isOpaque() const { return opaque_; }
    bool isBackgroundClear() const { return clear_; }
    std::uint64_t collectionBehavior() const { return collection_; }
    bool floating() const { return floating_; }
    platform::WindowDelegate* delegate() { return delegate_; }
    base::Rect screenFrame();         // window-server coordinates
    base::Rect contentScreenFrame();  // the content view's part of it (below a title bar)
    std::uint64_t orderStamp = 0;  // larger is in front; changed with the kit's list held alone
    bool needsDisplay = true;
    // Counts the changes of what the content view draws, for the display's damage.
    std::uint64_t contentVersion = 1;
    void setNeedsDisplay() {
        needsDisplay = true;
        ++contentVersion;
    }
    std::optional<base::Rect> shownFrame;  // the frame when last ordered front

private:
    std::unique_lock<std::shared_mutex> changingWhatIsListed() { return std::unique_lock(list_->mutex); }
    AppKit& kit_;
    std::shared_ptr<KitWindowList> list_;
    std::uint32_t number_;
    base::Rect frame_;
    std::uint64_t style_;
    bool isPanel_;
    platform::WindowDelegate* delegate_ = nullptr;
    std::string title_;
    int level_ = 0;
    bool floating_ = false, hidesOnDeactivate_ = false, releasedWhenClosed_ = true, opaque_ = true, clear_ = false,
         shadow_ = true;
    int animation_ = 0;
    std::uint64_t collection_ = 0;
    std::optional<platform::Appearance> appearance_;
    std::shared_ptr<platform::ContentView> content_;
    std::optional<platform::VisualEffect> effect_;
    bool visible_ = false;
    bool miniaturized_ = false;
    std::optional<base::Rect> zoomedFrom_;  // the frame before a zoom
};

class SimStatusItem : public platform::StatusItem, public platform::StatusBarButton, public platform::Window {
public:
    SimStatusItem(AppKit& kit, double length);
    ~SimStatusItem() override;
    // StatusItem
    void setAutosaveName(const std::string& name) override;
    std::string autosaveName() override { return autosave_; }
    platform::StatusBarButton* button() override { return this; }
    void setMenu(std::shared_ptr<platform::Menu> menu) override { menu_ = std::move(menu); }
    std::shared_ptr<platform::Menu> menu() override { return menu_; }
    void setLength(double length) override;
    double length() override { return length_; }
    // StatusBarButton
    void setImage(const base::Image& image) override;
    void setToolTip(const std::string& tip) override;
    void setAction(std::function<void()> action) override { action_ = std::move(action); }
    void sendActionOn(std::uint64_t mask) override { sendOn_ = mask; }
    void performClick() override;
    platform::Window* window() override;
    void highlight(bool on) override { highlighted_ = on; }
    bool isHighlighted() const { return highlighted_; }
    void setImageTrailing(bool trailing) override;
    void setAccessibilityLabel(const std::string& label) override;
    // The button's window: only its frame and number mean anything.
    std::uint32_t windowNumber() override;
    void setDelegate(platform::WindowDelegate*) override {}
    base::Rect frame() override;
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
    platform::Appearance effectiveAppearance() override { return kit_.neighbours().scenario.appearance; }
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

    std::uint32_t slot() const { return slot_; }
    std::string toolTip() const { return toolTip_; }
    bool sendsOn(platform::NSEventType type) const;
    void click(const platform::NSEvent& event);  // a mouse-up on the button

private:
    AppKit& kit_;
    double length_;
    std::uint32_t slot_;
    std::string autosave_;
    std::shared_ptr<platform::Menu> menu_;
    std::function<void()> action_;
    std::uint64_t sendOn_ = platform::NSEventMaskLeftMouseUp;
    std::string toolTip_;
    bool highlighted_ = false;
};

}  // namespace vmac
