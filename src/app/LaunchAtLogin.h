// The program as a login item of the user: its state, changing it, and turning it on once by
// default on the first launch from an Applications folder. Outside an application bundle
// every operation is a quiet no-op and it reads as off. Main thread.
#pragma once
#include "base/Expected.h"
#include "platform/System.h"

namespace kestrune::LaunchAtLogin {

// The user-defaults flag: the default has been considered once, in an Applications folder.
inline constexpr const char* kDefaultAppliedKey = "Kestrune.launchAtLoginDefaultApplied";

// Only an enabled login item counts: one that requires approval, or is not found, is off.
bool isEnabled(platform::System& system);
// Registers or unregisters the login item: success, or the service's error text.
base::Expected<void> set(platform::System& system, bool enabled);
void applyDefaultOnce(platform::System& system);

}  // namespace kestrune::LaunchAtLogin
