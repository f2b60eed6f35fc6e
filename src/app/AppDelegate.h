// The application delegate: when launching has finished it creates the long-lived objects in
// their fixed order, seeds the status item's position keys, writes the launch line, wires the
// global shortcut to the settings and shows at most one first-run prompt. Main thread.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "app/SystemAppServices.h"
#include "platform/AppKit.h"
#include "runtime/Observable.h"
#include "overflow/OverflowModel.h"
#include "settings/SettingsStore.h"

namespace kestrune {

class OverflowPanel;
class StatusBarController;

// User-defaults keys of the first-run decisions.
inline constexpr const char* kAskedScreenRecordingKey = "Kestrune.askedScreenRecording";
inline constexpr const char* kHintedHiddenIconKey = "Kestrune.hintedHiddenIcon";

class AppDelegate : public platform::ApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate();

    void applicationDidFinishLaunching() override;

    // Puts the program's own status item at the right end of the menu bar and visible, and
    // removes the keys of items the program no longer creates. At every launch.
    static void seedInitialPositions();
    // The hint that the program's own icon sits behind the notch, once per user account.
    void hintIfOwnIconHidden();
    // The first-run prompts for Accessibility (every launch while it is missing) and for
    // Screen Recording (once).
    void showOnboarding();
    void askForScreenRecording();

    std::vector<runtime::Subscription> cancellables;
    SettingsStore& store;
    // Lent to the panel, the status item and the settings window, which it outlives.
    SystemAppServices services;
    // Created in applicationDidFinishLaunching, in this order, and kept until the process ends.
    std::shared_ptr<OverflowModel> model;
    std::shared_ptr<OverflowPanel> panel;
    std::shared_ptr<StatusBarController> statusBar;

    // Follows the "hotkeyEnabled" setting: called with its current value during launch and
    // with every later change of it. The global shortcut's enable and disable go here.
    std::function<void(bool enabled)> onShortcutSetting;

private:
    bool ownIconHidden();
};

}  // namespace kestrune
