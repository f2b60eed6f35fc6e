// The virtual Mac: processes, permissions, the menu bar with its status items on both
// layouts, the window list, accessibility trees, events and taps, hot keys, login items and
// the user defaults of the simulated home. One machine runs on one runtime; Kestrune runs in
// it as a guest process (possibly several over time: a relaunch starts a new one).
//
// State is guarded by one mutex, held only for moments: simulated latencies and messaging
// timeouts are spent with the runtime's clock on the calling thread, outside the lock.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/System.h"
#include "runtime/Runtime.h"
#include "vmac/Defaults.h"
#include "vmac/Scenario.h"

namespace vmac {

class Guest;
class AppKit;
class SystemSettings;
class MenuBarMenus;

// One status item in the menu bar, of a simulated application or of a guest.
struct StatusSlot {
    std::uint32_t id = 0;            // the machine's identity of the slot
    pid_t pid = 0;
    std::string autosaveName;        // the defaults key suffix that remembers its place
    ItemSpec setup;                   // what it shows and what its element answers
    std::optional<base::Image> image;  // a guest's button image
    std::string toolTip;
    double position = 0;             // preferred position: smaller stands further right
    bool visible = true;
    bool fixed = false;              // Control Center and the clock cannot be moved
    int ordinal = 0;                 // its place among its owner's items
    std::uint64_t order = 0;         // creation order, for stable sorting
    // Layout, in window-server coordinates.
    std::uint32_t windowNumber = 0;
    base::Rect frame;
    bool onScreen = false;
    bool inOverflow = false;
};

// A simulated process: an application of the scenario, a system process, or a guest.
struct ProcessInfo {
    pid_t pid = 0;
    std::string name;
    std::string bundleId;
    std::string bundlePath;
    platform::ActivationPolicy policy = platform::ActivationPolicy::regular;
    bool running = true;
    bool isGuest = false;
    AppSpec setup;  // how a simulated application behaves (unused for guests)
    double launchedAt = 0;  // seconds after boot
};

struct PressRecord {
    double t = 0;  // seconds after boot
    pid_t pid = 0;
    std::string app;
    std::string item;  // the item's description, or its owner's name
};

// A window of the app kit as the window list shows it (window-server coordinates).
struct WindowRecord {
    std::uint32_t number = 0;
    pid_t ownerPid = 0;
    std::string ownerName;
    int layer = 0;
    base::Rect bounds;
    double alpha = 1;
    std::string name;
    bool onScreen = false;
    bool operator==(const WindowRecord&) const = default;
};

// What the app kit plugs into the window server: its windows, and first refusal of events.
class WindowLayer {
public:
    virtual ~WindowLayer() = default;
    virtual std::vector<WindowRecord> windowRecords() = 0;  // front to back
    virtual bool handleMouse(const platform::CGEvent& event) = 0;
    virtual bool handleKey(const platform::CGEvent& event) = 0;
    // A click on a status item of this layer's process that is not drawn (chosen from the
    // overflow drop-down), as a click on its button would be; false when the item is not its.
    virtual bool clickStatusItem(std::uint32_t slot) {
        (void)slot;
        return false;
    }
};

class Machine {
public:
    Machine(Scenario scenario, std::string homeDir, runtime::Clock::Mode mode);
    ~Machine();
    Machine(const Machine&) = delete;

    runtime::Runtime& runtime() { return *runtime_; }
    const Scenario& scenario() const { return scenario_; }
    // The machine's own code runs in this context (the driver, timers of applications).
    const std::shared_ptr<runtime::Context>& systemContext() const { return systemContext_; }
    const std::string& home() const { return home_; }
    Defaults& defaults() { return *defaults_; }
    double secondsSinceBoot() const;

    // Starts the scenario's applications, their timed events, and Kestrune (unless told not to).
    void boot();
    // What a guest runs when it starts: Kestrune's entry point.
    void setGuestProgram(std::function<int()> program) { guestProgram_ = std::move(program); }
    Guest* launchGuest();
    Guest* currentGuest();  // the newest running guest, if any
    std::vector<std::shared_ptr<Guest>> guests();
    void terminate(pid_t pid);

    // Applications.
    pid_t launchApp(AppSpec setup);
    bool quitApp(const std::string& bundleId);
    std::vector<ProcessInfo> processes(bool runningOnly = true);
    std::optional<ProcessInfo> process(pid_t pid);
    void setActivationPolicy(pid_t pid, platform::ActivationPolicy policy);
    using LaunchObserver = std::function<void(platform::WorkspaceNotification, const platform::RunningApplication&)>;
    std::uint64_t addWorkspaceObserver(LaunchObserver fn);
    void removeWorkspaceObserver(std::uint64_t id);

    // Permissions (of Kestrune, whichever instance).
    bool accessibilityGranted();
    bool screenRecordingGranted();
    void setPermission(const std::string& which, bool granted);  // "accessibility" | "screen-recording"

    // The menu bar.
    std::vector<StatusSlot> statusSlots();  // left to right
    std::uint32_t addStatusSlot(pid_t pid, const std::string& autosaveName, double width);
    void updateStatusSlot(std::uint32_t id, const std::function<void(StatusSlot&)>& change);
    void removeStatusSlot(std::uint32_t id);
    std::optional<StatusSlot> statusSlot(std::uint32_t id);
    // The visible items of one process, by their place among its own items.
    std::vector<std::uint32_t> ownSlotIds(pid_t pid);
    // The items drawn in the bar, left to right.
    std::vector<std::uint32_t> onScreenSlotIds();
    double menuBarHeight() const { return scenario_.display.menuBarHeight; }
    std::optional<base::Rect> notchRect() const;        // window-server coordinates
    std::optional<base::Rect> overflowButtonRect();     // version 27: the "»" button
    double frontMenusRightEdge() const;
    bool isModernLayout() const { return scenario_.osMajor > 26; }

    // The window list as the window server gives it.
    std::vector<base::Dict> windowList(platform::WindowListOption option);
    std::uint32_t allocateWindowNumber();
    // Each guest's app kit; the newest gets events first.
    void addWindowLayer(WindowLayer* layer);
    void removeWindowLayer(WindowLayer* layer);
    std::vector<WindowLayer*> windowLayers();

    // Addresses opened with the workspace (System Settings panes, …), oldest first.
    void openedURL(pid_t by, const std::string& url);
    std::vector<std::string> openedURLs();
    // The privacy panes that those addresses open.
    SystemSettings& systemSettings() { return *systemSettings_; }
    // The menus the system opens from the menu bar: item menus and the overflow drop-down.
    MenuBarMenus& menuBarMenus() { return *menuBarMenus_; }

    // Opened item menus (an "AXPress" or a click on an item).
    std::vector<PressRecord> presses();
    struct OpenMenu {
        std::uint32_t slot = 0;
        base::Rect anchor;
        std::vector<std::string> entries;
        std::string title;
    };
    std::optional<OpenMenu> openItemMenu();
    void closeItemMenu();
    // Below `anchor` when given (an item chosen where it is not drawn), else below the item.
    void openMenuFor(std::uint32_t slot, std::optional<base::Rect> anchor = std::nullopt);

    // Events. A user's event (the driver, the viewer) enters at the HID tap, as does a posted one.
    void userEvent(const platform::CGEvent& event);
    void postEvent(const platform::CGEvent& event);  // any thread
    base::Point pointer() const;
    void warpPointer(base::Point p);
    struct Tap {
        std::uint64_t id = 0;
        pid_t owner = 0;
        std::shared_ptr<runtime::Context> context;
        platform::CGEventMask mask = 0;
        platform::EventTapCallback callback;
        bool enabled = false;
    };
    std::uint64_t addTap(Tap tap);
    void setTapEnabled(std::uint64_t id, bool enabled);
    void removeTap(std::uint64_t id);
    bool refuseTaps = false;  // tests: the system refuses to create taps
    int dragsSeen() const { return dragsSeen_; }
    // A Command-drag that holds a drawn item now: the item, and where the pointer took hold of
    // it (points from its left edge).
    struct ItemDrag {
        std::uint32_t slot = 0;
        double grabX = 0;
    };
    std::optional<ItemDrag> itemDrag();
    // When a click on the desktop last brought the scenario's front application forward, as a
    // stamp of the windows' stacking order (0: never).
    std::uint64_t desktopClickedAt();
    // The window server ignores the next `count` Command-drags of items (as the scenario's
    // `ignoreDrags` does at boot).
    void ignoreNextDrags(int count);

    // Hot keys of the classic event manager.
    struct HotKeyHandler {
        std::uint64_t id = 0;
        pid_t owner = 0;
        std::shared_ptr<runtime::Context> context;
        platform::EventTypeSpec type;
        platform::EventHandlerProc proc;
        void* userData = nullptr;
    };
    struct HotKey {
        std::uint64_t id = 0;
        pid_t owner = 0;
        std::uint32_t keyCode = 0, modifiers = 0, options = 0;
        platform::EventHotKeyID hotKeyID;
    };
    std::uint64_t addHotKeyHandler(HotKeyHandler h);
    void removeHotKeyHandler(std::uint64_t id);
    std::uint64_t addHotKey(HotKey k);
    void removeHotKey(std::uint64_t id);
    std::vector<HotKey> hotKeys();
    int hotKeyHandlerCount();

    // Login items of the main application (Kestrune).
    platform::ServiceStatus loginItemStatus();
    base::Expected<void> registerLoginItem();
    base::Expected<void> unregisterLoginItem();

    // Accessibility: what a process's tree and an item's element answer, each read in one short
    // hold of the lock, without copying the rest of the machine.
    struct AXProcess {
        bool running = false;
        std::string name;
        std::string bundleId;
        bool extras = true;
        bool hang = false;
        std::optional<double> hangUntil;       // seconds after boot
        double latencyMs = 0;
        std::optional<double> answersAfterMs;
    };
    std::optional<AXProcess> axProcess(pid_t pid);
    struct AXItem {
        pid_t pid = 0;
        base::Rect frame;  // window-server coordinates
        bool onScreen = false;
        bool inOverflow = false;
        std::string title, description, identifier;
        std::optional<double> goneAt;  // seconds after boot
    };
    std::optional<AXItem> axItem(std::uint32_t id);
    std::mutex& mutex() { return mutex_; }
    // Runs fn in a process's context on the main loop (callbacks into guests).
    void callIn(const std::shared_ptr<runtime::Context>& context, std::function<void()> fn);

    // The frames of the item under the point, if it is drawn.
    std::optional<StatusSlot> drawnSlotAt(base::Point p);
    void relayout();

private:
    friend class Guest;
    void relayoutLocked();
    // slots_ only grows at its end with ids that grow, so it stays in id order.
    StatusSlot* findSlotLocked(std::uint32_t id);
    void addSlotLocked(StatusSlot slot);
    void eraseSlotsLocked(const std::function<bool(const StatusSlot&)>& gone);
    void deliver(platform::CGEvent event);
    void windowServerHandle(const platform::CGEvent& event);
    bool handleItemDrag(const platform::CGEvent& event);
    void moveSlotToGap(std::uint32_t slot, double dropX);
    void scheduleTimedEvents(const AppSpec& setup);
    void startProcess(const AppSpec& setup, bool notify);
    void notifyWorkspace(platform::WorkspaceNotification name, const ProcessInfo& p);
    std::string guestDomain() const { return "org.kestrune.Kestrune"; }

    Scenario scenario_;
    std::string home_;
    std::unique_ptr<runtime::Runtime> runtime_;
    std::shared_ptr<runtime::Context> systemContext_;
    std::unique_ptr<Defaults> defaults_;
    std::function<int()> guestProgram_;
    runtime::TimePoint bootTime_;

    mutable std::mutex mutex_;
    std::map<pid_t, ProcessInfo> processes_;
    std::vector<pid_t> launchOrder_;
    std::vector<std::shared_ptr<Guest>> guests_;
    pid_t nextGuestPid_ = 0;
    pid_t nextAppPid_ = 9000;
    bool axGranted_ = true, srGranted_ = false;
    std::vector<StatusSlot> slots_;
    // Each process's slot ids by ordinal, then id: its accessibility tree reads only its own.
    std::map<pid_t, std::vector<std::uint32_t>> slotIdsByOwner_;
    std::uint32_t nextSlotId_ = 1;
    std::uint64_t slotOrder_ = 0;
    std::uint32_t nextWindowNumber_ = 100;
    std::uint32_t menubarWindowNumber_ = 0, desktopWindowNumber_ = 0;
    std::vector<WindowLayer*> windowLayers_;
    std::vector<std::string> openedURLs_;
    std::vector<PressRecord> presses_;
    std::optional<OpenMenu> openMenu_;
    base::Point pointer_{700, 500};
    std::vector<Tap> taps_;
    std::uint64_t nextId_ = 1;
    std::vector<HotKeyHandler> hotKeyHandlers_;
    std::vector<HotKey> hotKeys_;
    std::map<std::uint64_t, LaunchObserver> workspaceObservers_;
    platform::ServiceStatus loginStatus_ = platform::ServiceStatus::notRegistered;
    bool loginFails_ = false;
    int ignoreDrags_ = 0;
    int dragsSeen_ = 0;
    // A Command-drag in progress: the slot grabbed, or 0 for a press that grabbed nothing.
    std::optional<std::uint32_t> dragging_;
    bool draggingIgnored_ = false;
    double dragGrabX_ = 0;
    std::uint64_t desktopClickedAt_ = 0;
    std::optional<std::uint32_t> clickSlot_;
    std::unique_ptr<SystemSettings> systemSettings_;
    std::unique_ptr<MenuBarMenus> menuBarMenus_;

    // The window list's entries as last built, by window number. The list is asked for often
    // (every few seconds, by several threads) and mostly unchanged: an entry whose window is as
    // it was is copied, not built again.
    struct ListedWindow {
        WindowRecord record;
        base::Dict entry;
    };
    base::Dict listedEntry(const WindowRecord& w, std::map<std::uint32_t, ListedWindow>& built);
    std::mutex windowListMutex_;
    std::map<std::uint32_t, ListedWindow> listedWindows_;
};

}  // namespace vmac
