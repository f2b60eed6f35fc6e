#include "discovery/MenuBarPath.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/Value.h"
#include "discovery/AXRead.h"
#include "discovery/AccessibilityPress.h"
#include "discovery/ItemPlace.h"
#include "discovery/ItemScanner.h"
#include "discovery/MacTracking.h"
#include "discovery/ModernScan.h"
#include "platform/System.h"
#include "platform/WindowServer.h"

namespace kestrune {

using platform::AXUIElement;
using runtime::Task;

namespace {

constexpr int kStatusItemLayer = 25;
constexpr double kMaxStatusWindowHeight = 48;
constexpr double kMinStatusWindowWidth = 8;
constexpr double kOwnIconSlack = 2;                // points, left edge and width
constexpr double kShowHiddenButtonMargin = 2;      // points on either side of "»"
constexpr float kSnapshotTimeout = 0.5f;           // seconds per accessibility call
constexpr double kPanelGoneDelay = 0.05;           // seconds from closing the picker to pressing

std::vector<AXUIElement> children(platform::Accessibility& ax, const AXUIElement& element) {
    return attribute<std::vector<AXUIElement>>(ax, element, "AXChildren").value_or(std::vector<AXUIElement>{});
}

// A status item window of the window list, with its owner, as the arranging reads it.
struct StatusWindow {
    LayoutWindow win;
    std::int64_t pid = 0;
};

std::vector<StatusWindow> statusWindows(platform::WindowServer& windowServer) {
    using namespace platform;
    auto list = windowServer.copyWindowInfo(WindowListOption::all);
    std::vector<StatusWindow> out;
    if (!list) return out;
    for (const auto& window : *list) {
        if (base::intValue(window, kCGWindowLayer) != kStatusItemLayer) continue;
        auto number = base::intValue(window, kCGWindowNumber);
        if (!number || *number < 0 || *number > std::numeric_limits<WindowID>::max()) continue;
        const base::Dict* bounds = base::dictValue(window, kCGWindowBounds);
        if (!bounds) continue;
        auto x = base::numberValue(*bounds, "X"), y = base::numberValue(*bounds, "Y");
        auto width = base::numberValue(*bounds, "Width"), height = base::numberValue(*bounds, "Height");
        if (!x || !y || !width || !height) continue;
        if (*y != 0 || !(*height <= kMaxStatusWindowHeight) || !(*width >= kMinStatusWindowWidth)) continue;
        if (auto alpha = base::numberValue(window, kCGWindowAlpha); alpha && !(*alpha > 0)) continue;
        out.push_back({LayoutWindow{static_cast<WindowID>(*number), base::Rect(*x, *y, *width, *height),
                                    base::boolValue(window, kCGWindowIsOnscreen).value_or(false)},
                       base::intValue(window, kCGWindowOwnerPID).value_or(0)});
    }
    return out;
}

// The status windows of the window list, by left edge.
std::vector<LayoutWindow> rawWindows(platform::WindowServer& windowServer) {
    std::vector<LayoutWindow> out;
    for (auto& w : statusWindows(windowServer)) out.push_back(w.win);
    std::stable_sort(out.begin(), out.end(),
                     [](const LayoutWindow& a, const LayoutWindow& b) { return a.frame.minX() < b.frame.minX(); });
    return out;
}

// Which scanned item each status window shows, by owner and position (the item's middle
// inside the window). Windows that match no item, or more than one, stay out.
MenuBarPath::RunItems itemsByWindow(const std::vector<MenuBarItem>& items, const std::vector<StatusWindow>& windows) {
    MenuBarPath::RunItems out;
    std::set<WindowID> itemsTaken;
    for (const auto& w : windows) {
        const MenuBarItem* match = nullptr;
        int matches = 0;
        for (const auto& item : items) {
            if (!item.owner || item.owner->pid != w.pid) continue;
            double middle = item.frame.midX();
            if (w.win.frame.minX() <= middle && middle <= w.win.frame.maxX()) {
                match = &item;
                ++matches;
            }
        }
        if (matches == 1 && itemsTaken.insert(match->windowID).second) out.emplace(w.win.id, *match);
    }
    return out;
}

// The items `known` ties to windows, where the window list shows those windows now; windows
// that show no known item are left out.
std::vector<MenuBarItem> knownItemsNow(platform::WindowServer& windowServer, const MenuBarPath::RunItems& known) {
    std::vector<MenuBarItem> items;
    for (const auto& w : statusWindows(windowServer)) {
        auto it = known.find(w.win.id);
        if (it == known.end()) continue;
        MenuBarItem item = it->second;
        item.frame = w.win.frame;
        item.isOnScreen = w.win.onScreen;
        items.push_back(std::move(item));
    }
    return items;
}

// The scanned items by the windows that show them, and the last known ones for windows left
// over (see itemsShown()).
MenuBarPath::RunItems itemsTiedToWindows(platform::WindowServer& windowServer, const std::vector<MenuBarItem>& scanned,
                                         const MenuBarPath::RunItems& lastKnown) {
    auto windows = statusWindows(windowServer);
    auto out = itemsByWindow(scanned, windows);
    std::set<WindowID> placed;
    for (const auto& [window, item] : out) placed.insert(item.windowID);
    for (const auto& w : windows) {
        if (out.count(w.win.id)) continue;
        auto last = lastKnown.find(w.win.id);
        if (last == lastKnown.end()) continue;
        const MenuBarItem& item = last->second;
        if (!item.owner || item.owner->pid != w.pid || placed.count(item.windowID)) continue;
        MenuBarItem carried = item;
        carried.frame = w.win.frame;
        carried.isOnScreen = w.win.onScreen;
        placed.insert(carried.windowID);
        out.emplace(w.win.id, std::move(carried));
    }
    return out;
}

// The hidden items by window number, then the drawn ones by left edge, each measured by the
// agent's host that draws it where there is one.
std::vector<LayoutWindow> modernLayout(const std::vector<MenuBarItem>& items,
                                       const std::optional<MenuBarLayout::Snapshot>& snapshot) {
    std::vector<LayoutWindow> hidden, visible;
    // Hosts at (or within a hair of) the "»" button draw the overflow, not an item.
    std::vector<MenuBarLayout::Host> hosts;
    if (snapshot)
        for (const auto& host : snapshot->hosts) {
            if (host.pid == 0) continue;
            if (snapshot->showHiddenButton &&
                host.frame.intersects(snapshot->showHiddenButton->insetBy(-kShowHiddenButtonMargin, 0)))
                continue;
            hosts.push_back(host);
        }
    for (const auto& item : items) {
        if (!item.isOnScreen) {
            hidden.push_back({item.windowID, item.frame, false});
            continue;
        }
        base::Rect frame = item.frame;
        if (item.owner && snapshot) {
            double middle = item.frame.midX();
            for (const auto& host : hosts)
                if (host.pid == item.owner->pid && host.frame.minX() <= middle && middle <= host.frame.maxX()) {
                    frame = host.frame;
                    break;
                }
        }
        visible.push_back({item.windowID, frame, true});
    }
    std::stable_sort(visible.begin(), visible.end(),
                     [](const LayoutWindow& a, const LayoutWindow& b) { return a.frame.minX() < b.frame.minX(); });
    std::stable_sort(hidden.begin(), hidden.end(),
                     [](const LayoutWindow& a, const LayoutWindow& b) { return a.id < b.id; });
    hidden.insert(hidden.end(), visible.begin(), visible.end());
    return hidden;
}

// The places of `items` in the picker's words, on a menu bar of `shape`.
std::vector<ItemWhere> placesOn(const MenuBarShape& shape, const std::vector<MenuBarItem>& items) {
    std::vector<ItemWhere> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(whereOf(placeOf(item, shape)));
    return out;
}

// Where Kestrune's own icon is, in the words the picker's tooltips use for an item there.
MenuBarPath::IconHint macIconHint(const std::string& where) {
    const ItemPlace places[] = {ItemPlace::appMenus, ItemPlace::overflow};
    ItemPlace place = ItemPlace::notch;
    for (ItemPlace p : places)
        if (where == placeName(p)) place = p;
    switch (place) {
        case ItemPlace::appMenus:
            return {"Kestrune's icon is hidden behind the app menus",
                    "Your menu bar is full, so macOS doesn't draw the new Kestrune icon: the app menus cover its "
                    "place.\n\nPress ⌃⌥⌘T to open the picker anyway. To see the icon, make room: quit apps whose "
                    "items fill the menu bar, or ⌘-drag the items you use most toward its right side."};
        case ItemPlace::overflow:
            return {"Kestrune's icon is in the menu bar's overflow",
                    "Your menu bar is full, so macOS moved the new Kestrune icon into its hidden overflow, behind "
                    "\u00BB in the menu bar.\n\nPress ⌃⌥⌘T to open the picker anyway, then ⌘-drag the items you "
                    "use most toward the right side of the menu bar to make room for the icon."};
        case ItemPlace::menuBar:
        case ItemPlace::notch: break;
    }
    return {"Kestrune's icon is hidden behind the notch",
            "Your menu bar is full, so macOS placed the new Kestrune icon where the notch covers it.\n\n"
            "Press ⌃⌥⌘T to open the picker anyway, then ⌘-drag the Kestrune icon (or the items you use most) "
            "toward the right side of the menu bar."};
}

// The classic scan: the status windows, each with the owner the applications' answers match
// to it. It keeps nothing of its own between scans.
class ClassicScan final : public PathScan {
public:
    std::vector<MenuBarItem> scan(ItemScanner& scanner) override {
        auto windows = scanner.scanWindows();
        auto owners = scanner.scanOwners(windows);
        for (auto& window : windows) {
            auto owner = owners.find(window.windowID);
            if (owner != owners.end()) window.owner = owner->second;
        }
        return windows;
    }
    std::vector<MenuBarItem> refresh(ItemScanner& scanner) override { return scanner.statusWindowsByLeftEdge(); }
};

// What the Mac's two paths do alike: the item itself is pressed in the menu bar, wherever the
// picker showed it, once the closed picker is off the screen; the order can be changed; and
// the hint says where the system keeps Kestrune's icon.
class MacPath : public MenuBarPath {
public:
    explicit MacPath(std::shared_ptr<platform::System> system) : MenuBarPath(std::move(system)) {}

    void press(const MenuBarItem& item, const Missed& missed, const std::optional<base::Rect>&) const override {
        pressByAccessibility(*this, item, missed);
    }
    double pressDelay() const override { return kPanelGoneDelay; }
    bool offersArranging() const override { return true; }
    std::optional<IconHint> hiddenIconHint(const MenuBarItem& ownIcon) const override {
        return macIconHint(whereabouts({ownIcon}).front().name);
    }
};

class ClassicPath final : public MacPath {
public:
    explicit ClassicPath(std::shared_ptr<platform::System> system) : MacPath(std::move(system)) {}
    std::unique_ptr<ItemTracking> tracking(TrackedModel& model) const override { return classicTracking(model); }
    std::unique_ptr<PathScan> scanning() const override { return std::make_unique<ClassicScan>(); }
    // Every child of the extras bar is an item.
    std::vector<AXUIElement> itemElements(const AXUIElement& extras) const override {
        return children(system().accessibility(), extras);
    }
    std::optional<MenuBarLayout::Snapshot> snapshot(float) const override { return std::nullopt; }

    // The element whose centre lies where the item's window was drawn.
    std::optional<AXUIElement> sureElement(const std::vector<AXUIElement>& elements, const MenuBarItem& item,
                                           const ItemOwner&) const override {
        for (const auto& element : elements) {
            auto frame = axFrame(system().accessibility(), element);
            if (frame && item.frame.contains(frame->center())) return element;
        }
        return std::nullopt;
    }
    std::optional<std::string> identifierSymbol(const ItemOwner&) const override { return std::nullopt; }
    bool isSpotlight(const ItemOwner&) const override { return false; }
    // A known symbol reads better than the capture of a window.
    std::optional<ItemIcon> icon(const MenuBarItem& item, const std::optional<base::Image>& captured) const override {
        if (auto symbol = item.symbolIcon(*this)) return ItemIcon{*symbol, true};
        if (captured) return ItemIcon{*captured, false};
        return std::nullopt;
    }
    std::vector<ItemWhere> whereabouts(const std::vector<MenuBarItem>& items) const override {
        return placesOn(menuBarShape(false, system().screens().screens()), items);
    }
    // The picker tells the two apart item by item; the editor speaks of the display as a whole.
    HiddenPlace hiddenPlace() const override {
        auto screens = system().screens().screens();
        bool housing = !screens.empty() && screens.front().auxiliaryTopRightArea;
        return housing ? HiddenPlace::notch : HiddenPlace::appMenus;
    }

    Task<std::optional<ItemCamera::Images>> photograph(ItemCamera& camera,
                                                       std::vector<MenuBarItem> items) const override {
        return camera.eachWindow(std::move(items));
    }

    // An item behind the notch keeps its place among the others.
    bool hiddenItemsAreOutsideTheOrder() const override { return false; }

    Task<std::vector<LayoutWindow>> layout(std::shared_ptr<ItemScanner>, RunItems) const override {
        co_return rawWindows(system().windowServer());
    }
    Task<std::vector<LayoutWindow>> layoutOf(std::vector<MenuBarItem>) const override {
        co_return rawWindows(system().windowServer());
    }
    Task<RunItems> runItems(std::shared_ptr<ItemScanner>, RunItems) const override { co_return RunItems{}; }
    RunItems itemsShown(const std::vector<MenuBarItem>&, const RunItems&) const override { return {}; }
    // Any status window at the icon's frame.
    std::set<WindowID> ownWindows(const std::vector<MenuBarItem>&, pid_t,
                                  const std::optional<base::Rect>& iconFrame) const override {
        std::set<WindowID> own;
        if (!iconFrame) return own;
        for (const auto& w : rawWindows(system().windowServer()))
            if (std::abs(w.frame.minX() - iconFrame->minX()) < kOwnIconSlack &&
                std::abs(w.frame.width() - iconFrame->width()) < kOwnIconSlack) {
                own.insert(w.id);
                break;
            }
        return own;
    }

    const char* arrangeExplanation() const override {
        if (hiddenPlace() == HiddenPlace::appMenus)
            return "Drag rows to reorder, then Apply: Kestrune \u2318-drags the real icons for you. macOS won't let "
                   "an item hidden behind the app menus be dragged, but other items can still be placed around it.";
        return "Drag rows to reorder, then Apply: Kestrune \u2318-drags the real icons for you. macOS won't let an "
               "item hidden behind the notch be dragged, but other items can still be placed around it.";
    }
    const char* hiddenTooltip() const override {
        if (hiddenPlace() == HiddenPlace::appMenus)
            return "Hidden behind the app menus: macOS never draws this item, so it can't be dragged. Other items "
                   "can still be placed around it.";
        return "Hidden behind the notch: macOS never draws this item, so it can't be dragged. Other items can "
               "still be placed around it.";
    }
};

class ModernPath final : public MacPath {
public:
    explicit ModernPath(std::shared_ptr<platform::System> system) : MacPath(std::move(system)) {}
    std::unique_ptr<ItemTracking> tracking(TrackedModel& model) const override {
        return modernTracking(model, system().workspace());
    }
    // The scan holds its path: a layout read it started may end after the scan is gone.
    std::unique_ptr<PathScan> scanning() const override { return std::make_unique<ModernScan>(shared_from_this()); }
    // The items, also those the application groups one level down.
    std::vector<AXUIElement> itemElements(const AXUIElement& extras) const override {
        auto& ax = system().accessibility();
        std::vector<AXUIElement> items;
        for (const auto& child : children(ax, extras)) {
            auto role = attribute<std::string>(ax, child, "AXRole");
            if (role == "AXMenuBarItem") {
                items.push_back(child);
            } else if (role == "AXGroup") {
                for (const auto& inner : children(ax, child))
                    if (attribute<std::string>(ax, inner, "AXRole") == "AXMenuBarItem") items.push_back(inner);
            }
        }
        return items;
    }
    std::optional<MenuBarLayout::Snapshot> snapshot(float timeout) const override {
        return MenuBarLayout::agentSnapshot(system(), timeout);
    }

    // The one at the item's ordinal, as long as the application lists as many items as when
    // it was scanned.
    std::optional<AXUIElement> sureElement(const std::vector<AXUIElement>& elements, const MenuBarItem&,
                                           const ItemOwner& owner) const override {
        bool sameList = static_cast<long>(elements.size()) == owner.itemCount;
        if (sameList && owner.ordinal >= 0 && owner.ordinal < owner.itemCount)
            return elements[static_cast<std::size_t>(owner.ordinal)];
        return std::nullopt;
    }
    std::optional<std::string> identifierSymbol(const ItemOwner& owner) const override {
        return MenuBarItem::symbolName(owner.axIdentifier);
    }
    bool isSpotlight(const ItemOwner& owner) const override {
        if (owner.axTitle == "Spotlight") return true;
        return owner.bundleID == "com.apple.Siri" && owner.axTitle.empty();
    }
    // The capture of the strip shows the item as drawn.
    std::optional<ItemIcon> icon(const MenuBarItem& item, const std::optional<base::Image>& captured) const override {
        if (captured) return ItemIcon{*captured, false};
        if (auto symbol = item.symbolIcon(*this)) return ItemIcon{*symbol, true};
        return std::nullopt;
    }
    std::vector<ItemWhere> whereabouts(const std::vector<MenuBarItem>& items) const override {
        return placesOn(menuBarShape(true, system().screens().screens()), items);
    }
    HiddenPlace hiddenPlace() const override { return HiddenPlace::overflow; }

    Task<std::optional<ItemCamera::Images>> photograph(ItemCamera& camera,
                                                       std::vector<MenuBarItem> items) const override {
        return camera.strip(std::move(items));
    }

    // The system's overflow has no order of its own.
    bool hiddenItemsAreOutsideTheOrder() const override { return true; }

    // The read holds the scanner itself: its owner may go while it runs.
    Task<std::vector<LayoutWindow>> layout(std::shared_ptr<ItemScanner> scanner, RunItems known) const override {
        // A run's windows are placed by the window list, which the window server answers at once.
        if (!known.empty()) co_return modernLayout(knownItemsNow(system().windowServer(), known), std::nullopt);
        auto scanAndSnapshot = [s = std::move(scanner), system = sharedSystem()] {
            auto items = s->scan();
            auto snapshot = MenuBarLayout::agentSnapshot(*system, kSnapshotTimeout);
            return std::make_pair(std::move(items), std::move(snapshot));
        };
        auto work = runtime::background(std::move(scanAndSnapshot));
        auto read = co_await work;
        co_return modernLayout(read.first, read.second);
    }
    Task<std::vector<LayoutWindow>> layoutOf(std::vector<MenuBarItem> items) const override {
        // The awaiter is named: a temporary holding copies inside a co_await is destroyed
        // twice by the compiler this builds with.
        auto read = runtime::background(
            [system = sharedSystem()] { return MenuBarLayout::agentSnapshot(*system, kSnapshotTimeout); });
        auto snapshot = co_await read;
        co_return modernLayout(items, snapshot);
    }
    Task<RunItems> runItems(std::shared_ptr<ItemScanner> scanner, RunItems lastKnown) const override {
        auto learn =
            runtime::background([s = std::move(scanner), system = sharedSystem(), last = std::move(lastKnown)] {
                return itemsTiedToWindows(system->windowServer(), s->scan(), last);
            });
        co_return co_await learn;
    }
    RunItems itemsShown(const std::vector<MenuBarItem>& scanned, const RunItems& lastKnown) const override {
        return itemsTiedToWindows(system().windowServer(), scanned, lastKnown);
    }
    // Every item of this process: the one at the icon's frame is among them.
    std::set<WindowID> ownWindows(const std::vector<MenuBarItem>& items, pid_t ownPID,
                                  const std::optional<base::Rect>&) const override {
        std::set<WindowID> own;
        for (const auto& item : items)
            if (item.owner && item.owner->pid == ownPID) own.insert(item.windowID);
        return own;
    }

    const char* arrangeExplanation() const override {
        return "Drag rows to reorder, then Apply: Kestrune \u2318-drags the real icons for you. Items macOS has "
               "moved into its hidden overflow (the \u00BB button) can't be dragged and have no order of their "
               "own, but other items can still be placed around them.";
    }
    const char* hiddenTooltip() const override {
        return "In macOS's hidden overflow (\u00BB): macOS doesn't draw this item, so it can't be dragged. Other "
               "items can still be placed around it.";
    }
};

}  // namespace

std::shared_ptr<const MenuBarPath> MenuBarPath::classic(std::shared_ptr<platform::System> system) {
    return std::make_shared<ClassicPath>(std::move(system));
}

std::shared_ptr<const MenuBarPath> MenuBarPath::modern(std::shared_ptr<platform::System> system) {
    return std::make_shared<ModernPath>(std::move(system));
}

// The Mac root's choice, from the layout mode.
std::shared_ptr<const MenuBarPath> MenuBarPath::ofSystem(std::shared_ptr<platform::System> system) {
    bool isModern = MenuBarLayout::isModern(*system);
    return isModern ? modern(std::move(system)) : classic(std::move(system));
}

}  // namespace kestrune
