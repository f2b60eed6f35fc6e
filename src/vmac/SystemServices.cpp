/*
 * Keeps two permissions, the login item's status and the list of opened addresses for one bundle.
 * The scenario gives the first values, and records kept on disk by an earlier run override them.
 * Setters change the value in memory under the shared mutex, release it, and only then write the
 * record or call the neighbour; getters answer from memory alone.
 */
#include "vmac/SystemServices.h"

#include <filesystem>
#include <utility>

namespace vmac {

namespace {
constexpr const char* kLoginItemRefused = "The operation couldn’t be completed. Operation not permitted";

// The records' folders, beside Library/Preferences, and their one domain each.
std::string recordsFolder(const std::string& preferencesDir, const char* name) {
    // For Library/Preferences and com.apple.TCC this gives Library/Application
    // Support/com.apple.TCC. The error code overload below keeps a failure from throwing, and the
    // path is returned either way.
    auto folder = std::filesystem::path(preferencesDir).parent_path() / "Application Support" / name;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a folder that cannot be made loses the records only
    return folder.string();
}
constexpr const char* kTCCDomain = "TCC";
constexpr const char* kBackgroundItemsDomain = "BackgroundItems";

// The services of TCC.plist, by the names the permissions have in scripts and in System Settings.
const char* tccService(const std::string& which) {
    // Screen recording has two accepted spellings, and setPermission must know the same ones. An
    // unknown name gives null, which callers have to check before using it as a key.
    if (which == "accessibility") return "kTCCServiceAccessibility";
    if (which == "screen-recording" || which == "screenRecording") return "kTCCServiceScreenCapture";
    return nullptr;
}

constexpr std::pair<platform::ServiceStatus, const char*> kStatusNames[] = {
    {platform::ServiceStatus::notRegistered, "notRegistered"},
    {platform::ServiceStatus::enabled, "enabled"},
    {platform::ServiceStatus::requiresApproval, "requiresApproval"},
    {platform::ServiceStatus::notFound, "notFound"},
};

// "fails" is not in the table, so it gives nothing here; the constructor then starts from
// notRegistered and notes the refusal separately.
std::optional<platform::ServiceStatus> statusNamed(const std::string& name) {
    for (auto [status, n] : kStatusNames)
        if (name == n) return status;
    return std::nullopt;
}

const char* nameOf(platform::ServiceStatus status) {
    for (auto [s, n] : kStatusNames)
        if (s == status) return n;
    return "notRegistered";
}
}  // namespace

SystemServices::SystemServices(Neighbours neighbours, const std::string& preferencesDir)
    : mutex_(neighbours.mutex),
      showAddress_(std::move(neighbours.showAddress)),
      defaults_(std::make_unique<Defaults>(preferencesDir)),
      bundleId_(neighbours.scenario.kestrune.bundleId),
      tcc_(recordsFolder(preferencesDir, "com.apple.TCC")),
      backgroundItems_(recordsFolder(preferencesDir, "com.apple.backgroundtaskmanagement")) {
    const Scenario& scenario = neighbours.scenario;
    axGranted_ = scenario.accessibility;
    srGranted_ = scenario.screenRecording;
    const std::string& li = scenario.kestrune.loginItem;
    loginStatus_ = statusNamed(li).value_or(platform::ServiceStatus::notRegistered);
    loginFails_ = li == "fails";

    // What an earlier run on this home left holds over the scenario's first state.
    auto granted = [&](const char* which) -> std::optional<bool> {
        // No record, a record that is not a dictionary, or no boolean for this bundle all give
        // nothing, and the scenario's value stands.
        auto services = tcc_.get(kTCCDomain, tccService(which));
        const base::Dict* apps = services ? services->asDict() : nullptr;
        return apps ? base::boolValue(*apps, bundleId_) : std::nullopt;
    };
    axGranted_ = granted("accessibility").value_or(axGranted_);
    srGranted_ = granted("screen-recording").value_or(srGranted_);
    // A login item that fails ignores its record, so the scenario's behaviour holds. A kept name
    // that is not in the table leaves the status as it was.
    if (auto kept = backgroundItems_.get(kBackgroundItemsDomain, bundleId_); kept && kept->asString() && !loginFails_)
        loginStatus_ = statusNamed(*kept->asString()).value_or(loginStatus_);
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
    {
        std::lock_guard lock(mutex_);
        if (which == "accessibility") axGranted_ = granted;
        if (which == "screen-recording" || which == "screenRecording") srGranted_ = granted;
    }
    const char* service = tccService(which);
    if (!service) return;
    std::lock_guard records(recordsMutex_);  // one change of the service's record at a time
    base::Dict apps;
    // The kept dictionary is read first and one entry replaced, so what it holds for other bundles
    // survives the write.
    if (auto kept = tcc_.get(kTCCDomain, service); kept && kept->asDict()) apps = *kept->asDict();
    apps[bundleId_] = granted;
    tcc_.set(kTCCDomain, service, std::move(apps));
}

platform::ServiceStatus SystemServices::loginItemStatus() {
    std::lock_guard lock(mutex_);
    return loginStatus_;
}

base::Expected<void> SystemServices::setLoginItem(platform::ServiceStatus status) {
    {
        std::lock_guard lock(mutex_);
        // Refused before anything changes: neither the status nor its record is touched.
        if (loginFails_) return base::Expected<void>::failure(kLoginItemRefused);
        loginStatus_ = status;
    }
    backgroundItems_.set(kBackgroundItemsDomain, bundleId_, nameOf(status));
    return {};
}

base::Expected<void> SystemServices::registerLoginItem() { return setLoginItem(platform::ServiceStatus::enabled); }

base::Expected<void> SystemServices::unregisterLoginItem() {
    return setLoginItem(platform::ServiceStatus::notRegistered);
}

void SystemServices::openedURL(pid_t, const std::string& url) {
    {
        std::lock_guard lock(mutex_);
        // Added before the address is shown, so openedURLs() already includes it by then. The lock
        // ends first, so the neighbour is called without it.
        openedURLs_.push_back(url);
    }
    showAddress_(url);
}

std::vector<std::string> SystemServices::openedURLs() {
    std::lock_guard lock(mutex_);
    // The copy is made while the lock is held, so the caller can go through it while more
    // addresses are added.
    return openedURLs_;
}

}  // namespace vmac
