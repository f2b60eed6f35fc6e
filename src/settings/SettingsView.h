// The settings window's content: a tab view with General (the picker switches, launch at
// login, the two permissions and a reset), Menu Bar Order (the order editor) and Layout; where
// the menu bar path offers no arranging, General alone. The window's creator supplies the
// settings store and the application's services in the environment. Main thread.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "arrange/ArrangeModel.h"
#include "discovery/MenuBarPath.h"
#include "settings/AppServices.h"
#include "settings/MenuBarSpacing.h"
#include "settings/Profiles.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsTab.h"
#include "ui/HostingView.h"
#include "ui/View.h"

namespace kestrune {

// The content size of the settings window, in points.
inline constexpr double kSettingsWidth = 520;
inline constexpr double kSettingsHeight = 560;
// How often the General tab rereads the permissions and the login item while it is shown.
inline constexpr double kSettingsRefreshSeconds = 1.5;

// What the menu bar path makes of the settings window (MenuBarPath's answers): the Menu Bar
// Order and Layout tabs, the permissions, the live-icons switch.
struct SettingsOffers {
    bool arranging = true;
    bool permissions = true;
    bool liveIcons = true;

    static SettingsOffers of(const MenuBarPath& path);
};

struct SettingsView {
    std::shared_ptr<ArrangeModel> arrange;
    std::shared_ptr<SettingsTabSelection> tabs;
    std::shared_ptr<Profiles> profiles;
    std::shared_ptr<MenuBarSpacing> spacing;
    SettingsOffers offers;

    ui::View body() const;
};

// The General tab: takes its store and the application's services from the environment.
struct GeneralSettingsView {
    SettingsOffers offers;

    ui::View body() const;

private:
    static ui::View permissionRow(const std::string& title, bool granted, const std::string& detail,
                                  std::function<void()> action);
};

// The hosting view of the settings window: the root view with the system, the store and the
// services in its environment, redrawn when the store, the model, the tab selection, the
// profiles or the spacing changes. All three outlive the window.
std::shared_ptr<ui::HostingView> makeSettingsHost(platform::System& system, const SettingsView& root, SettingsStore& store,
                                                  AppServices& services);

// The settings window and what it shows: the order editor's model (on the menu bar `path`, its
// own icon found by `ownIconFrame`) and the tab selection. The one factory of it, for the application and the
// tests: "Kestrune Settings", titled, closable and miniaturizable, not resizable, kept when
// closed, 520 × 560 content (with General alone, as tall as it needs), centred. Not shown yet.
struct SettingsWindow {
    std::shared_ptr<ArrangeModel> arrange;
    std::shared_ptr<SettingsTabSelection> tabs;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<Profiles> profiles;
    std::shared_ptr<MenuBarSpacing> spacing;
};
SettingsWindow makeSettingsWindow(platform::System& system, std::shared_ptr<const MenuBarPath> path,
                                  ArrangeModel::OwnIconFrame ownIconFrame, SettingsStore& store, AppServices& services);

}  // namespace kestrune
