// The way this system lays out its menu bar, and everything Kestrune does differently for it.
// The root chooses one path once and hands it to whatever needs it; its users ask it for what
// differs and never which path it is. The Mac has two, chosen from the layout mode:
//   classic (version 26 and below): each item is a status window of its own; the window list
//     gives the order, and an item hidden behind the camera notch keeps its place in it;
//   modern (above 26): the menu bar agent draws the items in one strip and keeps the rest in
//     its hidden overflow ("»"), which has no order Kestrune can change.
// A path holds the system it was made on, and a Mac path nothing else (what a scan learns is
// kept by the scanner and by the path's scan made for it): any thread.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Image.h"
#include "discovery/ItemPlace.h"
#include "discovery/ItemTracking.h"
#include "discovery/LayoutWindow.h"
#include "discovery/MenuBarItem.h"
#include "discovery/MenuBarLayout.h"
#include "discovery/PathScan.h"
#include "platform/Accessibility.h"
#include "runtime/Task.h"

namespace platform {
class System;
}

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

// The picture a cell or a row shows for an item, and whether it is a symbol (tinted) rather
// than a picture of the item.
struct ItemIcon {
    base::Image image;
    bool isSymbol = false;
};

class MenuBarPath : public std::enable_shared_from_this<MenuBarPath> {
public:
    // Which status window shows which item, by window number: learnt when the order editor
    // reads the menu bar and at the start of an arranging run.
    using RunItems = std::map<WindowID, MenuBarItem>;
    // Run on the main loop when a press found nothing that is surely the picked item: the
    // caller's list of items is out of date.
    using Missed = std::function<void()>;

    virtual ~MenuBarPath() = default;

    // The Mac's path for the layout mode of `system`: what the Mac's root chooses once and
    // hands down. Nothing else asks for it. The two paths themselves, on any system.
    static std::shared_ptr<const MenuBarPath> ofSystem(std::shared_ptr<platform::System> system);
    static std::shared_ptr<const MenuBarPath> classic(std::shared_ptr<platform::System> system);
    static std::shared_ptr<const MenuBarPath> modern(std::shared_ptr<platform::System> system);

    // The system the path reads and acts on, the one its root was made on. The path holds it,
    // so work that holds the path (a scan on the pool, a press on the activator's queue) keeps
    // it alive for as long as it runs. Any thread.
    platform::System& system() const { return *system_; }
    const std::shared_ptr<platform::System>& sharedSystem() const { return system_; }

    // ---- Keeping the overflow model fresh ---------------------------------------------------

    // What the overflow model sweeps, refreshes and watches on this path, made once per model.
    // Main thread.
    virtual std::unique_ptr<ItemTracking> tracking(TrackedModel& model) const = 0;

    // ---- Scanning (each blocks for other processes: off the main thread) -------------------

    // How a scanner scans on this path, with what the path keeps between its scans: one for
    // each scanner, made with it.
    virtual std::unique_ptr<PathScan> scanning() const = 0;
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
    // The picture that shows the item best: its capture (`captured`, when there is one) or a
    // known symbol; nothing when there is neither. Main thread.
    virtual std::optional<ItemIcon> icon(const MenuBarItem& item, const std::optional<base::Image>& captured) const = 0;
    // Where each of `items` is, in order, as the picker tells it. Main thread (the classic path
    // reads the screens).
    virtual std::vector<ItemWhere> whereabouts(const std::vector<MenuBarItem>& items) const = 0;
    // Where this path's hidden items are on the screen that holds the menu bar: the overflow
    // (modern); behind the notch, or behind the app menus on a screen without one (classic).
    // Main thread.
    virtual HiddenPlace hiddenPlace() const = 0;

    // ---- Opening an item ------------------------------------------------------------------

    // Opens the item as a click on it would. Runs on the activator's queue, one press after
    // another; the item has an owner. `missed` (may be empty) when nothing could be pressed.
    // `pickedAt`: where the picker showed the item when it was picked there (its cell, kit
    // screen coordinates); a path that draws the item's menu itself opens it under that place.
    virtual void press(const MenuBarItem& item, const Missed& missed,
                       const std::optional<base::Rect>& pickedAt) const = 0;
    // Seconds the picker waits between closing and pressing: on a Mac the system must have
    // taken the closed panel off the screen, or the click meant for the item lands on it; a
    // path that draws the item's menu itself has nothing to wait for.
    virtual double pressDelay() const = 0;

    // Whether finding and opening the items takes Accessibility and picturing them Screen
    // Recording: the settings window shows the two permissions only where they count.
    virtual bool needsPermissions() const { return true; }

    // ---- Capture --------------------------------------------------------------------------

    // Whether the picker's pictures are captured from the screen, which the live-icons setting
    // can turn off for the applications' icons; a path whose items bring their own pictures
    // always shows them, and the settings window offers no such switch.
    virtual bool capturesPictures() const { return true; }

    virtual runtime::Task<std::optional<ItemCamera::Images>> photograph(ItemCamera& camera,
                                                                         std::vector<MenuBarItem> items) const = 0;

    // ---- Arranging (tasks on the main loop; the classic reads take no await) ----------------

    // Whether the items' order can be changed from here: the status menu offers "Arrange Menu
    // Bar Items…" only then.
    virtual bool offersArranging() const = 0;
    // Whether the hidden items are outside the order that arranging changes (in the system's
    // overflow) rather than at their places in it (behind the notch).
    virtual bool hiddenItemsAreOutsideTheOrder() const = 0;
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
    // The picker's words for an empty grid: while the first scan runs, when only hidden items
    // are listed and none is hidden, and when nothing is found.
    struct EmptyPickerTexts {
        const char* scanning;
        const char* nothingHidden;
        const char* nothingFound;
    };
    virtual EmptyPickerTexts emptyPickerTexts() const {
        return {"Scanning the menu bar\u2026", "Everything fits \u2014 no menu bar items are hidden right now.",
                "No menu bar items found."};
    }
    // The About panel's line under the version.
    virtual const char* aboutCredits() const { return "Reach every menu bar item, notch or not."; }

    // What to tell a person once, at launch, when the system does not draw Kestrune's own icon
    // (`ownIcon`, as the picker would list it): where it is and how to reach the picker anyway;
    // nothing where that is no news to tell. Main thread.
    struct IconHint {
        std::string message;
        std::string informative;
    };
    virtual std::optional<IconHint> hiddenIconHint(const MenuBarItem& ownIcon) const = 0;

protected:
    explicit MenuBarPath(std::shared_ptr<platform::System> system) : system_(std::move(system)) {}

private:
    std::shared_ptr<platform::System> system_;
};

}  // namespace kestrune
