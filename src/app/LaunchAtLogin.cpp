/*
 * Each operation checks the bundle rule before it touches the login item service. The launch
 * default then passes two more gates, the bundle's folder and a stored flag, before it registers
 * anything.
 */
#include "app/LaunchAtLogin.h"

#include <filesystem>

#include "app/AppBundle.h"
#include "diag/Diag.h"
#include "platform/System.h"

namespace kestrune::LaunchAtLogin {

namespace {

std::string standardized(const std::string& path) {
    // Works on the text alone, so symbolic links are not followed. Normalizing keeps a trailing
    // slash, which the loop cuts: "/Applications/" becomes "/Applications", while "/" stays.
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

bool isInApplicationsFolder(platform::System& system) {
    // With a trailing slash left on, parent_path() would return the bundle itself instead of its
    // folder.
    std::string bundle = system.mainBundle().bundlePath();
    while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
    std::string folder = standardized(std::filesystem::path(bundle).parent_path().string());
    if (folder == "/Applications") return true;
    return folder == standardized(system.homeDirectory() + "/Applications");
}

}  // namespace

bool isEnabled(platform::System& system) {
    if (!runsAsApplication(system)) return false;
    return system.loginItems().mainAppStatus() == platform::ServiceStatus::enabled;
}

base::Expected<void> set(platform::System& system, bool enabled) {
    if (!runsAsApplication(system)) return {};
    auto& loginItems = system.loginItems();
    return enabled ? loginItems.registerMainApp() : loginItems.unregisterMainApp();
}

void applyDefaultOnce(platform::System& system) {
    if (!runsAsApplication(system)) return;
    // Elsewhere the flag stays unset, so a later launch from an Applications folder decides.
    if (!isInApplicationsFolder(system)) return;
    auto& defaults = system.userDefaults();
    if (defaults.boolForKey(kDefaultAppliedKey)) return;
    // Set before the status is read, so an item already enabled uses up the default too, and
    // turning it off later is not undone at the next launch.
    defaults.set(kDefaultAppliedKey, true);

    auto& loginItems = system.loginItems();
    if (loginItems.mainAppStatus() == platform::ServiceStatus::enabled) return;
    // The flag stays set on failure: the default is not retried.
    if (auto registered = loginItems.registerMainApp(); !registered)
        Diag::log([error = registered.error()] { return "launch at login default: " + error; });
}

}  // namespace kestrune::LaunchAtLogin
