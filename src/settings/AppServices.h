// What the settings window, the status menu and the picker ask of the running application:
// whether it runs as an installed application, its login item, the two permission requests and the update
// check. The application provides one at start-up, and it outlives everything that uses it.
// Main thread.
#pragma once
#include <string>

#include "base/Expected.h"

namespace kestrune {

// The tooltip of a control that works only in an installed application.
inline constexpr const char* kNeedsApplicationBundleTip = "Available when running from Kestrune.app";

class AppServices {
public:
    // The system's answer (platform::Bundle::isApplication): on the Mac, from Kestrune.app.
    virtual bool runsAsApplication() const = 0;
    // Only an enabled login item counts as on.
    virtual bool launchAtLoginEnabled() const = 0;
    // Registers or unregisters the login item; the service's error text when that fails.
    virtual base::Expected<void> setLaunchAtLogin(bool enabled) = 0;
    // The system's Accessibility prompt and System Settings on its pane.
    virtual void requestAccessibility() = 0;
    // Asks for Screen Recording and relaunches once it is granted in time.
    virtual void requestScreenRecording() = 0;
    // "Check for Updates…" is offered only when this holds.
    virtual bool updatesAvailable() const = 0;
    virtual void checkForUpdates() = 0;
    // The global shortcut as the system names it: "⌃⌥⌘T" on the Mac, "Ctrl+Alt+Super+T" on a
    // Linux desktop.
    virtual std::string shortcutName() const = 0;

protected:
    ~AppServices() = default;
};

}  // namespace kestrune
