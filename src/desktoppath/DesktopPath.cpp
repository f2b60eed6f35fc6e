/*
 * Serves the menu bar path on a desktop where a tray host supplies the status items.
 * currentItems() turns the host's items into MenuBarItems, gives each tray key a window number and
 * records the tray item under it in known_. press(), whereabouts() and photograph() find the tray
 * item again by that number, so they only know items that currentItems() has returned before.
 * Tracking and scanning both draw on the same list, while pictures are made in the background and
 * cached in Drawing. lock_ guards the numbers, known_ and the refresh time, and is released before
 * the tray host or the name lookup is called.
 */
#include "desktoppath/DesktopPath.h"

#include <utility>

#include "diag/Diag.h"
#include "platform/Events.h"
#include "platform/Screens.h"
#include "platform/System.h"
#include "runtime/Runtime.h"
#include "sni/Pixmaps.h"

namespace kestrune {

namespace {

// The where-texts, in the order a tooltip gives them, and the places' names for automation.
constexpr const char* kNotResponding = "isn't responding";
constexpr const char* kNeedsAttention = "needs attention";
constexpr const char* kNoPanel = "no panel shows it";
constexpr const char* kPassive = "in the tray's pop-up (passive)";

// Keeps the overflow model's items as the tray host has them: every change the host tells of
// is delivered at once, and nothing runs while nothing changes.
class DesktopTracking final : public ItemTracking {
public:
    DesktopTracking(TrackedModel& model, const DesktopPath& path) : ItemTracking(model), path_(path) {}
    // The listener captures `this`, so it has to be removed before the tracking goes; if start()
    // never ran there is nothing to remove.
    ~DesktopTracking() override {
        if (listening_) path_.tray().removeListener(*listening_);
    }
    void start() override {
        // Called on the main loop, where the model lives, for as long as the tracking does.
        listening_ = path_.tray().addListener([this] { deliverNow(); });
    }
    // The argument is ignored, since the host already holds the items and a sweep has nothing to
    // look for.
    runtime::Task<> sweep(bool) override {
        deliverNow();
        model_.printDebug(model_.currentItems(), nullptr);
        co_return;
    }
    // The panel's refresh: the host reads the items again (some change without a signal);
    // what changed comes back as a change.
    void refresh() override {
        model_.recheckScreenRecording();
        path_.refreshTray();
    }

private:
    void deliverNow() {
        model_.deliver(path_.currentItems());
        model_.refreshImages();
    }

    const DesktopPath& path_;
    std::optional<std::uint64_t> listening_;
};

// Decides what press() does: an item with a menu gets its menu shown, the others are activated.
bool hasMenu(const sni::Item& item) { return item.itemIsMenu || !item.menuPath.empty(); }

// Enough of an item's image properties to tell that its picture changed.
std::string pictureSignature(const sni::Item& item, int pixels, int scale) {
    // An item that needs attention but brings no picture for it keeps its ordinary one.
    // Drawing::picture() makes the same choice and the two must stay in step, or a changed picture
    // would go on being served from the cache.
    bool attention = item.status == sni::Item::Status::needsAttention &&
                     (!item.attentionIconName.empty() || !item.attentionIconPixmap.empty());
    const std::string& name = attention ? item.attentionIconName : item.iconName;
    const auto& pixmaps = attention ? item.attentionIconPixmap : item.iconPixmap;
    // The newline keeps name and folder apart: "ab" with "c" and "a" with "bc" would otherwise
    // hash alike.
    std::size_t hash = std::hash<std::string>{}(name + "\n" + item.iconThemePath);
    for (const auto& p : pixmaps) {
        hash = hash * 31 + std::hash<std::string_view>{}(std::string_view(
                               reinterpret_cast<const char*>(p.argb.data()), p.argb.size()));
        // The dimensions count as well as the bytes: 16 by 32 adds 1048608 and 32 by 16 adds
        // 2097168, so the same data in another shape is another picture.
        hash = hash * 31 + static_cast<std::size_t>(p.width * 65536 + p.height);
    }
    // Size and scale are part of the signature, so moving to a screen with another scale draws the
    // picture anew.
    return std::to_string(hash) + "@" + std::to_string(pixels) + "x" + std::to_string(scale);
}

}  // namespace

DesktopPath::DesktopPath(std::shared_ptr<platform::System> system, Options options)
    : MenuBarPath(std::move(system)),
      options_(std::move(options)),
      names_(options_.names),
      drawing_(std::make_shared<Drawing>()) {
    // The theme lookup lives in the shared Drawing rather than being reached through this object,
    // so a background drawing can use it without holding the path.
    drawing_->themeIcon = options_.themeIcon;
}

std::vector<MenuBarItem> DesktopPath::currentItems() const {
    auto trayItems = options_.tray.items();
    // Asked once for the whole list, so that all items of one pass agree on whether a panel shows
    // them.
    bool otherHost = options_.tray.otherHostExists();
    std::vector<MenuBarItem> out;
    out.reserve(trayItems.size());
    for (auto& trayItem : trayItems) {
        std::string name = names_.nameOf(trayItem);
        MenuBarItem item;
        {
            std::lock_guard guard(lock_);
            // A key gets its number when first seen and keeps it on later passes: if A gets n and
            // B gets n + 1, A is n again next time. try_emplace leaves a known key's number alone,
            // and nextID_ moves on only when it was used.
            auto [it, fresh] = ids_.try_emplace(trayItem.key, nextID_);
            if (fresh) ++nextID_;
            item.windowID = it->second;
        }
        // No tray draws the items where Kestrune can see: the frame only gives the picture its size.
        item.frame = base::Rect(0, 0, kIconSide, kIconSide);
        // A passive item counts as hidden even where a panel exists, because the panel keeps it in
        // its pop-up.
        item.isOnScreen = otherHost && trayItem.status != sni::Item::Status::passive;
        // Stable from one run to the next (the key holds the bus's connection name), for the
        // icon cache; never one of the Mac's own window names.
        item.windowName = "sni:" + trayItem.id;
        item.windowOwnerName = name;
        ItemOwner owner;
        owner.pid = trayItem.pid;
        owner.name = name;
        owner.axTitle = trayItem.title;
        owner.axIdentifier = trayItem.id;
        owner.itemCount = 1;
        item.owner = std::move(owner);
        {
            std::lock_guard guard(lock_);
            // The tray item is moved away here, so whatever is needed from it must be read above.
            // The record is replaced at each pass, which gives press() and whereabouts() the state
            // of the latest one.
            known_[item.windowID] = Known{std::move(trayItem), otherHost};
        }
        out.push_back(std::move(item));
    }
    return out;
}

// Returns a copy, so callers can go on using the record after the lock is released while another
// pass replaces it.
std::optional<DesktopPath::Known> DesktopPath::known(WindowID id) const {
    std::lock_guard guard(lock_);
    auto it = known_.find(id);
    if (it == known_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> DesktopPath::keyOf(const MenuBarItem& item) const {
    auto k = known(item.windowID);
    if (!k) return std::nullopt;
    return k->item.key;
}

void DesktopPath::refreshTray() const {
    {
        // The time is checked and set under one lock, so of several callers at once only one goes
        // on to ask the host. A call exactly kRefreshInterval after the last is still dropped.
        std::lock_guard guard(lock_);
        if (runtime::now() - lastRefresh_ <= runtime::seconds(kRefreshInterval)) return;
        lastRefresh_ = runtime::now();
    }
    options_.tray.refresh();
}

// The tracking keeps a reference to this path, so the path must outlive it; the same holds for
// what scanning() returns.
std::unique_ptr<ItemTracking> DesktopPath::tracking(TrackedModel& model) const {
    return std::make_unique<DesktopTracking>(model, *this);
}

namespace {

// The tray host keeps the items: scanning asks nothing of anyone.
class TrayScan final : public PathScan {
public:
    explicit TrayScan(const DesktopPath& path) : path_(path) {}
    std::vector<MenuBarItem> scan(ItemScanner&) override { return path_.currentItems(); }
    std::vector<MenuBarItem> refresh(ItemScanner&) override { return path_.currentItems(); }

private:
    const DesktopPath& path_;
};

}  // namespace

std::unique_ptr<PathScan> DesktopPath::scanning() const { return std::make_unique<TrayScan>(*this); }

std::optional<ItemIcon> DesktopPath::icon(const MenuBarItem&, const std::optional<base::Image>& captured) const {
    // The captured picture is the only source here; without one the caller gets nothing, not a
    // substitute.
    if (captured) return ItemIcon{*captured, false};
    return std::nullopt;
}

std::vector<ItemWhere> DesktopPath::whereabouts(const std::vector<MenuBarItem>& items) const {
    std::vector<ItemWhere> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        ItemWhere where;
        where.hidden = !item.isOnScreen;
        std::vector<std::string> phrases;
        // The phrase collects everything that applies, while the name takes only the first in the
        // same order. A passive item that doesn't answer, with a panel present, gets the phrase
        // "isn't responding, in the tray's pop-up (passive)" and the name "not responding".
        if (auto k = known(item.windowID)) {
            const sni::Item& trayItem = k->item;
            if (!trayItem.responding) phrases.push_back(kNotResponding);
            if (trayItem.status == sni::Item::Status::needsAttention) phrases.push_back(kNeedsAttention);
            if (!k->otherHost)
                phrases.push_back(kNoPanel);
            else if (trayItem.status == sni::Item::Status::passive)
                phrases.push_back(kPassive);
            if (!trayItem.responding)
                where.name = "not responding";
            else if (trayItem.status == sni::Item::Status::needsAttention)
                where.name = "needs attention";
            else if (!k->otherHost)
                where.name = "no panel";
            else if (trayItem.status == sni::Item::Status::passive)
                where.name = "tray pop-up";
        }
        // Also the name for an item without a record, whose phrase stays empty.
        if (where.name.empty()) where.name = "panel";
        for (const auto& phrase : phrases) where.phrase += (where.phrase.empty() ? "" : ", ") + phrase;
        out.push_back(std::move(where));
    }
    return out;
}

void DesktopPath::press(const MenuBarItem& item, const Missed& missed, const std::optional<base::Rect>& pickedAt) const {
    auto key = keyOf(item);
    auto k = known(item.windowID);
    if (!key || !k) {
        // Posted to the main loop instead of called here, so that `missed` doesn't run inside the
        // caller's own press.
        if (missed) runtime::mainLoop().post(missed);
        return;
    }
    auto& system = this->system();
    // The bottom left corner of the picked place, as y grows upward in these coordinates; without
    // a picked place, the pointer's position.
    base::Point at = pickedAt ? base::Point{pickedAt->minX(), pickedAt->minY()} : system.events().mouseLocation();
    if (hasMenu(k->item)) {
        auto present = options_.presentMenu;
        auto name = item.displayName();
        // The answer may come after this call has returned, so the callback owns copies of the
        // presenter, key and name and touches neither `this` nor `item`.
        options_.tray.menu(*key, [present, key = *key, at, name](base::Expected<sni::MenuEntry> menu) {
            if (!menu) {
                Diag::log([name, why = menu.error()] { return "press: the menu of " + name + " could not be read: " + why; });
                return;
            }
            if (present) present(key, std::move(*menu), at);
        });
        return;
    }
    // Activate takes the place on the screen in its pixels, from the top left.
    base::Rect point = platform::cgCoordinates(base::Rect(at.x, at.y, 0, 0), system.screens());
    double scale = 1;
    // At a scale of 2, the point (100, 50) from the top left is sent as (200, 100). Without a main
    // screen the scale stays 1 and points are sent as they are.
    if (auto screen = system.screens().mainScreen()) scale = screen->backingScaleFactor;
    options_.tray.activate(*key, static_cast<int>(point.x() * scale), static_cast<int>(point.y() * scale));
}

std::optional<base::Bitmap> DesktopPath::Drawing::picture(const sni::Item& item, int pixels, int scale) const {
    // Name and pixmaps are chosen together, never one from each set: an attention picture given
    // only as a pixmap leaves the name empty, so the ordinary icon's name can't win over it below.
    bool attention = item.status == sni::Item::Status::needsAttention &&
                     (!item.attentionIconName.empty() || !item.attentionIconPixmap.empty());
    const std::string& name = attention ? item.attentionIconName : item.iconName;
    const auto& pixmaps = attention ? item.attentionIconPixmap : item.iconPixmap;
    // The theme's icon first, as trays draw it; the pixmap where there is no name or the theme
    // has nothing by it.
    if (!name.empty() && themeIcon) {
        auto themed = themeIcon(name, pixels, scale, item.iconThemePath);
        if (themed) return std::move(*themed);
    }
    // The pixmap is asked for in real pixels: 16 at a scale of 2 looks for 32.
    return sni::bestPixmap(pixmaps, pixels * scale);
}

// The camera isn't used, as nothing is captured from the screen: each picture is drawn from the
// tray item's own properties. Items without a record are left out of the result.
runtime::Task<std::optional<ItemCamera::Images>> DesktopPath::photograph(ItemCamera&,
                                                                        std::vector<MenuBarItem> items) const {
    double scale = 2;
    if (auto screen = system().screens().mainScreen()) scale = screen->backingScaleFactor;
    // Rounded to a whole scale of at least 1: 1.25 gives 1 and 1.5 gives 2.
    int wholeScale = std::max(1, static_cast<int>(scale + 0.5));
    int pixels = static_cast<int>(kIconSide);
    std::vector<std::pair<WindowID, sni::Item>> wanted;
    for (const auto& item : items)
        if (auto k = known(item.windowID)) wanted.emplace_back(item.windowID, k->item);
    // Theme lookups read files and draw SVG: off the main loop.
    auto drawn = runtime::background([drawing = drawing_, wanted = std::move(wanted), pixels, wholeScale] {
        ItemCamera::Images images;
        for (const auto& [id, item] : wanted) {
            std::string signature = pictureSignature(item, pixels, wholeScale);
            std::optional<base::Bitmap> bitmap;
            {
                // Held only to look up and to store, not while drawing, so one slow icon doesn't
                // block another run. Two runs that overlap may draw the same picture twice; the
                // later store stays.
                std::lock_guard guard(drawing->lock);
                if (auto last = drawing->pictures.find(id);
                    last != drawing->pictures.end() && last->second.first == signature)
                    bitmap = last->second.second;
            }
            if (!bitmap) {
                bitmap = drawing->picture(item, pixels, wholeScale);
                // An item that can't be drawn is missing from the result and isn't remembered, so
                // the next call tries it again.
                if (!bitmap) continue;
                std::lock_guard guard(drawing->lock);
                drawing->pictures[id] = {signature, *bitmap};
            }
            // The bitmap has the scaled pixels, but the image's size stays kIconSide points, so a
            // higher scale gives a sharper icon and not a larger one.
            images.emplace(id, base::Image::fromBitmap(std::move(*bitmap), base::Size(kIconSide, kIconSide)));
        }
        return images;
    });
    auto images = co_await drawn;
    co_return images;
}

// This and the next two finish with empty results whatever they are given, because the items have
// no windows of their own here to lay out.
runtime::Task<std::vector<LayoutWindow>> DesktopPath::layout(std::shared_ptr<ItemScanner>, RunItems) const {
    co_return std::vector<LayoutWindow>{};
}

runtime::Task<std::vector<LayoutWindow>> DesktopPath::layoutOf(std::vector<MenuBarItem>) const {
    co_return std::vector<LayoutWindow>{};
}

runtime::Task<MenuBarPath::RunItems> DesktopPath::runItems(std::shared_ptr<ItemScanner>, RunItems) const {
    co_return RunItems{};
}

std::set<WindowID> DesktopPath::ownWindows(const std::vector<MenuBarItem>& items, pid_t ownPID,
                                           const std::optional<base::Rect>&) const {
    std::set<WindowID> own;
    // The process id the tray reported is all that is compared; the rectangle plays no part, as
    // the frames here hold no real position.
    for (const auto& item : items)
        if (item.owner && item.owner->pid == ownPID) own.insert(item.windowID);
    return own;
}

const char* DesktopPath::arrangeExplanation() const {
    return "The tray decides the order of status items on this desktop; Kestrune lists them as it finds them.";
}

const char* DesktopPath::hiddenTooltip() const { return "No panel shows this item."; }

MenuBarPath::EmptyPickerTexts DesktopPath::emptyPickerTexts() const {
    return {"Looking for status items\u2026", "Nothing is hidden \u2014 a panel shows every status item right now.",
            "No application shows a status item."};
}

// Where a tray shows status items it shows Kestrune's own too; where none does, nothing on the
// screen says Kestrune runs, so it says how to reach the picker: the shortcut Kestrune holds, or
// the command to bind to one where it holds none.
std::optional<MenuBarPath::IconHint> DesktopPath::hiddenIconHint(const MenuBarItem&) const {
    if (options_.tray.otherHostExists()) return std::nullopt;
    std::string why = "No panel on this desktop shows status items, so Kestrune's own icon isn't drawn either.\n\n";
    // Asked at each call, so the hint names the shortcut held at that moment; no function to ask
    // counts as no shortcut held.
    auto held = options_.heldShortcut ? options_.heldShortcut() : std::nullopt;
    if (held)
        return IconHint{"Kestrune runs without an icon",
                        why + "Press " + *held + " to open the picker, or run \u201Ckestrune desktop --toggle\u201D."};
    return IconHint{"Kestrune runs without an icon",
                    why + "Run \u201Ckestrune desktop --toggle\u201D to open the picker, or bind that command to a "
                          "shortcut such as Ctrl+Alt+Super+T in your desktop's keyboard settings."};
}

}  // namespace kestrune
