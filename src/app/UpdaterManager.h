// Updates through the system's software-update service: whether updating is possible at all,
// the service's standard updater, and the user-initiated check behind "Check for Updates…".
// Main thread.
#pragma once
#include <memory>

#include "platform/Services.h"
#include "platform/System.h"

namespace kestrune {

class UpdaterManager {
public:
    // Starts the service's updater on `system` (the process's, which outlives the manager) when
    // updating is available.
    explicit UpdaterManager(platform::System& system);
    UpdaterManager(const UpdaterManager&) = delete;
    UpdaterManager& operator=(const UpdaterManager&) = delete;

    // Runs from an application bundle that names an update feed, and a software-update
    // service is there to read it. Fixed when the instance is made.
    const bool isAvailable;
    // The service shows its own progress and result windows. Nothing when not available.
    void checkForUpdates();

private:
    std::shared_ptr<platform::UpdaterController> controller_;  // present exactly when available
};

}  // namespace kestrune
