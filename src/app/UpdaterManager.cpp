#include "app/UpdaterManager.h"

#include "app/AppBundle.h"
#include "platform/System.h"

namespace kestrune {

namespace {

bool updatingConfigured() {
    auto& system = platform::current();
    return runsAsApplication(system) && system.mainBundle().infoDictionaryValue(platform::kUpdateFeedKey) &&
           system.updater() != nullptr;
}

}  // namespace

struct UpdaterManager::Shared {
    UpdaterManager manager;
};

UpdaterManager& UpdaterManager::shared() { return runtime::Context::current()->local<Shared>().manager; }

UpdaterManager::UpdaterManager() : isAvailable(updatingConfigured()) {
    if (isAvailable) controller_ = platform::current().updater()->makeStandardController(/*startingUpdater=*/true);
}

void UpdaterManager::checkForUpdates() {
    if (!controller_) return;
    controller_->checkForUpdates();
}

}  // namespace kestrune
