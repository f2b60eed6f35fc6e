#include "app/SystemAppServices.h"

#include "app/AppBundle.h"
#include "app/LaunchAtLogin.h"
#include "app/Permissions.h"
#include "app/UpdaterManager.h"

namespace kestrune {

bool SystemAppServices::runsAsApplication() const { return kestrune::runsAsApplication(); }

bool SystemAppServices::launchAtLoginEnabled() const { return LaunchAtLogin::isEnabled(); }

base::Expected<void> SystemAppServices::setLaunchAtLogin(bool enabled) { return LaunchAtLogin::set(enabled); }

void SystemAppServices::requestAccessibility() { Permissions::requestAccessibility(); }

void SystemAppServices::requestScreenRecording() {
    Permissions::requestScreenRecordingAndRelaunch(kScreenRecordingGrantTimeout);
}

bool SystemAppServices::updatesAvailable() const { return UpdaterManager::shared().isAvailable; }

void SystemAppServices::checkForUpdates() { UpdaterManager::shared().checkForUpdates(); }

}  // namespace kestrune
