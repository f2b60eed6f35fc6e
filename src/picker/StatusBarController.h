// The program's own status item and the menu behind it: a left click opens or closes the
// picker below the item, a right click opens the command menu. It also asks for the settings
// window, opens the About panel, and tells start-up whether its icon can be seen at all or
// sits behind the camera notch. One per process, made by start-up after the panel. Main thread.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "picker/SectionSeparators.h"
#include "picker/SettingsWindows.h"
#include "platform/AppKit.h"
#include "platform/System.h"
#include "settings/AppServices.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsTab.h"

namespace kestrune {

class OverflowPanel;

class StatusBarController {
public:
    // `system` (the process's), `store`, `panel` and `services` outlive the controller; the
    // menu's "Settings…" and "Arrange Menu Bar Items…" ask `settingsWindows`.
    StatusBarController(platform::System& system, SettingsStore& store, OverflowPanel& panel, AppServices& services,
                        std::weak_ptr<SettingsWindows> settingsWindows);
    StatusBarController(const StatusBarController&) = delete;
    StatusBarController& operator=(const StatusBarController&) = delete;

    // Opens the picker below the status item, or hides it when it is shown.
    void togglePanel();
    // The global shortcut: toggles the picker, closing this menu first when it is open, and
    // does nothing while one of the program's alerts is up.
    void shortcutPressed();
    // False wherever the system does not draw the icon: under the notch, under the front
    // application's menus of a full menu bar, in the overflow (or without a window to sit in).
    bool isIconVisible();
    // The frame of the window that holds the status item (window-server coordinates), or none.
    std::optional<base::Rect> iconFrame();
    // Hides the picker and asks the application for the settings window on `tab`.
    void showSettings(SettingsTab tab);

    // The status item's action and the menu's actions.
    void clicked();
    void toggleShowAll();
    void openArrange() { showSettings(SettingsTab::arrange); }
    void openSettings() { showSettings(SettingsTab::general); }
    void toggleLogin();
    void grantAX();
    void checkForUpdates();
    void showAbout();
    // The menu's delegate callback, before it opens.
    void menuNeedsUpdate() { syncMenu(); }

    platform::System& system;
    SettingsStore& store;
    OverflowPanel& panel;
    AppServices& services;
    std::shared_ptr<platform::StatusItem> item;
    std::shared_ptr<platform::Menu> menu;
    std::shared_ptr<platform::MenuItem> showAllItem;
    std::shared_ptr<platform::MenuItem> loginItem;
    std::shared_ptr<platform::MenuItem> axItem;
    // The separators left of the icon, made right after it; none where items cannot be
    // arranged (a tray's order is its own).
    std::unique_ptr<SectionSeparators> separators;
    // Where arranging is offered, the menu lists the stored profiles after "Settings…", in a
    // block of their own; these are its items as last shown.
    std::vector<std::shared_ptr<platform::MenuItem>> profileItems;

private:
    void buildMenu();
    void syncMenu();
    // A separator, the header "Profiles" and one item per stored profile, checked for the one
    // applied last, in place of the ones shown before.
    void syncProfileItems();
    void showMenu();
    // The frame of the window that holds the status item's button (kit coordinates).
    std::optional<base::Rect> buttonWindowFrame();

    std::shared_ptr<platform::MenuItem> arrangeItem_, settingsItem_;
    std::weak_ptr<SettingsWindows> settingsWindows_;
    bool menuOpen_ = false;
    bool pickerAfterMenu_ = false;  // the shortcut came while the menu was open
    // Closures handed to the kit hold this weakly through it.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace kestrune
