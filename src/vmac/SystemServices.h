// The system services of the virtual Mac that Kestrune asks as the main application: its
// privacy permissions, its login item, the addresses opened with the workspace (System
// Settings' panes among them), the user defaults of the simulated home, and the
// software-update service.
//
// Its state is under the machine's one mutex, held only for moments. The permissions and the
// login item are kept in the simulated home, as a Mac keeps them across restarts, so a run on
// the same home starts with what the last one left:
//   Library/Application Support/com.apple.TCC/TCC.plist — per service, bundle id → granted
//   Library/Application Support/com.apple.backgroundtaskmanagement/BackgroundItems.plist —
//     bundle id → the login item's status
// The scenario's values hold for a home that has no record yet.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "platform/Services.h"
#include "vmac/Defaults.h"
#include "vmac/Scenario.h"
#include "vmac/updater/SoftwareUpdate.h"

namespace vmac {

class SystemServices {
public:
    // What the services are handed: the machine's mutex, its scenario (the guest and its first
    // permissions and login item), and where an opened address goes (System Settings).
    struct Neighbours {
        std::mutex& mutex;
        const Scenario& scenario;
        std::function<void(const std::string& url)> showAddress;
    };
    SystemServices(Neighbours neighbours, const std::string& preferencesDir);
    SystemServices(const SystemServices&) = delete;
    SystemServices& operator=(const SystemServices&) = delete;

    // Permissions of the guest, whichever instance.
    bool accessibilityGranted();
    bool screenRecordingGranted();
    void setPermission(const std::string& which, bool granted);  // "accessibility" | "screen-recording"

    // The login item of the guest.
    platform::ServiceStatus loginItemStatus();
    base::Expected<void> registerLoginItem();
    base::Expected<void> unregisterLoginItem();

    // Addresses opened with the workspace, oldest first; a privacy pane's opens System Settings.
    void openedURL(pid_t by, const std::string& url);
    std::vector<std::string> openedURLs();

    Defaults& defaults() { return *defaults_; }

    // A user's check for updates of `bundle` (the asking process's main bundle), its answer
    // shown with `present`. The service keeps no state, so no lock is held: the feed is read
    // and the answer shown (a modal alert, with its nested run) on the caller's thread.
    void checkForUpdates(platform::Bundle& bundle, const SoftwareUpdate::Present& present) const {
        softwareUpdate_.checkForUpdates(bundle, present);
    }

private:
    base::Expected<void> setLoginItem(platform::ServiceStatus status);

    std::mutex& mutex_;
    std::function<void(const std::string& url)> showAddress_;
    std::unique_ptr<Defaults> defaults_;
    bool axGranted_ = true, srGranted_ = false;
    platform::ServiceStatus loginStatus_ = platform::ServiceStatus::notRegistered;
    bool loginFails_ = false;
    std::vector<std::string> openedURLs_;
    // The records kept in the home; they lock on their own, so they are written outside `mutex_`.
    std::string bundleId_;
    std::mutex recordsMutex_;
    Defaults tcc_, backgroundItems_;
    SoftwareUpdate softwareUpdate_;
};

}  // namespace vmac
