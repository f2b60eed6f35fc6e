/*
 * Forwards the settings' questions and requests to the modules that carry them out, handing each
 * the system or the part of it that it needs.
 */
#include "app/SystemAppServices.h"

#include "app/AppBundle.h"
#include "app/LaunchAtLogin.h"
#include "app/Permissions.h"
#include "picker/HotkeyManager.h"

namespace kestrune {

// The qualifier is needed: unqualified, the name would find this member, which takes no argument.
bool SystemAppServices::runsAsApplication() const { return kestrune::runsAsApplication(system_); }

bool SystemAppServices::launchAtLoginEnabled() const { return LaunchAtLogin::isEnabled(system_); }

base::Expected<void> SystemAppServices::setLaunchAtLogin(bool enabled) { return LaunchAtLogin::set(system_, enabled); }

void SystemAppServices::requestAccessibility() { Permissions::requestAccessibility(system_); }

void SystemAppServices::requestScreenRecording() {
    Permissions::requestScreenRecordingAndRelaunch(system_, kScreenRecordingGrantTimeout);
}

// Creating the manager also starts the system's updater where updating is possible, so merely
// asking updatesAvailable() can start it.
UpdaterManager& SystemAppServices::updater() const {
    if (!updater_) updater_ = std::make_unique<UpdaterManager>(system_);
    return *updater_;
}

bool SystemAppServices::updatesAvailable() const { return updater().isAvailable; }

void SystemAppServices::checkForUpdates() { updater().checkForUpdates(); }

std::string SystemAppServices::shortcutName() const { return HotkeyManager::name(system_.hotKeys()); }

}  // namespace kestrune
