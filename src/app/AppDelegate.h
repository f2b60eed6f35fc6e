// The application delegate, the process's root object: when launching has finished it creates
// the long-lived objects in their fixed order and owns them, lending each the references it
// needs. It seeds the status item's position keys, writes the launch line, wires the global
// shortcut to the settings and shows at most one first-run prompt. Main thread.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "app/SystemAppServices.h"
#include "platform/AppKit.h"
#include "runtime/Observable.h"
#include "overflow/OverflowModel.h"
#include "picker/HotkeyManager.h"
#include "picker/SettingsWindows.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsTab.h"

namespace kestrune {

class ArrangeModel;
class MenuBarSpacing;
class OverflowPanel;
class Profiles;
class StatusBarController;
struct SettingsTabSelection;

// User-defaults keys of the first-run decisions.
inline constexpr const char* kAskedScreenRecordingKey = "Kestrune.askedScreenRecording";
inline constexpr const char* kHintedHiddenIconKey = "Kestrune.hintedHiddenIcon";

class AppDelegate : public platform::ApplicationDelegate,
                    public SettingsWindows,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    // `path` is the menu bar path the root chose for the process's system, which is the
    // path's; the root holds it, and so do the scans and presses that may outlive the root.
    explicit AppDelegate(std::shared_ptr<const MenuBarPath> path);

    void applicationDidFinishLaunching() override;

    // Puts the program's own status item at the right end of the menu bar and visible, and
    // removes the keys of items the program no longer creates. At every launch.
    void seedInitialPositions();
    // The hint that the program's own icon is not drawn, and where it is (behind the notch,
    // behind the app menus, in the overflow), once per user account.
    void hintIfOwnIconHidden();
    // The first-run prompts for Accessibility (every launch while it is missing) and for
    // Screen Recording (once).
    void showOnboarding();
    void askForScreenRecording();
    // Makes the settings window on first use, selects `tab` and brings the window to the
    // front (the status item has hidden the picker already).
    void showSettings(SettingsTab tab) override;
    // The settings window and what it holds (the order editor's model, the profiles), made on
    // first use without being shown.
    void makeSettingsWindowOnce();
    // Applies the named profile, from the status menu.
    void applyProfile(const std::string& name) override;
    std::optional<std::string> activeProfile() const override;
    // The main display changed: the picker closes, the menu bar is read again, and the profile
    // tied to the new kind of display, if any, is applied.
    void mainDisplayChanged();

    std::vector<runtime::Subscription> cancellables;
    platform::System& system;
    // Handed to everything that scans, shows, presses or arranges items.
    std::shared_ptr<const MenuBarPath> path;
    SettingsStore& store;
    // Lent to the panel, the status item and the settings window, which it outlives.
    SystemAppServices services;
    // The global shortcut, which the root turns on and off with its setting.
    HotkeyManager hotkeys;
    // Created in applicationDidFinishLaunching, in this order, and kept until the process ends.
    std::shared_ptr<OverflowModel> model;
    std::shared_ptr<OverflowPanel> panel;
    std::shared_ptr<StatusBarController> statusBar;
    // Made the first time the settings window is asked for, and then reused; closing the
    // window only orders it out.
    std::shared_ptr<platform::Window> settingsWindow;
    std::shared_ptr<ArrangeModel> arrangeModel;  // the order editor's, made with the window
    std::shared_ptr<SettingsTabSelection> settingsTab;
    std::shared_ptr<Profiles> profiles;          // made with the window
    std::shared_ptr<MenuBarSpacing> spacing;     // made with the window
    std::shared_ptr<void> screenObservation;

    // Follows the "hotkeyEnabled" setting: called with its current value during launch and
    // with every later change of it. The global shortcut's enable and disable go here.
    std::function<void(bool enabled)> onShortcutSetting;

private:
    bool ownIconHidden();
};

}  // namespace kestrune
