// The menu bar path of a Linux desktop: the status items that applications publish on the
// session bus (StatusNotifierItem), found by the tray host, instead of the Mac's menu bar.
// The desktop root makes one and hands it to Kestrune's root like the Mac's paths; the model,
// the picker and the settings ask it what the Mac's paths answer from the menu bar:
//   - the items: each host item as a MenuBarItem with an identity of its own for as long as
//     the path lives, named after its application (AppNames), owned by its process;
//   - hidden: no tray other than Kestrune shows it, or the tray keeps it in its pop-up
//     (Passive); the where-texts say that, and that an item needs attention or its
//     application isn't responding;
//   - the pictures: the item's theme icon or pixmap at the cell's size and scale, through the
//     capturer into the icon cache like captures;
//   - the press: the item's menu, drawn by the desktop's pop-up menu, or Activate;
//   - the tracking: event-driven from the host's changes, with no timer of its own;
//   - no arranging: the tray owns its order.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "base/Geometry.h"
#include "base/Image.h"
#include "desktoppath/AppNames.h"
#include "desktoppath/TrayItems.h"
#include "discovery/MenuBarPath.h"
#include "runtime/Time.h"
#include "sni/Item.h"
#include "sni/MenuEntry.h"

namespace kestrune {

class DesktopPath final : public MenuBarPath {
public:
    // A theme icon by name at `pixels` × `scale` device pixels (sni::IconLookup::lookup); any thread.
    using ThemeIcon = std::function<base::Expected<base::Bitmap>(const std::string& name, int pixels, int scale,
                                                                 const std::string& iconThemePath)>;
    // Shows an item's menu (the root entry, id 0, holds it as its children) as a pop-up at
    // `at`, kit screen coordinates; main thread.
    using PresentMenu = std::function<void(const std::string& key, sni::MenuEntry root, base::Point at)>;

    // The global shortcut's name while Kestrune holds it ("Ctrl+Alt+Super+T"); nothing while it
    // is off or another program holds it. Main thread.
    using HeldShortcut = std::function<std::optional<std::string>()>;

    struct Options {
        TrayItems& tray;  // outlives the path
        ThemeIcon themeIcon;
        PresentMenu presentMenu;
        AppNames::Options names;
        HeldShortcut heldShortcut;
    };
    // The size of an item's picture in the picker, points.
    static constexpr double kIconSide = 24;

    // On `system`, the desktop's, which the path holds (MenuBarPath::system).
    DesktopPath(std::shared_ptr<platform::System> system, Options options);

    // The tray's items now, as the model holds them. Any thread.
    std::vector<MenuBarItem> currentItems() const;
    // The host's key of an item this path made; nothing for another.
    std::optional<std::string> keyOf(const MenuBarItem& item) const;
    // The tray's refresh, at most once in `kRefreshInterval` seconds.
    void refreshTray() const;
    static constexpr double kRefreshInterval = 5.0;

    std::unique_ptr<ItemTracking> tracking(TrackedModel& model) const override;

    // A scan and a quick look alike give the tray's items now.
    std::unique_ptr<PathScan> scanning() const override;
    std::vector<platform::AXUIElement> itemElements(const platform::AXUIElement&) const override { return {}; }
    std::optional<MenuBarLayout::Snapshot> snapshot(float) const override { return std::nullopt; }

    std::optional<platform::AXUIElement> sureElement(const std::vector<platform::AXUIElement>&, const MenuBarItem&,
                                                     const ItemOwner&) const override {
        return std::nullopt;
    }
    std::optional<std::string> identifierSymbol(const ItemOwner&) const override { return std::nullopt; }
    bool isSpotlight(const ItemOwner&) const override { return false; }
    // The item's own picture; without one, the application's icon.
    std::optional<ItemIcon> icon(const MenuBarItem&, const std::optional<base::Image>& captured) const override;
    std::vector<ItemWhere> whereabouts(const std::vector<MenuBarItem>& items) const override;
    HiddenPlace hiddenPlace() const override { return HiddenPlace::overflow; }

    // The menu opens under the picked cell, as a tray opens it under its icon; without a cell
    // (a press from automation), at the pointer.
    void press(const MenuBarItem& item, const Missed& missed, const std::optional<base::Rect>& pickedAt) const override;

    runtime::Task<std::optional<ItemCamera::Images>> photograph(ItemCamera& camera,
                                                                 std::vector<MenuBarItem> items) const override;

    bool offersArranging() const override { return false; }
    double pressDelay() const override { return 0; }
    // The bus gives the items, their menus and their pictures; nothing asks permission.
    bool needsPermissions() const override { return false; }
    bool capturesPictures() const override { return false; }
    bool hiddenItemsAreOutsideTheOrder() const override { return true; }
    runtime::Task<std::vector<LayoutWindow>> layout(std::shared_ptr<ItemScanner>, RunItems) const override;
    runtime::Task<std::vector<LayoutWindow>> layoutOf(std::vector<MenuBarItem>) const override;
    runtime::Task<RunItems> runItems(std::shared_ptr<ItemScanner>, RunItems) const override;
    RunItems itemsShown(const std::vector<MenuBarItem>&, const RunItems&) const override { return {}; }
    std::set<WindowID> ownWindows(const std::vector<MenuBarItem>& items, pid_t ownPID,
                                  const std::optional<base::Rect>&) const override;
    const char* arrangeExplanation() const override;
    const char* hiddenTooltip() const override;
    EmptyPickerTexts emptyPickerTexts() const override;
    const char* aboutCredits() const override { return "Reach every status item, tray or not."; }
    std::optional<IconHint> hiddenIconHint(const MenuBarItem& ownIcon) const override;

    TrayItems& tray() const { return options_.tray; }

private:
    // What the path knew of an item when it last made it.
    struct Known {
        sni::Item item;
        bool otherHost = false;
    };
    std::optional<Known> known(WindowID id) const;

    // What drawing the pictures needs: the theme's icons and the pictures drawn last. The
    // drawing work on the pool holds it, not the path, so that it can outlive the path (a
    // photograph in flight when the path goes) and never ends the path on a pool thread.
    struct Drawing {
        ThemeIcon themeIcon;
        std::mutex lock;
        // The last picture of each item, with what it was drawn from.
        std::map<WindowID, std::pair<std::string, base::Bitmap>> pictures;
        // The picture of one item at `pixels`, or nothing; any thread.
        std::optional<base::Bitmap> picture(const sni::Item& item, int pixels, int scale) const;
    };

    Options options_;
    mutable AppNames names_;
    mutable std::mutex lock_;
    mutable std::map<std::string, WindowID> ids_;  // by key, never reused
    mutable WindowID nextID_ = 1;
    mutable std::map<WindowID, Known> known_;
    mutable runtime::TimePoint lastRefresh_ = runtime::distantPast();
    std::shared_ptr<Drawing> drawing_;
};

}  // namespace kestrune
