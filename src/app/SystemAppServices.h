// The application's services as the system provides them: the bundle rule, the login item,
// the permission requests and the software-update service. Holds nothing but the updater,
// made the first time updates are asked about.
#pragma once
#include <memory>

#include "app/UpdaterManager.h"
#include "platform/System.h"
#include "settings/AppServices.h"

namespace kestrune {

class SystemAppServices final : public AppServices {
public:
    // `system` is the process's, which outlives the services.
    explicit SystemAppServices(platform::System& system) : system_(system) {}
    bool runsAsApplication() const override;
    bool launchAtLoginEnabled() const override;
    base::Expected<void> setLaunchAtLogin(bool enabled) override;
    void requestAccessibility() override;
    void requestScreenRecording() override;
    bool updatesAvailable() const override;
    void checkForUpdates() override;
    std::string shortcutName() const override;

private:
    UpdaterManager& updater() const;

    platform::System& system_;
    mutable std::unique_ptr<UpdaterManager> updater_;
};

}  // namespace kestrune
