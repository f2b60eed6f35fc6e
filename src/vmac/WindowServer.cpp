#include "vmac/WindowServer.h"

#include <algorithm>
#include <cmath>


namespace vmac {

using platform::CGEvent;
using platform::CGEventType;

namespace {
// Approximate widths of the menu bar's texts (13-point system font), for the front
// application's menus at the left: what decides where status items start to collide.
double textWidth(const std::string& s, bool bold) { return (bold ? 8.2 : 7.4) * static_cast<double>(s.size()); }
constexpr double kRightMargin = 8;
constexpr double kOverflowButtonWidth = 26;
// The "»" button keeps this much room from the leftmost drawn item.
constexpr double kOverflowButtonGap = 6;
constexpr int kPopUpMenuLayer = 101;  // kCGPopUpMenuWindowLevel
constexpr double kItemMenuWidth = 220;

// Where the menus of an application end: the Apple menu, the application's name in bold,
// then its menus.
double menusRightEdge(const std::string& name, const std::vector<std::string>& menus) {
    double x = 12 + 20 + 14;
    x += textWidth(name, true) + 20;
    for (auto& m : menus) x += textWidth(m, false) + 18;
    return x;
}
}  // namespace

WindowServer::WindowServer(Neighbours neighbours)
    : neighbours_(std::move(neighbours)), scenario_(neighbours_.scenario), mutex_(neighbours_.mutex),
      display_(neighbours_.scenario.display) {
    ignoreDrags_ = scenario_.ignoreDrags;
    frontMenusEdge_ = menusRightEdge(scenario_.frontmostApp.name, scenario_.frontmostApp.menus);
    menubarWindowNumber_ = allocateWindowNumber();
    desktopWindowNumber_ = allocateWindowNumber();
    menuWindowNumber_ = allocateWindowNumber();
}

// --- The menu bar -------------------------------------------------------------------------

double WindowServer::menuBarHeight() const { return display().menuBarHeight; }

DisplaySpec WindowServer::display() const {
    std::lock_guard lock(displayMutex_);
    return display_;
}

bool WindowServer::mainDisplayIsBuiltIn() const {
    std::lock_guard lock(displayMutex_);
    return builtIn_;
}

namespace {
// An external display beside the built-in one: its size and scale, without a camera housing.
constexpr double kExternalMenuBarHeight = 24;
DisplaySpec externalDisplay(const DisplaySpec& builtIn) {
    DisplaySpec d = builtIn;
    d.notch.reset();
    d.menuBarHeight = kExternalMenuBarHeight;
    return d;
}
}  // namespace

void WindowServer::setMainDisplay(bool builtIn) {
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        {
            std::lock_guard display(displayMutex_);
            if (builtIn_ == builtIn) return;
            builtIn_ = builtIn;
            display_ = builtIn ? scenario_.display : externalDisplay(scenario_.display);
            for (auto& [id, fn] : displayObservers_) observers.push_back(fn);
        }
        openMenu_.reset();
        relayoutLocked();
    }
    for (auto& fn : observers) fn();
}

std::uint64_t WindowServer::addDisplayObserver(std::function<void()> observer) {
    std::lock_guard lock(displayMutex_);
    std::uint64_t id = nextDisplayObserver_++;
    displayObservers_.emplace(id, std::move(observer));
    return id;
}

void WindowServer::removeDisplayObserver(std::uint64_t id) {
    std::lock_guard lock(displayMutex_);
    displayObservers_.erase(id);
}

// The global defaults hold numbers; anything else there, or a number out of all reason, is
// not read, as the system would not.
ItemSpacing WindowServer::itemSpacingNow() {
    auto read = [&](const char* key) -> std::optional<double> {
        auto value = neighbours_.defaults.get(kGlobalDomain, key);
        if (!value) return std::nullopt;
        auto number = value->asNumber();
        if (!number || !std::isfinite(*number) || *number < 0 || *number > 100) return std::nullopt;
        return *number;
    };
    return {read(kItemSpacingKey), read(kItemPaddingKey)};
}

bool WindowServer::isModernLayout() const { return scenario_.osMajor > 26; }

std::optional<base::Rect> WindowServer::notchRect() const {
    DisplaySpec d = display();
    if (!d.notch) return std::nullopt;
    return base::Rect((d.width - d.notch->width) / 2, 0, d.notch->width, d.menuBarHeight);
}

double WindowServer::frontMenusRightEdge() const {
    std::lock_guard lock(mutex_);
    return frontMenusEdge_;
}

void WindowServer::frontMayHaveChanged() {
    if (!neighbours_.runtime.loop.isMainThread()) {
        runtime::Context::Scope scope(neighbours_.systemContext);
        neighbours_.runtime.loop.post([this] { frontMayHaveChanged(); });
        return;
    }
    FrontApplication front = neighbours_.frontApplication();
    double edge = menusRightEdge(front.name, front.menus);
    std::lock_guard lock(mutex_);
    if (edge == frontMenusEdge_) return;
    frontMenusEdge_ = edge;
    relayoutLocked();
}

// A started application's items: each application started stands left of those started
// before it (so a scenario lists applications right to left); its own items stand left to
// right in its order, unless an item's position is given.
void WindowServer::addItemsLocked(const AppSpec& setup) {
    int ordinal = 0;
    // The places applications get by the order they start in: a place remembered for an item
    // does not move the places of those started after it.
    double nextPosition = nextAppPosition_;
    std::vector<StatusSlot> made;
    for (auto& item : setup.items) {
        StatusSlot s;
        s.id = nextSlotId_++;
        s.pid = setup.pid;
        s.autosaveName = "Item-" + std::to_string(ordinal);
        s.setup = item;
        s.ordinal = ordinal++;
        s.order = slotOrder_++;
        s.windowNumber = nextWindowNumber_++;
        s.fixed = setup.systemProcess && (item.windowName == "Clock" || item.windowName == "BentoBox-0");
        made.push_back(s);
    }
    // Positions: the rightmost of the app's items gets the smallest; a place the system
    // remembers for the item (it was dragged there before) comes first.
    double pos = nextPosition + 10.0 * static_cast<double>(made.size());
    nextAppPosition_ = pos + 10;
    for (auto& s : made) {
        s.position = s.setup.position ? *s.setup.position : pos;
        pos -= 10;
        if (setup.bundleId.empty() || s.fixed) continue;
        auto remembered = neighbours_.defaults.get(setup.bundleId, "NSStatusItem Preferred Position " + s.autosaveName);
        if (remembered && remembered->asNumber()) s.position = *remembered->asNumber();
    }
    for (auto& s : made) addSlotLocked(std::move(s));
    relayoutLocked();
}

void WindowServer::removeOwnerLocked(pid_t pid) {
    eraseSlotsLocked([&](const StatusSlot& s) { return s.pid == pid; });
    if (openMenu_ && !findSlotLocked(openMenu_->slot)) openMenu_.reset();
    relayoutLocked();
}

std::vector<double> WindowServer::positionsLocked(pid_t pid) {
    std::vector<double> out;
    auto owner = slotIdsByOwner_.find(pid);
    if (owner == slotIdsByOwner_.end()) return out;
    for (std::uint32_t id : owner->second)
        if (const StatusSlot* s = findSlotLocked(id)) out.push_back(s->position);
    return out;
}

std::vector<StatusSlot> WindowServer::statusSlots() {
    std::vector<StatusSlot> out;
    {
        std::lock_guard lock(mutex_);
        out.reserve(slots_.size());
        for (auto& s : slots_)
            if (s.visible) out.push_back(s);
    }
    std::stable_sort(out.begin(), out.end(), [](const StatusSlot& a, const StatusSlot& b) { return a.frame.x() < b.frame.x(); });
    return out;
}

std::uint32_t WindowServer::addStatusSlot(pid_t pid, const std::string& autosaveName, double width) {
    std::lock_guard lock(mutex_);
    StatusSlot s;
    s.id = nextSlotId_++;
    s.pid = pid;
    s.autosaveName = autosaveName;
    s.setup.width = width;
    s.order = slotOrder_++;
    s.windowNumber = nextWindowNumber_++;
    int ordinal = 0;
    for (auto& o : slots_)
        if (o.pid == pid) ++ordinal;
    s.ordinal = ordinal;
    // A new item without a remembered place stands left of every other one.
    double leftmost = 1000;
    for (auto& o : slots_)
        if (!o.fixed) leftmost = std::max(leftmost, o.position + 10);
    s.position = leftmost;
    std::uint32_t id = s.id;
    addSlotLocked(std::move(s));
    relayoutLocked();
    return id;
}

// A change keeps the slot's identity: its id, its owner and its place among the owner's items.
void WindowServer::updateStatusSlot(std::uint32_t id, const std::function<void(StatusSlot&)>& change) {
    std::lock_guard lock(mutex_);
    if (StatusSlot* s = findSlotLocked(id)) {
        pid_t owner = s->pid;
        int ordinal = s->ordinal;
        change(*s);
        s->id = id;
        s->pid = owner;
        s->ordinal = ordinal;
    }
    relayoutLocked();
}

void WindowServer::removeStatusSlot(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    eraseSlotsLocked([&](const StatusSlot& s) { return s.id == id; });
    relayoutLocked();
}

std::optional<StatusSlot> WindowServer::statusSlot(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    if (StatusSlot* s = findSlotLocked(id)) return *s;
    return std::nullopt;
}

StatusSlot* WindowServer::findSlotLocked(std::uint32_t id) {
    auto it = std::lower_bound(slots_.begin(), slots_.end(), id, [](const StatusSlot& s, std::uint32_t v) { return s.id < v; });
    return it != slots_.end() && it->id == id ? &*it : nullptr;
}

void WindowServer::addSlotLocked(StatusSlot slot) {
    auto& own = slotIdsByOwner_[slot.pid];
    // An owner's items are made in their order, so the new one nearly always goes last.
    auto before = std::find_if(own.rbegin(), own.rend(), [&](std::uint32_t other) {
        const StatusSlot* o = findSlotLocked(other);
        return o && o->ordinal <= slot.ordinal;
    });
    own.insert(before.base(), slot.id);
    slots_.push_back(std::move(slot));
}

void WindowServer::eraseSlotsLocked(const std::function<bool(const StatusSlot&)>& gone) {
    for (const auto& s : slots_) {
        if (!gone(s)) continue;
        auto owner = slotIdsByOwner_.find(s.pid);
        if (owner == slotIdsByOwner_.end()) continue;
        std::erase(owner->second, s.id);
        if (owner->second.empty()) slotIdsByOwner_.erase(owner);
    }
    std::erase_if(slots_, gone);
}

std::vector<std::uint32_t> WindowServer::ownSlotIds(pid_t pid) {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> out;
    auto owner = slotIdsByOwner_.find(pid);
    if (owner == slotIdsByOwner_.end()) return out;
    out.reserve(owner->second.size());
    for (std::uint32_t id : owner->second)
        if (const StatusSlot* s = findSlotLocked(id); s && s->visible) out.push_back(id);
    return out;
}

std::vector<std::uint32_t> WindowServer::onScreenSlotIds() {
    std::vector<std::pair<double, std::uint32_t>> drawn;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : slots_)
            if (s.visible && s.onScreen) drawn.emplace_back(s.frame.x(), s.id);
    }
    std::stable_sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::uint32_t> out;
    out.reserve(drawn.size());
    for (const auto& d : drawn) out.push_back(d.second);
    return out;
}

std::optional<AXItemState> WindowServer::axItem(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    const StatusSlot* s = findSlotLocked(id);
    if (!s) return std::nullopt;
    return AXItemState{s->pid, s->frame, s->onScreen, s->inOverflow, s->setup.title, s->setup.description,
                  s->setup.identifier, s->setup.goneAt};
}

void WindowServer::relayout() {
    std::lock_guard lock(mutex_);
    relayoutLocked();
}

// Items are laid out from the right edge: the system's fixed items rightmost in their own
// order, then every other item by its preferred position, smallest first. On version 26 and
// below an item that would sit under the notch, left of it, or over the front application's
// menus is not drawn; on 27 and above the menu bar agent draws what fits and puts the rest
// into its hidden overflow behind the "»" button. An item longer than the display is wide
// (a status item's length is its own to set) is drawn from the left end of the room to its
// own right end when it is reached before anything overflowed, and pushes every item left of
// it past the left end of the display: on both paths those are not drawn, and on 27 they are
// not in the overflow either.
void WindowServer::relayoutLocked() {
    std::vector<StatusSlot*> order;
    for (auto& s : slots_)
        if (s.visible && s.fixed) order.push_back(&s);
    std::sort(order.begin(), order.end(), [](StatusSlot* a, StatusSlot* b) { return a->order > b->order; });
    std::vector<StatusSlot*> movable;
    for (auto& s : slots_)
        if (s.visible && !s.fixed) movable.push_back(&s);
    std::stable_sort(movable.begin(), movable.end(), [](StatusSlot* a, StatusSlot* b) {
        if (a->position != b->position) return a->position < b->position;
        return a->order > b->order;
    });
    order.insert(order.end(), movable.begin(), movable.end());

    double height = menuBarHeight();
    double limit = frontMenusEdge_;
    if (auto n = notchRect()) limit = std::max(limit, n->maxX());
    bool modern = isModernLayout();
    double cursor = scenario_.display.width - kRightMargin;
    bool full = false;   // an item did not fit: it and those left of it are not drawn
    bool past = false;   // a longer item than the display has pushed the rest off its left end
    for (StatusSlot* s : order) {
        // Each application lays out its items with the spacing it read when it launched.
        const ProcessInfo* owner = neighbours_.processes.findLocked(s->pid);
        double w = itemWindowWidth(s->setup.width, owner ? owner->itemSpacing : ItemSpacing{});
        double x = cursor - w;
        double need = modern ? limit + kOverflowButtonWidth + kOverflowButtonGap : limit;
        bool tooLong = w > scenario_.display.width;
        s->frame = base::Rect(x, 0, w, height);
        s->shown = base::Rect();
        s->onScreen = false;
        s->inOverflow = false;
        if (!full && !past && x >= need) {
            s->onScreen = true;
            s->shown = s->frame;
        } else if (tooLong || past) {
            // Drawn, if at all, from where the items may start (nothing is in the overflow
            // yet, so version 27 needs no room for its button) to its right end.
            if (!full && !past && cursor > limit) {
                s->onScreen = true;
                s->shown = base::Rect(limit, 0, cursor - limit, height);
            }
            past = true;
        } else {
            full = true;
            s->inOverflow = modern;
        }
        cursor = x;
    }
}

std::optional<base::Rect> WindowServer::overflowButtonRect() {
    if (!isModernLayout()) return std::nullopt;
    std::lock_guard lock(mutex_);
    double leftmost = scenario_.display.width - kRightMargin;
    bool any = false;
    for (auto& s : slots_) {
        if (!s.visible) continue;
        if (s.inOverflow) any = true;
        else if (s.onScreen) leftmost = std::min(leftmost, s.frame.x());
    }
    if (!any) return std::nullopt;
    return base::Rect(leftmost - kOverflowButtonGap - kOverflowButtonWidth, 0, kOverflowButtonWidth, menuBarHeight());
}

std::optional<StatusSlot> WindowServer::drawnSlotAt(base::Point p) {
    std::lock_guard lock(mutex_);
    for (auto& s : slots_)
        if (s.visible && s.shown.contains(p)) return s;
    return std::nullopt;
}

// --- The window list ------------------------------------------------------------------------

std::uint32_t WindowServer::allocateWindowNumber() {
    std::lock_guard lock(mutex_);
    return nextWindowNumber_++;
}

namespace {

// A window's entry in the window list, with the typed values the window server gives.
base::Dict windowEntry(const WindowRecord& w) {
    base::Dict d;
    d[platform::kCGWindowLayer] = base::Value(w.layer);
    d[platform::kCGWindowOwnerPID] = base::Value(w.ownerPid);
    d[platform::kCGWindowNumber] = base::Value(static_cast<std::int64_t>(w.number));
    d[platform::kCGWindowBounds] = base::Value(base::Dict{
        {"X", w.bounds.x()}, {"Y", w.bounds.y()}, {"Width", w.bounds.width()}, {"Height", w.bounds.height()}});
    d[platform::kCGWindowAlpha] = base::Value(w.alpha);
    if (!w.name.empty()) d[platform::kCGWindowName] = base::Value(w.name);
    d[platform::kCGWindowOwnerName] = base::Value(w.ownerName);
    if (w.onScreen) d[platform::kCGWindowIsOnscreen] = base::Value(true);
    return d;
}

}  // namespace

// The entry of a window, the last list's when the window has not changed since; the entry is
// kept in `built` for the next list. Called with windowListMutex_ held.
platform::WindowServer::WindowInfo WindowServer::listedEntry(const WindowRecord& w,
                                                             std::map<std::uint32_t, ListedWindow>& built) {
    if (auto here = built.find(w.number); here != built.end())  // the same number twice in one list
        return here->second.record == w ? here->second.entry : std::make_shared<const base::Dict>(windowEntry(w));
    auto node = listedWindows_.extract(w.number);
    if (node && node.mapped().record == w) return built.insert(std::move(node)).position->second.entry;
    return built.emplace(w.number, ListedWindow{w, std::make_shared<const base::Dict>(windowEntry(w))})
        .first->second.entry;
}

std::vector<base::Dict> WindowServer::windowList(platform::WindowListOption option) {
    auto shared = sharedWindowList(option);
    std::vector<base::Dict> out;
    out.reserve(shared.size());
    for (const auto& entry : shared) out.push_back(*entry);
    return out;
}

std::vector<platform::WindowServer::WindowInfo> WindowServer::sharedWindowList(platform::WindowListOption option) {
    bool onScreenOnly = option == platform::WindowListOption::onScreenOnly;
    std::vector<WindowRecord> records;
    {
        // The layers stay registered, and so alive, until their records are read.
        std::shared_lock layers(layersMutex_);
        for (auto* layer : windowLayers_)
            for (auto& w : layer->windowRecords()) records.push_back(std::move(w));
    }
    {
        std::lock_guard lock(mutex_);
        records.reserve(records.size() + slots_.size() + 2);
        for (auto& s : slots_) {
            if (!s.visible) continue;
            WindowRecord& w = records.emplace_back();
            w.number = s.windowNumber;
            w.ownerPid = s.pid;
            if (const ProcessInfo* p = neighbours_.processes.findLocked(s.pid)) w.ownerName = p->name;
            w.layer = 25;
            w.bounds = s.frame;
            w.name = s.setup.windowName;
            w.onScreen = s.onScreen;
        }
        // An open item menu is a window of its application at the pop-up menu level, below
        // its item: a row of 22 points per entry.
        if (openMenu_)
            if (const StatusSlot* s = findSlotLocked(openMenu_->slot)) {
                WindowRecord& w = records.emplace_back();
                w.number = menuWindowNumber_;
                w.ownerPid = s->pid;
                if (const ProcessInfo* p = neighbours_.processes.findLocked(s->pid)) w.ownerName = p->name;
                w.layer = kPopUpMenuLayer;
                w.bounds = base::Rect(openMenu_->anchor.x(), menuBarHeight(), kItemMenuWidth,
                                      10 + 22 * static_cast<double>(openMenu_->entries.size()));
                w.onScreen = true;
            }
    }
    double width = scenario_.display.width;
    records.push_back(
        {menubarWindowNumber_, 0, "Window Server", 24, base::Rect(0, 0, width, menuBarHeight()), 1, "Menubar", true});
    records.push_back({desktopWindowNumber_, 0, "Window Server", -2147483624,
                       base::Rect(0, 0, width, scenario_.display.height), 1, "Desktop", true});

    std::vector<platform::WindowServer::WindowInfo> out;
    out.reserve(records.size());
    std::lock_guard lock(windowListMutex_);
    std::map<std::uint32_t, ListedWindow> built;
    for (const auto& w : records) {
        if (onScreenOnly && !w.onScreen) continue;
        out.push_back(listedEntry(w, built));
    }
    // A list of on-screen windows only leaves the others' entries for the next full list.
    if (onScreenOnly) built.merge(listedWindows_);
    listedWindows_ = std::move(built);
    return out;
}

void WindowServer::addWindowLayer(WindowLayer* layer) {
    std::unique_lock lock(layersMutex_);
    windowLayers_.insert(windowLayers_.begin(), layer);
}

void WindowServer::removeWindowLayer(WindowLayer* layer) {
    std::unique_lock lock(layersMutex_);
    windowLayers_.erase(std::remove(windowLayers_.begin(), windowLayers_.end(), layer), windowLayers_.end());
}

std::vector<WindowLayer*> WindowServer::windowLayers() {
    std::shared_lock lock(layersMutex_);
    return windowLayers_;
}

// --- Item menus -----------------------------------------------------------------------------

std::vector<PressRecord> WindowServer::presses() {
    std::lock_guard lock(mutex_);
    return presses_;
}

std::optional<OpenItemMenu> WindowServer::openItemMenu() {
    std::lock_guard lock(mutex_);
    return openMenu_;
}

void WindowServer::closeItemMenu() {
    std::lock_guard lock(mutex_);
    openMenu_.reset();
}

void WindowServer::openMenuFor(std::uint32_t slotId, std::optional<base::Rect> anchor) {
    std::lock_guard lock(mutex_);
    if (StatusSlot* found = findSlotLocked(slotId)) {
        const StatusSlot& s = *found;
        const ProcessInfo* p = neighbours_.processes.findLocked(s.pid);
        PressRecord r;
        r.t = neighbours_.secondsSinceBoot();
        r.pid = s.pid;
        r.app = p ? p->name : "";
        r.item = !s.setup.description.empty() ? s.setup.description : r.app;
        presses_.push_back(r);
        OpenItemMenu m;
        m.slot = s.id;
        m.anchor = anchor.value_or(s.frame);
        m.entries = s.setup.menu;
        m.title = r.item;
        openMenu_ = m;
        return;
    }
}

// A Command-drag of a drawn item moves it to the gap nearest to where it is dropped; a press
// on a hidden item (under the notch, or in the overflow) grabs nothing.
bool WindowServer::handleItemDrag(const CGEvent& event) {
    bool command = event.flags & platform::kCGEventFlagMaskCommand;
    if (event.type == CGEventType::leftMouseDown && command) {
        auto slot = drawnSlotAt(event.location);
        std::lock_guard lock(mutex_);
        dragging_ = (slot && !slot->fixed) ? slot->id : 0;
        draggingIgnored_ = false;
        dragGrabX_ = slot ? event.location.x - slot->frame.x() : 0;
        if (slot && !slot->fixed) {
            ++dragsSeen_;
            if (ignoreDrags_ > 0) {
                --ignoreDrags_;
                draggingIgnored_ = true;
            }
        }
        return true;
    }
    std::optional<std::uint32_t> grabbed;
    bool ignored = false;
    {
        std::lock_guard lock(mutex_);
        grabbed = dragging_;
        ignored = draggingIgnored_;
    }
    if (!grabbed) return false;
    if (event.type == CGEventType::leftMouseDragged) return true;
    if (event.type == CGEventType::leftMouseUp) {
        {
            std::lock_guard lock(mutex_);
            dragging_.reset();
        }
        if (*grabbed && !ignored) moveSlotToGap(*grabbed, event.location.x);
        return true;
    }
    return false;
}

std::optional<ItemDrag> WindowServer::itemDrag() {
    std::lock_guard lock(mutex_);
    if (!dragging_ || !*dragging_ || draggingIgnored_) return std::nullopt;
    return ItemDrag{*dragging_, dragGrabX_};
}

std::uint64_t WindowServer::desktopClickedAt() {
    std::lock_guard lock(mutex_);
    return desktopClickedAt_;
}

void WindowServer::ignoreNextDrags(int count) {
    std::lock_guard lock(mutex_);
    ignoreDrags_ = count;
}

void WindowServer::moveSlotToGap(std::uint32_t slotId, double dropX) {
    std::lock_guard lock(mutex_);
    StatusSlot* moving = nullptr;
    for (auto& s : slots_)
        if (s.id == slotId) moving = &s;
    if (!moving || !moving->onScreen) return;
    // The drawn, movable items left to right without the one moved.
    std::vector<StatusSlot*> drawn;
    for (auto& s : slots_)
        if (s.visible && s.onScreen && !s.fixed && s.id != slotId) drawn.push_back(&s);
    std::sort(drawn.begin(), drawn.end(), [](StatusSlot* a, StatusSlot* b) { return a->frame.x() < b->frame.x(); });
    // Gaps: left of each drawn item, and right of the last one.
    std::size_t best = 0;
    double bestDistance = 1e18;
    for (std::size_t i = 0; i <= drawn.size(); ++i) {
        double gx = i < drawn.size() ? drawn[i]->frame.minX() : (drawn.empty() ? dropX : drawn.back()->frame.maxX());
        double d = std::abs(gx - dropX);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    // The moved item takes a place between its new neighbours' (they, and every other item,
    // keep theirs): right to left, the items as laid out, without it.
    std::vector<StatusSlot*> order;
    for (auto& s : slots_)
        if (s.visible && !s.fixed && s.id != slotId) order.push_back(&s);
    std::sort(order.begin(), order.end(), [](StatusSlot* a, StatusSlot* b) { return a->frame.x() > b->frame.x(); });
    // It goes directly left of drawn[best], or directly right of the last drawn item.
    std::size_t at = 0;
    if (!drawn.empty()) {
        StatusSlot* neighbour = best < drawn.size() ? drawn[best] : drawn.back();
        at = static_cast<std::size_t>(std::find(order.begin(), order.end(), neighbour) - order.begin());
        if (best < drawn.size()) ++at;
    }
    std::vector<StatusSlot*> changed;
    double right = at > 0 ? order[at - 1]->position : (order.empty() ? moving->position - 10 : order.front()->position - 10);
    double left = at < order.size() ? order[at]->position : right + 20;
    if (left - right > 1e-6) {
        moving->position = (left + right) / 2;
        changed.push_back(moving);
    } else {
        // No room between them: every item is numbered anew, right to left.
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), moving);
        double pos = 100;
        for (auto* s : order) {
            s->position = pos;
            pos += 10;
        }
        changed = order;
    }
    // The system remembers the new places in each owner's defaults, as it does for any item:
    // a simulated application's items come back there at its next launch.
    for (auto* s : changed) {
        const ProcessInfo* p = neighbours_.processes.findLocked(s->pid);
        if (!p || s->autosaveName.empty()) continue;
        const std::string& domain = p->isGuest ? scenario_.kestrune.bundleId : p->bundleId;
        if (domain.empty()) continue;
        neighbours_.defaults.set(domain, "NSStatusItem Preferred Position " + s->autosaveName,
                                                 base::Value(s->position));
    }
    relayoutLocked();
}

// --- Events -----------------------------------------------------------------------------------

void WindowServer::handleEvent(const CGEvent& event) {
    if (event.type == CGEventType::keyDown || event.type == CGEventType::keyUp) handleKey(event);
    else handleMouse(event);
}

void WindowServer::handleKey(const CGEvent& event) {
    if (event.type == CGEventType::keyDown && neighbours_.menusTakeKey(event)) return;
    for (auto* layer : windowLayers())
        if (layer->handleKey(event)) return;
}

void WindowServer::handleMouse(const CGEvent& event) {
    if (handleItemDrag(event)) return;
    if (neighbours_.menusTakeMouseAbove(event)) return;
    for (auto* layer : windowLayers())
        if (layer->handleMouse(event)) return;
    if (neighbours_.menusTakeMenuBarClick(event)) return;
    handleItemClick(event);
}

// A click elsewhere closes an open item menu; a click on a simulated application's item
// opens its menu, as it would for a person; a click on the desktop brings the scenario's
// front application forward.
void WindowServer::handleItemClick(const CGEvent& event) {
    if (event.type == CGEventType::leftMouseDown || event.type == CGEventType::rightMouseDown) {
        if (event.location.y >= menuBarHeight()) {
            std::lock_guard lock(mutex_);
            desktopClickedAt_ = nextOrderStamp();
        }
        auto slot = drawnSlotAt(event.location);
        bool guestOwned = false;
        if (slot) {
            auto p = neighbours_.processes.process(slot->pid);
            guestOwned = p && p->isGuest;
        }
        auto open = openItemMenu();
        if (open && !(slot && slot->id == open->slot)) closeItemMenu();
        if (slot && !guestOwned) {
            std::lock_guard lock(mutex_);
            clickSlot_ = slot->id;
        }
    } else if (event.type == CGEventType::leftMouseUp || event.type == CGEventType::rightMouseUp) {
        std::optional<std::uint32_t> pressed;
        {
            std::lock_guard lock(mutex_);
            pressed = clickSlot_;
            clickSlot_.reset();
        }
        if (pressed) {
            auto slot = drawnSlotAt(event.location);
            if (slot && slot->id == *pressed) {
                auto open = openItemMenu();
                if (open && open->slot == *pressed) closeItemMenu();
                else openMenuFor(*pressed, std::nullopt);
            }
        }
    }
}

}  // namespace vmac
