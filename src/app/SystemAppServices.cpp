#include "app/SystemAppServices.h"

#include "app/AppBundle.h"
#include "app/LaunchAtLogin.h"
#include "app/Permissions.h"
#include "app/UpdaterManager.h"
#include "picker/HotkeyManager.h"

namespace kestrune {

bool SystemAppServices::runsAsApplication() const { return kestrune::runsAsApplication(system_); }

bool SystemAppServices::launchAtLoginEnabled() const { return LaunchAtLogin::isEnabled(system_); }

base::Expected<void> SystemAppServices::setLaunchAtLogin(bool enabled) { return LaunchAtLogin::set(system_, enabled); }

void SystemAppServices::requestAccessibility() { Permissions::requestAccessibility(system_); }

void SystemAppServices::requestScreenRecording() {
    Permissions::requestScreenRecordingAndRelaunch(system_, kScreenRecordingGrantTimeout);
}

bool SystemAppServices::updatesAvailable() const { return UpdaterManager::shared().isAvailable; }

void SystemAppServices::checkForUpdates() { UpdaterManager::shared().checkForUpdates(); }

std::string SystemAppServices::shortcutName() const { return HotkeyManager::name(system_.hotKeys()); }

}  // namespace kestrune
