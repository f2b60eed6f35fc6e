// The way this system lays out its menu bar, and everything Kestrune does differently for it.
// Two paths, one chosen per process from the layout mode:
//   classic (version 26 and below): each item is a status window of its own; the window list
//     gives the order, and an item hidden behind the camera notch keeps its place in it;
//   modern (above 26): the menu bar agent draws the items in one strip and keeps the rest in
//     its hidden overflow ("»"), which has no order Kestrune can change.
// Its users hold one and ask it for what differs; nobody else tests the layout mode. A path
// has no state of its own (the scanner keeps what a scan learns): any thread.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Image.h"
#include "discovery/LayoutWindow.h"
#include "discovery/MenuBarItem.h"
#include "discovery/MenuBarLayout.h"
#include "platform/Accessibility.h"
#include "runtime/Task.h"

namespace kestrune {

class ItemScanner;

// The two ways of photographing items, provided by the capturer; the path picks one.
class ItemCamera {
public:
    using Images = std::map<WindowID, base::Image>;
    virtual ~ItemCamera() = default;
    // Each item's own window alone; nothing when the capture service could not list windows.
    virtual runtime::Task<std::optional<Images>> eachWindow(std::vector<MenuBarItem> items) = 0;
    // The strip along the top of the main display, cut into the items.
    virtual runtime::Task<std::optional<Images>> strip(std::vector<MenuBarItem> items) = 0;
};

// Where the items the system does not draw are: behind the camera housing, over the front
// application's menus (a full menu bar with no housing), or in the system's own overflow.
enum class HiddenPlace { notch, appMenus, overflow };

class MenuBarPath {
public:
    enum class Kind { classic, modern };
    // Which status window shows which item, by window number: learnt when the order editor
    // reads the menu bar and at the start of an arranging run.
    using RunItems = std::map<WindowID, MenuBarItem>;

    virtual ~MenuBarPath() = default;

    // The path of this process's system, decided once from the layout mode.
    static const MenuBarPath& ofThisSystem();
    static const MenuBarPath& classic();
    static const MenuBarPath& modern();

    // Which path this is: only for a layer above that builds a part of its own for each path,
    // once (the overflow model's sweeps). Everything else asks the path itself.
    virtual Kind kind() const = 0;

    // ---- Scanning (each blocks for other processes: off the main thread) -------------------

    // Every item with its owner where one answers.
    virtual std::vector<MenuBarItem> scan(ItemScanner& scanner) const = 0;
    // The quick look: the status windows (classic), or the cached elements moved (modern).
    virtual std::vector<MenuBarItem> refresh(ItemScanner& scanner) const = 0;
    // The item elements of an application's extras menu bar.
    virtual std::vector<platform::AXUIElement> itemElements(const platform::AXUIElement& extras) const = 0;
    // The menu bar agent's layout; nothing on the classic path.
    virtual std::optional<MenuBarLayout::Snapshot> snapshot(float timeout) const = 0;

    // ---- Items ----------------------------------------------------------------------------

    // The element among an application's fresh item elements that is surely the item once
    // scanned with `owner`, by this path's own evidence; nothing when that tells none.
    virtual std::optional<platform::AXUIElement> sureElement(const std::vector<platform::AXUIElement>& elements,
                                                             const MenuBarItem& item, const ItemOwner& owner) const = 0;
    // The symbol a system item's accessibility identifier names, where the path has them.
    virtual std::optional<std::string> identifierSymbol(const ItemOwner& owner) const = 0;
    // Whether the owner is the Spotlight item (a system item only the modern path lists).
    virtual bool isSpotlight(const ItemOwner& owner) const = 0;
    // Whether a captured image shows an item better than a known symbol does.
    virtual bool prefersCapture() const = 0;
    // Whether hidden items sit in the system's overflow, outside the order, rather than
    // behind the notch at their places.
    virtual bool hidesInOverflow() const = 0;
    // Where this path's hidden items are on the screen that holds the menu bar: the overflow
    // (modern); behind the notch, or behind the app menus on a screen without one (classic).
    // Main thread.
    virtual HiddenPlace hiddenPlace() const = 0;

    // ---- Capture --------------------------------------------------------------------------

    virtual runtime::Task<std::optional<ItemCamera::Images>> photograph(ItemCamera& camera,
                                                                         std::vector<MenuBarItem> items) const = 0;

    // ---- Arranging (tasks on the main loop; the classic reads take no await) ----------------

    // The menu bar's windows left to right as the arranging drags them. During a run with
    // `known` items: those items where the window list shows them now, and nothing else; no
    // application and not the menu bar agent is asked, so a slow or hung one costs the run
    // nothing. Without known items, a whole scan.
    virtual runtime::Task<std::vector<LayoutWindow>> layout(std::shared_ptr<ItemScanner> scanner,
                                                            RunItems known) const = 0;
    // The windows of items just scanned, left to right.
    virtual runtime::Task<std::vector<LayoutWindow>> layoutOf(std::vector<MenuBarItem> items) const = 0;
    // What a run learns before its first drag (a scan, tied to the windows as itemsShown()
    // ties it); nothing on the classic path.
    virtual runtime::Task<RunItems> runItems(std::shared_ptr<ItemScanner> scanner, RunItems lastKnown) const = 0;
    // Which status window shows which of the items just scanned, and, for a window that none of
    // them is found in, the item `lastKnown` tied to it while the same application still owns it:
    // an application that did not answer for its item now (silent, or its element gone) is known
    // from its last answer while its item is drawn. Reads the window list. Nothing on the
    // classic path, whose windows are the items.
    virtual RunItems itemsShown(const std::vector<MenuBarItem>& scanned, const RunItems& lastKnown) const = 0;
    // The windows that are this process's own: classic, the status window at `iconFrame` (by
    // left edge and width); modern, every item of `ownPID`. Main thread.
    virtual std::set<WindowID> ownWindows(const std::vector<MenuBarItem>& items, pid_t ownPID,
                                          const std::optional<base::Rect>& iconFrame) const = 0;

    // ---- Texts ----------------------------------------------------------------------------

    // The order editor's explanation, and the tooltip of a row that is not drawn, in the words
    // of hiddenPlace(). Main thread.
    virtual const char* arrangeExplanation() const = 0;
    virtual const char* hiddenTooltip() const = 0;
};

}  // namespace kestrune
