// The window server of the virtual Mac: the menu bar with its status items on both layouts,
// the window list, the item menus that clicks and "AXPress" open, Command-drags of items, and
// the routing of mouse and key events to the menu bar's menus and each window layer.
//
// Its state is under the machine's one mutex, held only for moments; the `…Locked` members
// are for the other services of the machine, which call them with that mutex held.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "base/Image.h"
#include "base/Value.h"
#include "platform/Events.h"
#include "platform/WindowServer.h"
#include "runtime/Runtime.h"
#include "base/Defaults.h"
#include "vmac/ProcessTable.h"
#include "vmac/ItemSpacing.h"
#include "vmac/Scenario.h"

namespace vmac {

// The application in front, as the menu bar shows it (vmac/FrontApplication.h says which).
struct FrontApplication {
    platform::pid_t pid = 0;  // 0 for the scenario's front application
    std::string name;
    std::vector<std::string> menus;  // after its name, left to right
    bool operator==(const FrontApplication&) const = default;
};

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
    // The part of the frame the system draws (and that takes clicks); empty when not drawn.
    // The whole frame, but for an item longer than the display is wide: its right end.
    base::Rect shown;
    bool onScreen = false;
    bool inOverflow = false;
    bool imageTrailing = false;  // a guest's image stands at the right end of the item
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

// An item menu opened by a click or an "AXPress" on a simulated application's item.
struct OpenItemMenu {
    std::uint32_t slot = 0;
    base::Rect anchor;
    std::vector<std::string> entries;
    std::string title;
};

// A Command-drag that holds a drawn item now: the item, and where the pointer took hold of
// it (points from its left edge).
struct ItemDrag {
    std::uint32_t slot = 0;
    double grabX = 0;
};

// What an item's accessibility element answers.
struct AXItemState {
    pid_t pid = 0;
    base::Rect frame;  // window-server coordinates
    bool onScreen = false;
    bool inOverflow = false;
    std::string title, description, identifier;
    std::optional<double> goneAt;  // seconds after boot
};

class WindowServer {
public:
    // What the window server is handed: the machine's mutex, the scenario, the runtime whose
    // main loop it reads the kits on and the machine's context for posting there, the time
    // since boot, the process table (owners' names), and the user defaults (where a moved
    // guest item's place is remembered). Then what lies above it: which application is in
    // front, and the menus the system opens from the menu bar, which have a key press first,
    // a mouse event before the window layers, and a click on the menu bar after them.
    struct Neighbours {
        std::mutex& mutex;
        const Scenario& scenario;
        runtime::Runtime& runtime;
        std::shared_ptr<runtime::Context> systemContext;
        std::function<double()> secondsSinceBoot;
        ProcessTable& processes;
        base::Defaults& defaults;
        std::function<FrontApplication()> frontApplication;
        std::function<bool(const platform::CGEvent& event)> menusTakeKey;
        std::function<bool(const platform::CGEvent& event)> menusTakeMouseAbove;
        std::function<bool(const platform::CGEvent& event)> menusTakeMenuBarClick;
    };
    explicit WindowServer(Neighbours neighbours);
    WindowServer(const WindowServer&) = delete;
    WindowServer& operator=(const WindowServer&) = delete;

    // The menu bar.
    std::vector<StatusSlot> statusSlots();  // left to right
    std::uint32_t addStatusSlot(pid_t pid, const std::string& autosaveName, double width);
    void updateStatusSlot(std::uint32_t id, const std::function<void(StatusSlot&)>& change);
    void removeStatusSlot(std::uint32_t id);
    std::optional<StatusSlot> statusSlot(std::uint32_t id);
    std::vector<std::uint32_t> ownSlotIds(pid_t pid);
    std::vector<std::uint32_t> onScreenSlotIds();
    std::optional<StatusSlot> drawnSlotAt(base::Point p);
    std::optional<AXItemState> axItem(std::uint32_t id);
    double menuBarHeight() const;
    std::optional<base::Rect> notchRect() const;
    // The main display as it stands: the scenario's built-in one, or the external one (the
    // same size and scale, no notch, a menu bar 24 points high). Any thread.
    DisplaySpec display() const;
    bool mainDisplayIsBuiltIn() const;
    // Makes the built-in or the external display the main one: the menu bar is laid out
    // again and every observer hears of it (no lock held). Main thread.
    void setMainDisplay(bool builtIn);
    // Observers of a change of the main display; each runs on the main thread.
    std::uint64_t addDisplayObserver(std::function<void()> observer);
    void removeDisplayObserver(std::uint64_t id);
    // What an application launching now reads from the global defaults.
    ItemSpacing itemSpacingNow();
    std::optional<base::Rect> overflowButtonRect();
    // Where the menus of the application in front end, as the layout last took it.
    double frontMenusRightEdge() const;
    bool isModernLayout() const;
    void relayout();
    // The application in front, whose name and menus the menu bar shows. Main thread.
    FrontApplication frontApplication() { return neighbours_.frontApplication(); }
    // The application in front may have changed: the layout follows the room its menus leave.
    // Main thread (it reads the kits), with no lock held.
    void frontMayHaveChanged();

    // The window list, as copies and as shared entries (an unchanged window's entry is the
    // one the last list handed out).
    std::vector<base::Dict> windowList(platform::WindowListOption option);
    std::vector<platform::WindowServer::WindowInfo> sharedWindowList(platform::WindowListOption option);
    std::uint32_t allocateWindowNumber();
    // A layer leaves once no window list is still reading it, so that it may be destroyed
    // right after; it must not leave from inside its own `windowRecords`.
    void addWindowLayer(WindowLayer* layer);
    void removeWindowLayer(WindowLayer* layer);
    std::vector<WindowLayer*> windowLayers();

    // Item menus.
    std::vector<PressRecord> presses();
    std::optional<OpenItemMenu> openItemMenu();
    void closeItemMenu();
    // Below `anchor` when given (an item chosen where it is not drawn), else below the item.
    void openMenuFor(std::uint32_t slot, std::optional<base::Rect> anchor = std::nullopt);

    // Command-drags of items.
    int dragsSeen() const { return dragsSeen_; }
    std::optional<ItemDrag> itemDrag();
    std::uint64_t desktopClickedAt();
    // The stacking order of windows across every process of this machine: each window ordered
    // front takes the next stamp, so a larger stamp is in front. Any thread.
    std::uint64_t nextOrderStamp() { return ++orderStamps_; }
    void ignoreNextDrags(int count);

    // Events that the taps and hot keys left: the menu bar's menus and the window layers
    // have them first, then the menu bar and the desktop. Main thread.
    void handleMouse(const platform::CGEvent& event);
    void handleKey(const platform::CGEvent& event);
    // A key event to handleKey, any other to handleMouse.
    void handleEvent(const platform::CGEvent& event);

    // With the machine's mutex held: a started application's items, and the end of a process.
    void addItemsLocked(const AppSpec& setup);
    void removeOwnerLocked(pid_t pid);
    // The preferred positions of a process's items, by ordinal.
    std::vector<double> positionsLocked(pid_t pid);

private:
    void relayoutLocked();
    // slots_ only grows at its end with ids that grow, so it stays in id order.
    StatusSlot* findSlotLocked(std::uint32_t id);
    void addSlotLocked(StatusSlot slot);
    void eraseSlotsLocked(const std::function<bool(const StatusSlot&)>& gone);
    bool handleItemDrag(const platform::CGEvent& event);
    void handleItemClick(const platform::CGEvent& event);
    void moveSlotToGap(std::uint32_t slot, double dropX);

    Neighbours neighbours_;
    const Scenario& scenario_;
    std::mutex& mutex_;
    // The main display; its own lock, taken last and never held while calling out.
    mutable std::mutex displayMutex_;
    DisplaySpec display_;
    bool builtIn_ = true;
    std::map<std::uint64_t, std::function<void()>> displayObservers_;
    std::uint64_t nextDisplayObserver_ = 1;
    std::vector<StatusSlot> slots_;
    // Each process's slot ids by ordinal, then id: its accessibility tree reads only its own.
    std::map<pid_t, std::vector<std::uint32_t>> slotIdsByOwner_;
    std::uint32_t nextSlotId_ = 1;
    std::uint64_t slotOrder_ = 0;
    double nextAppPosition_ = 1000;  // the default place of the next application's items
    std::uint32_t nextWindowNumber_ = 100;
    std::uint32_t menubarWindowNumber_ = 0, desktopWindowNumber_ = 0, menuWindowNumber_ = 0;
    double frontMenusEdge_ = 0;
    // Held shared while a window list reads the layers (on any thread), and alone to change
    // them; taken before `mutex_`, never after it.
    std::shared_mutex layersMutex_;
    std::vector<WindowLayer*> windowLayers_;
    std::vector<PressRecord> presses_;
    std::optional<OpenItemMenu> openMenu_;
    int ignoreDrags_ = 0;
    int dragsSeen_ = 0;
    // A Command-drag in progress: the slot grabbed, or 0 for a press that grabbed nothing.
    std::optional<std::uint32_t> dragging_;
    bool draggingIgnored_ = false;
    double dragGrabX_ = 0;
    std::uint64_t desktopClickedAt_ = 0;
    std::atomic<std::uint64_t> orderStamps_{0};
    std::optional<std::uint32_t> clickSlot_;

    // The window list's entries as last built, by window number. The list is asked for often
    // (every few seconds, by several threads) and mostly unchanged: an entry whose window is as
    // it was is copied, not built again.
    struct ListedWindow {
        WindowRecord record;
        platform::WindowServer::WindowInfo entry;
    };
    platform::WindowServer::WindowInfo listedEntry(const WindowRecord& w, std::map<std::uint32_t, ListedWindow>& built);
    std::mutex windowListMutex_;
    std::map<std::uint32_t, ListedWindow> listedWindows_;
};

}  // namespace vmac
