/*
 * Builds the program's parts at launch, joins them, and decides which alert, if any, the user
 * sees. The model comes first, then the panel that shows it, then the status item that opens the
 * panel; callbacks from the platform and other threads reach them through weak references to the
 * delegate. The settings window is made on first need, and the profiles come with it, so applying
 * a profile may build the window without showing it. Stored flags keep the screen recording
 * question and the hidden icon hint from coming back at later launches.
 */
#include "app/AppDelegate.h"

#include <string>

#include "app/LaunchAtLogin.h"
#include "app/Permissions.h"
#include "diag/Diag.h"
#include "discovery/ItemScanner.h"
#include "overflow/OverflowModel.h"
#include "picker/HotkeyManager.h"
#include "picker/OverflowPanel.h"
#include "picker/PickerSearch.h"
#include "picker/StatusBarController.h"
#include "platform/System.h"
#include "runtime/Runtime.h"
#include "settings/MenuBarSpacing.h"
#include "settings/Profiles.h"
#include "settings/SettingsView.h"

namespace kestrune {

namespace {

constexpr const char* kOwnAutosaveName = "Kestrune.main";
// The prefix and an autosave name together form the defaults key, as in "NSStatusItem Preferred
// Position Kestrune.main". The trailing space is part of it.
constexpr const char* kPreferredPositionPrefix = "NSStatusItem Preferred Position ";
constexpr const char* kVisiblePrefix = "NSStatusItem Visible ";
// Status items of earlier versions whose remembered places are cleared.
constexpr const char* kRetiredAutosaveNames[] = {"Kestrune.divider", "Kestrune.spacer", "Kestrune.spacer2"};

constexpr double kHiddenIconHintDelay = 1.5;  // seconds after launch

const char* flag(bool on) { return on ? "true" : "false"; }

// Buttons are given in order, the acting one first. With {"Open Picker", "OK"} the cancel button
// is index 1; an alert with a single button gets none.
platform::Alert informationalAlert(std::string message, std::string informative, std::vector<std::string> buttons) {
    platform::Alert alert;
    alert.style = platform::AlertStyle::informational;
    alert.messageText = std::move(message);
    alert.informativeText = std::move(informative);
    alert.buttons = std::move(buttons);
    // The second button ("Later", "Not Now", "OK") is the one that does nothing: Escape chooses it.
    if (alert.buttons.size() > 1) alert.cancelButton = alert.buttons.size() - 1;
    alert.withApplicationIcon = true;
    return alert;
}

}  // namespace

// In these initializers `path` is the parameter, and it is empty once moved from. Members are
// initialised in the order the class declares them, so `system` must be declared before `path`,
// and also before `services` and `hotkeys`, which use it.
AppDelegate::AppDelegate(std::shared_ptr<const MenuBarPath> path)
    : system(path->system()),
      path(std::move(path)),
      store(SettingsStore::shared()),
      services(system),
      hotkeys(system.hotKeys()) {}

// Runs once the delegate is owned by a shared_ptr: weak_from_this() would give only empty
// references in the constructor, and every callback below would then do nothing.
void AppDelegate::applicationDidFinishLaunching() {

    model = std::make_shared<OverflowModel>(system, store, path);
    panel = OverflowPanel::create(system, model, store, services, weak_from_this());

    seedInitialPositions();

    // Once the keys above are in place, so the status item takes its seeded place.
    statusBar = std::make_shared<StatusBarController>(system, store, *panel, services, weak_from_this());
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    screenObservation = system.screens().observeChanges([weakSelf] {
        if (auto self = weakSelf.lock()) self->mainDisplayChanged();
    });

    // Scanning threads ask for the own item's frames; the status item lives on the main thread.
    ItemScanner::setOwnFrames([weakSelf]() -> std::vector<base::Rect> {
        // The status item is read on the main thread and its frame handed back by value, so the
        // scanning thread never touches the delegate's parts. No delegate, status item or frame
        // gives an empty list.
        return runtime::runOnMain([weakSelf]() -> std::vector<base::Rect> {
            auto self = weakSelf.lock();
            if (!self || !self->statusBar) return {};
            auto frame = self->statusBar->iconFrame();
            if (!frame) return {};
            return {*frame};
        });
    });

    Diag::log([&system = system] {
        return "launch: bundle=" + system.mainBundle().bundlePath() +
               " ax=" + flag(system.accessibility().isProcessTrusted()) +
               " sr=" + flag(system.screenCapture().preflightAccess());
    });

    model->startWarming();

    LaunchAtLogin::applyDefaultOnce(system);

    hotkeys.onTrigger = [weakSelf] {
        if (auto self = weakSelf.lock()) self->statusBar->shortcutPressed();
    };
    // Set before the subscription below, which calls it. The subscription looks the member up at
    // each change, so a replaced function takes effect from the next one.
    onShortcutSetting = [this](bool enabled) {
        if (enabled)
            hotkeys.enable();
        else
            hotkeys.disable();
    };

    // Without removeDuplicates every change to any setting would enable or disable the shortcut
    // again. The values true, true, false lead to two calls. `cancellables` keeps the subscription
    // alive.
    cancellables.push_back(store.settings.stream()
                               .map([](const Settings& s) { return s.hotkeyEnabled; })
                               .removeDuplicates()
                               .sink([this](bool enabled) {
                                   if (onShortcutSetting) onShortcutSetting(enabled);
                               }));

    // At most one alert per launch. Accessibility goes first, then screen recording, and the hint
    // about a hidden icon is scheduled only when neither was due.
    if (!system.accessibility().isProcessTrustedWithOptions(/*prompt=*/false)) {
        showOnboarding();
        return;
    }
    // Both must hold: access is missing and the question was never put. After a "Not Now", later
    // launches go on to the hint.
    if (!system.screenCapture().preflightAccess() && !system.userDefaults().boolForKey(kAskedScreenRecordingKey)) {
        askForScreenRecording();
        return;
    }
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    runtime::mainLoop().after(runtime::seconds(kHiddenIconHintDelay), [weak] {
        if (auto self = weak.lock()) self->hintIfOwnIconHidden();
    });
}

// The window must be made first, as `settingsTab` is set along with it. The tab is chosen before
// the window comes forward, so it opens on the right one.
void AppDelegate::showSettings(SettingsTab tab) {
    makeSettingsWindowOnce();
    settingsTab->tab = tab;
    auto& app = system.application();
    app.activate(/*ignoringOtherApps=*/true);
    settingsWindow->makeKeyAndOrderFront();
}

// `settingsWindow` stands for the whole group: the arrange model, tabs, profiles and spacing are
// set with it, so after this call they can be used without checks of their own.
void AppDelegate::makeSettingsWindowOnce() {
    if (!settingsWindow) {
        // The order editor's own icon is the window that holds the status item.
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        auto made = makeSettingsWindow(
            system, path, [weak]() -> std::optional<base::Rect> {
                auto self = weak.lock();
                if (!self || !self->statusBar) return std::nullopt;
                return self->statusBar->iconFrame();
            },
            store, services);
        arrangeModel = made.arrange;
        // Its sections are where the status item's separators stand.
        arrangeModel->sections.frames = [weak]() -> SeparatorFrames {
            auto self = weak.lock();
            if (!self || !self->statusBar || !self->statusBar->separators) return {};
            return self->statusBar->separators->frames();
        };
        arrangeModel->sections.showAll = [weak](bool all) {
            if (auto self = weak.lock(); self && self->statusBar && self->statusBar->separators)
                self->statusBar->separators->setArranging(all);
        };
        settingsTab = made.tabs;
        settingsWindow = made.window;
        profiles = made.profiles;
        spacing = made.spacing;
    }
}

// Empty until the settings window has been made, because `profiles` does not exist before that,
// even if profiles are stored.
std::optional<std::string> AppDelegate::activeProfile() const {
    if (!profiles) return std::nullopt;
    return profiles->active.get();
}

// Does nothing where the path offers no arranging. Otherwise the window is made but not shown,
// only to have `profiles`. The work is spawned, so this returns without its result.
void AppDelegate::applyProfile(const std::string& name) {
    if (!path->offersArranging()) return;
    makeSettingsWindowOnce();
    runtime::spawn(profiles->apply(name, /*alertOnFailure=*/true));
}

// The picker, placed for the old display, closes; the items are read afresh on the new one,
// and a profile tied to its kind is applied. A display with a camera housing is the built-in one.
void AppDelegate::mainDisplayChanged() {
    panel->hide();
    model->refresh();
    auto screen = system.screens().mainScreen();
    // No main screen counts as external, like a display without the area beside a camera housing.
    DisplayKind kind = screen && screen->auxiliaryTopRightArea ? DisplayKind::builtIn : DisplayKind::external;
    Diag::log([kind] { return std::string("display: the main display is now ") + displayKindName(kind); });
    if (!path->offersArranging()) return;
    bool tied = false;
    // Looks for a tied profile in the store first, so that a display change with nothing to apply
    // doesn't build the settings window.
    for (const auto& p : store.profiles.get()) tied = tied || p.display == kind;
    if (!tied) return;
    makeSettingsWindowOnce();
    runtime::spawn(profiles->applyFor(kind));
}

// Runs at every launch, not just the first: a stored position is overwritten with 1 and the item
// is marked visible again. It must come before the status item is made, which takes its place from
// these keys.
void AppDelegate::seedInitialPositions() {
    auto& defaults = system.userDefaults();
    defaults.set(std::string(kPreferredPositionPrefix) + kOwnAutosaveName, 1);
    defaults.set(std::string(kVisiblePrefix) + kOwnAutosaveName, true);
    for (const char* name : kRetiredAutosaveNames) {
        defaults.remove(std::string(kPreferredPositionPrefix) + name);
        defaults.remove(std::string(kVisiblePrefix) + name);
    }
    // A failed save is only logged, and the launch goes on.
    if (auto saved = defaults.synchronize(); !saved)
        Diag::log([why = saved.error()] { return "first positions: not saved (" + why + "); they hold until quit"; });
}

// Without a status item there is no icon to be hidden, so no hint.
bool AppDelegate::ownIconHidden() {
    return statusBar && !statusBar->isIconVisible();
}


void AppDelegate::hintIfOwnIconHidden() {
    // From here on `statusBar` is known to exist, which the uses below rely on.
    if (!ownIconHidden()) return;
    auto& defaults = system.userDefaults();
    if (defaults.boolForKey(kHintedHiddenIconKey)) return;

    // The icon, as the picker would list an item that is not drawn where it stands.
    MenuBarItem icon;
    // Without a frame the icon keeps the default one, and the path still decides whether there is
    // a hint.
    if (auto frame = statusBar->iconFrame()) icon.frame = *frame;
    icon.isOnScreen = false;
    auto hint = model->path().hiddenIconHint(icon);
    if (!hint) return;
    // Set only once there is a hint to show, so a launch without one leaves the chance to a later
    // launch. It precedes the modal alert, so quitting during the alert still counts as shown.
    defaults.set(kHintedHiddenIconKey, true);

    auto& app = system.application();
    app.activate(/*ignoringOtherApps=*/true);
    int response = app.runModal(informationalAlert(hint->message, hint->informative, {"Open Picker", "OK"}));
    if (response == platform::NSAlertFirstButtonReturn) {
        statusBar->togglePanel();
    }
}

// No flag is stored, so this returns at each launch until access is granted, unlike the screen
// recording question.
void AppDelegate::showOnboarding() {
    auto& app = system.application();
    app.activate(/*ignoringOtherApps=*/true);
    int response = app.runModal(informationalAlert(
        "Kestrune needs Accessibility access",
        "Kestrune uses Accessibility to find each app's menu bar item and open its menu on your behalf \u2014 "
        "that is how items hidden behind the notch become reachable. It never reads window contents or "
        "keystrokes.\n\nClick Open System Settings, then turn on Kestrune in the Accessibility list.",
        {"Open System Settings", "Later"}));
    // Any answer but the first button, Escape included, ends here without a request.
    if (response != platform::NSAlertFirstButtonReturn) return;
    Permissions::requestAccessibility(system);
}

void AppDelegate::askForScreenRecording() {
    // Set before the alert: the prompt is shown at most once, whatever the answer.
    system.userDefaults().set(kAskedScreenRecordingKey, true);
    auto& app = system.application();
    app.activate(/*ignoringOtherApps=*/true);
    int response = app.runModal(informationalAlert(
        "Kestrune works best with Screen Recording",
        "Screen Recording lets the picker show the real menu bar icons, exactly as they appear in the menu bar. "
        "Without it, it can only show generic app icons.\n\nKestrune only captures the tiny menu bar items "
        "themselves \u2014 never your screen or windows. The app relaunches once the permission is granted.",
        {"Allow Screen Recording", "Not Now"}));
    if (response != platform::NSAlertFirstButtonReturn) return;
    // Reached only after the user agrees, since a grant ends in a relaunch of the app.
    Permissions::requestScreenRecordingAndRelaunch(system, kScreenRecordingGrantTimeout);
}

}  // namespace kestrune
