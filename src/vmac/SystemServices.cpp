#include "vmac/SystemServices.h"

#include "vmac/Machine.h"
#include "vmac/SystemSettings.h"

namespace vmac {

namespace {
constexpr const char* kLoginItemRefused = "The operation couldn’t be completed. Operation not permitted";
}  // namespace

SystemServices::SystemServices(Machine& machine, const std::string& preferencesDir)
    : machine_(machine), mutex_(machine.mutex()), defaults_(std::make_unique<base::Defaults>(preferencesDir)) {
    const Scenario& scenario = machine.scenario();
    axGranted_ = scenario.accessibility;
    srGranted_ = scenario.screenRecording;
    const std::string& li = scenario.kestrune.loginItem;
    if (li == "enabled") loginStatus_ = platform::ServiceStatus::enabled;
    else if (li == "requiresApproval") loginStatus_ = platform::ServiceStatus::requiresApproval;
    else if (li == "notFound") loginStatus_ = platform::ServiceStatus::notFound;
    loginFails_ = li == "fails";
}

bool SystemServices::accessibilityGranted() {
    std::lock_guard lock(mutex_);
    return axGranted_;
}

bool SystemServices::screenRecordingGranted() {
    std::lock_guard lock(mutex_);
    return srGranted_;
}

void SystemServices::setPermission(const std::string& which, bool granted) {
    std::lock_guard lock(mutex_);
    if (which == "accessibility") axGranted_ = granted;
    if (which == "screen-recording" || which == "screenRecording") srGranted_ = granted;
}

platform::ServiceStatus SystemServices::loginItemStatus() {
    std::lock_guard lock(mutex_);
    return loginStatus_;
}

base::Expected<void> SystemServices::registerLoginItem() {
    std::lock_guard lock(mutex_);
    if (loginFails_) return base::Expected<void>::failure(kLoginItemRefused);
    loginStatus_ = platform::ServiceStatus::enabled;
    return {};
}

base::Expected<void> SystemServices::unregisterLoginItem() {
    std::lock_guard lock(mutex_);
    if (loginFails_) return base::Expected<void>::failure(kLoginItemRefused);
    loginStatus_ = platform::ServiceStatus::notRegistered;
    return {};
}

void SystemServices::openedURL(pid_t, const std::string& url) {
    {
        std::lock_guard lock(mutex_);
        openedURLs_.push_back(url);
    }
    machine_.systemSettings().open(url);
}

std::vector<std::string> SystemServices::openedURLs() {
    std::lock_guard lock(mutex_);
    return openedURLs_;
}

}  // namespace vmac
