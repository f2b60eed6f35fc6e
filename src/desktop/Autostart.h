// Launch at login on a Linux desktop: an XDG autostart entry, kestrune.desktop in
// $XDG_CONFIG_HOME/autostart, that runs this executable's "desktop" mode when the session
// starts. The entry is enabled while it is there and neither Hidden nor switched off with
// X-GNOME-Autostart-enabled=false.
#pragma once
#include <string>

#include "base/Expected.h"
#include "platform/Services.h"

namespace desktop {

// The entry's text for `executable` (an absolute path), quoted by the desktop entry rules; a
// path that cannot stand in an Exec line (a newline, a control character) is refused.
base::Expected<std::string> autostartEntry(const std::string& executable);

class AutostartLoginItems : public platform::LoginItems {
public:
    AutostartLoginItems(std::string autostartFolder, std::string executable)
        : folder_(std::move(autostartFolder)), executable_(std::move(executable)) {}
    platform::ServiceStatus mainAppStatus() override;
    base::Expected<void> registerMainApp() override;
    base::Expected<void> unregisterMainApp() override;
    std::string path() const { return folder_ + "/kestrune.desktop"; }

private:
    std::string folder_, executable_;
};

}  // namespace desktop
