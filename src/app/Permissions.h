// The Screen Recording request: ask the system, open System Settings on the right pane, wait
// for the grant and then relaunch, since capture works only in a process started after it.
// Main thread.
#pragma once
#include "platform/System.h"

namespace kestrune {

// System Settings panes, opened with the shared workspace.
inline constexpr const char* kAccessibilityPaneURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
inline constexpr const char* kScreenRecordingPaneURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

// How long a Screen Recording request waits for the grant, in seconds.
inline constexpr double kScreenRecordingGrantTimeout = 120;

namespace Permissions {

// Asks the system for Accessibility (its prompt) and opens System Settings on its pane.
void requestAccessibility(platform::System& system);

// Nothing happens when the permission is already granted. Otherwise opens the pane and checks
// every second until `timeout` seconds have passed; a grant seen in time relaunches.
void requestScreenRecordingAndRelaunch(platform::System& system, double timeout);

// Starts a new instance of the application bundle and terminates this one once the workspace
// has answered, whatever it answered. Outside an application bundle, and after a relaunch has
// already been asked for in this process, it does nothing.
void relaunch(platform::System& system);

}  // namespace Permissions
}  // namespace kestrune
