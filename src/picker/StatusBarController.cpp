/*
 * Puts the program's icon in the menu bar and turns clicks on it, menu choices and the global
 * shortcut into calls on the picker panel, the section separators, the settings store and the
 * services. The constructor makes the icon first, then the separators where arranging is offered,
 * then the menu, and hooks callbacks into the panel. Left clicks and the shortcut end in
 * togglePanel; a right click goes through showMenu, which lends the menu to the icon for one
 * opening. Menu state is read afresh by syncMenu before each opening. Two flags shared by showMenu
 * and shortcutPressed keep picker and menu from being open together.
 */
#include "picker/StatusBarController.h"

#include <algorithm>
#include <utility>

#include "arrange/MenuBarIcon.h"
#include "base/Value.h"
#include "overflow/OverflowModel.h"
#include "picker/OverflowPanel.h"
#include "platform/System.h"
#include "ui/HostingView.h"

namespace kestrune {

namespace {

constexpr const char* kAutosaveName = "Kestrune.main";
// With the global shortcut as the system names it.
std::string toolTip(const std::string& shortcut) {
    return "Kestrune \u2014 click to reach hidden menu bar items (" + shortcut + ")";
}
// Left mouse up is bit 2 (4) and right mouse up is bit 4 (16), together 20, or 0x14.
constexpr std::uint64_t kActionMask = platform::NSEventMaskLeftMouseUp | platform::NSEventMaskRightMouseUp;
static_assert(kActionMask == 0x14);

constexpr double kCreditsFontSize = 11;

// A missing key and a value that is not a string both give the fallback.
std::string bundleString(platform::System& system, const std::string& key, const std::string& fallback) {
    auto value = system.mainBundle().infoDictionaryValue(key);
    if (value)
        if (auto s = value->asString()) return *s;
    return fallback;
}

}  // namespace

StatusBarController::StatusBarController(platform::System& system, SettingsStore& s, OverflowPanel& p, AppServices& a,
                                         std::weak_ptr<SettingsWindows> settingsWindows)
    : system(system),
      store(s),
      panel(p),
      services(a),
      menu(std::make_shared<platform::Menu>()),
      settingsWindows_(std::move(settingsWindows)) {
    auto& app = system.application();
    item = app.statusBar().statusItem(platform::NSSquareStatusItemLength);
    item->setAutosaveName(kAutosaveName);

    // Callbacks test this token before they touch `this`. The panel outlives the controller, so a
    // callback left in it can still be called later and must then do nothing.
    std::weak_ptr<int> weak = lifetime_;
    if (auto* button = item->button()) {
        button->setImage(MenuBarIcon::main());
        button->setToolTip(toolTip(services.shortcutName()));
        button->setAction([this, weak] {
            if (weak.lock()) clicked();
        });
        // A button reports only left clicks unless told otherwise; without this mask a right click
        // would never reach clicked().
        button->sendActionOn(kActionMask);
    }

    // After the icon, so that a first launch places them left of it. Only where items can be
    // arranged: a tray keeps its own order, and a separator there would be an item of its own.
    if (panel.model->path().offersArranging()) {
        separators = std::make_unique<SectionSeparators>(system, store);
        panel.sectionFrames = [this, weak]() -> SeparatorFrames {
            if (!weak.lock()) return {};
            return separators->frames();
        };
        separators->revealWouldShowNothing = [this, weak] {
            // The visibility test matters because togglePanel would close a picker that is already
            // open, while this callback is meant only to open it.
            if (weak.lock() && !panel.isVisible()) togglePanel();
        };
    }

    buildMenu();
    menu->menuNeedsUpdate = [this, weak](platform::Menu&) {
        if (weak.lock()) menuNeedsUpdate();
    };
    // The menu stays detached from the item; showMenu attaches it only while it is open.

    // The icon is drawn pressed while its picker is open, as while its menu is.
    panel.onShownChange = [this, weak](bool shown) {
        if (!weak.lock()) return;
        if (auto* button = item->button()) button->highlight(shown);
    };
}

// The action carries no event, so the click is told apart by the application's current one. The
// right button is tested first: Option with a right click still opens the menu. With no event, or
// with Option but no separators, the picker is toggled.
void StatusBarController::clicked() {
    auto event = system.application().currentEvent();
    if (event && event->type == platform::NSEventType::rightMouseUp)
        showMenu();
    else if (event && (event->modifierFlags & platform::NSEventModifierFlagOption) && separators)
        separators->toggle();  // Option-click shows (or hides) the hidden section
    else
        togglePanel();
}

void StatusBarController::showMenu() {
    panel.hide();
    // With a menu attached, a click on the button opens it instead of sending the action, so
    // performClick does not come back into clicked(). Detaching it afterwards gives left clicks
    // back to the action.
    item->setMenu(menu);
    menuOpen_ = true;
    if (auto* button = item->button()) button->performClick();  // returns once the menu has closed
    menuOpen_ = false;
    item->setMenu(nullptr);
    // The exchange clears the request before acting on it, so one shortcut press opens the picker
    // once and does not carry over to the next menu.
    if (std::exchange(pickerAfterMenu_, false)) togglePanel();
}

void StatusBarController::shortcutPressed() {
    auto& app = system.application();
    if (app.isRunningModal()) return;
    if (menuOpen_) {
        // The picker opens once the menu has closed, so that the two never stack.
        pickerAfterMenu_ = true;
        // This only ends menu tracking; performClick in showMenu then returns, and the picker is
        // opened from there.
        app.cancelMenuTracking();
        return;
    }
    togglePanel();
}

std::optional<base::Rect> StatusBarController::iconFrame() {
    auto frame = buttonWindowFrame();
    if (!frame) return std::nullopt;
    // The kit measures from the bottom left with y upwards, the window server from the top left
    // with y downwards. togglePanel passes the panel the unconverted kit frame.
    return platform::cgCoordinates(*frame, system.screens());
}

std::optional<base::Rect> StatusBarController::buttonWindowFrame() {
    auto* button = item->button();
    if (!button) return std::nullopt;
    auto* window = button->window();
    if (!window) return std::nullopt;
    return window->frame();
}

void StatusBarController::togglePanel() {
    auto frame = buttonWindowFrame();
    if (!frame) return;
    if (panel.isVisible())
        panel.hide();
    else
        panel.show(*frame);
}

// The window server tells: the system leaves the status item's window off screen wherever it
// does not draw it (behind the camera housing, under the front application's menus of a full
// menu bar, in its own overflow).
bool StatusBarController::isIconVisible() {
    auto* button = item->button();
    if (!button || !button->window()) return false;
    std::int64_t number = button->window()->windowNumber();
    // The list must include off-screen windows as well, as the answer comes from the window's own
    // flag. The window server may omit that flag for a window that is not on screen, so a missing
    // one counts as not visible.
    auto windows = system.windowServer().copyWindowInfo(platform::WindowListOption::all);
    if (!windows) return false;
    for (const auto& window : *windows)
        if (base::intValue(window, platform::kCGWindowNumber) == number)
            return base::boolValue(window, platform::kCGWindowIsOnscreen).value_or(false);
    return false;
}

void StatusBarController::buildMenu() {
    std::weak_ptr<int> weak = lifetime_;
    auto action = [this, weak](void (StatusBarController::*member)()) {
        return [this, weak, member] {
            if (weak.lock()) (this->*member)();
        };
    };
    auto entry = [](std::string title, std::function<void()> run, std::string key = "") {
        auto m = std::make_shared<platform::MenuItem>();
        m->title = std::move(title);
        m->action = std::move(run);
        m->keyEquivalent = std::move(key);
        return m;
    };

    auto header = entry("Kestrune", nullptr);
    header->enabled = false;
    menu->addItem(header);
    menu->addItem(platform::MenuItem::separator());
    menu->addItem(entry("Show Hidden Items", action(&StatusBarController::togglePanel)));
    menu->addItem(platform::MenuItem::separator());
    showAllItem = entry("Only Hidden Items in Picker", action(&StatusBarController::toggleShowAll));
    menu->addItem(showAllItem);
    if (panel.model->path().offersArranging()) {
        arrangeItem_ = entry("Arrange Menu Bar Items\u2026", action(&StatusBarController::openArrange));
        menu->addItem(arrangeItem_);
    }
    settingsItem_ = entry("Settings\u2026", action(&StatusBarController::openSettings), ",");
    menu->addItem(settingsItem_);
    menu->addItem(platform::MenuItem::separator());
    loginItem = entry("Launch at Login", action(&StatusBarController::toggleLogin));
    menu->addItem(loginItem);
    axItem = entry("Grant Accessibility Permission\u2026", action(&StatusBarController::grantAX));
    menu->addItem(axItem);
    menu->addItem(platform::MenuItem::separator());
    menu->addItem(entry("About Kestrune", action(&StatusBarController::showAbout)));
    if (services.updatesAvailable())
        menu->addItem(entry("Check for Updates\u2026", action(&StatusBarController::checkForUpdates)));
    // No target: it goes to the application.
    menu->addItem(entry("Quit Kestrune", [&app = system.application()] { app.terminate(); }, "q"));

    // Must come after the items above are made, since syncMenu dereferences them without a check.
    syncMenu();
}

void StatusBarController::syncMenu() {
    showAllItem->checked = store.settings->onlyHiddenItems;
    loginItem->checked = services.launchAtLoginEnabled();
    bool inBundle = services.runsAsApplication();
    loginItem->enabled = inBundle;
    loginItem->toolTip = inBundle ? "" : kNeedsApplicationBundleTip;
    axItem->hidden = system.accessibility().isProcessTrusted();
    syncProfileItems();
}

void StatusBarController::syncProfileItems() {
    auto& items = menu->items;
    // The old block is removed by pointer identity before the early return below, so deleting the
    // last profile also clears its header and separator. It also precedes the search, because
    // erasing would invalidate the anchor iterator.
    for (const auto& old : profileItems) std::erase(items, old);
    profileItems.clear();
    auto anchor = std::find(items.begin(), items.end(), settingsItem_);
    if (!arrangeItem_ || anchor == items.end() || store.profiles->empty()) return;

    profileItems.push_back(platform::MenuItem::separator());
    auto header = std::make_shared<platform::MenuItem>();
    header->title = "Profiles";
    header->enabled = false;
    profileItems.push_back(header);
    auto windows = settingsWindows_.lock();
    auto active = windows ? windows->activeProfile() : std::nullopt;
    std::weak_ptr<SettingsWindows> weakWindows = settingsWindows_;
    for (const auto& profile : store.profiles.get()) {
        auto item = std::make_shared<platform::MenuItem>();
        item->title = profile.name;
        // With no application or no active profile, `active` is empty and equals no name, so
        // nothing is checked.
        item->checked = active == profile.name;
        item->toolTip = "Arrange the menu bar as \u201C" + profile.name + "\u201D";
        // The name is captured by value, so the action does not depend on the stored profile list
        // staying unchanged.
        item->action = [weakWindows, name = profile.name] {
            if (auto w = weakWindows.lock()) w->applyProfile(name);
        };
        profileItems.push_back(item);
    }
    // Two profiles, for example, insert four items straight after the settings item: separator,
    // header and the two names.
    items.insert(std::next(anchor), profileItems.begin(), profileItems.end());
}

void StatusBarController::toggleShowAll() {
    Settings next = store.settings.get();
    next.onlyHiddenItems = !next.onlyHiddenItems;
    store.settings = next;
}

void StatusBarController::toggleLogin() {
    if (auto changed = services.setLaunchAtLogin(!services.launchAtLoginEnabled()); !changed)
        system.application().runModal(platform::Alert::fromError(changed.error()));
    // Reads the state back from the service whether or not the change succeeded, so after a
    // failure the check mark shows what is really set.
    syncMenu();
}

void StatusBarController::grantAX() { services.requestAccessibility(); }

void StatusBarController::checkForUpdates() { services.checkForUpdates(); }

void StatusBarController::showAbout() {
    auto& app = system.application();
    // A click in the menu bar does not make the program active, and without this the panel could
    // open behind another application's windows.
    app.activate(/*ignoringOtherApps=*/true);
    platform::AboutPanelOptions options;
    options.applicationName = "Kestrune";
    options.applicationVersion = bundleString(system, "CFBundleShortVersionString", "dev");
    options.version = bundleString(system, "CFBundleVersion", "");
    options.credits = panel.model->path().aboutCredits();
    options.creditsFontSize = kCreditsFontSize;
    app.orderFrontStandardAboutPanel(options);
}

void StatusBarController::showSettings(SettingsTab tab) {
    panel.hide();
    if (auto windows = settingsWindows_.lock()) windows->showSettings(tab);
}

}  // namespace kestrune
