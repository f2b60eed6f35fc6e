/*
 * Whether updating is possible is decided once, at construction, and the controller obtained then
 * is what a later check depends on.
 */
#include "app/UpdaterManager.h"

#include "app/AppBundle.h"
#include "platform/System.h"

namespace kestrune {

namespace {

// The null test comes last and lets the constructor dereference updater() without a test.
bool updatingConfigured(platform::System& system) {
    return runsAsApplication(system) && system.mainBundle().infoDictionaryValue(platform::kUpdateFeedKey) &&
           system.updater() != nullptr;
}

}  // namespace

UpdaterManager::UpdaterManager(platform::System& system) : isAvailable(updatingConfigured(system)) {
    if (isAvailable) controller_ = system.updater()->makeStandardController(/*startingUpdater=*/true);
}

void UpdaterManager::checkForUpdates() {
    if (!controller_) return;
    controller_->checkForUpdates();
}

}  // namespace kestrune
