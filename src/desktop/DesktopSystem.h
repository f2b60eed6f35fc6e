// The system Kestrune sees on a Linux desktop: the real display through the kit (windows,
// screens, pointer, events), user defaults, caches and the log in the XDG folders, the login
// item as an autostart entry. What the desktop does not have answers as the desktop is: no
// window-server list of menu bar windows, no accessibility elements and nothing to ask
// permission for (the status items come over the session bus, with their own images), no
// synthesised events, no software-update service. The global shortcut is grabbed from the X
// server where it lets one be had.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "base/Defaults.h"
#include "desktop/Kit.h"
#include "desktop/XdgFolders.h"
#include "platform/System.h"

namespace desktop {

// The user defaults domain, as the Mac names the program's own.
inline constexpr const char* kDefaultsDomain = "org.kestrune.Kestrune";

class DesktopSystem : public platform::System {
public:
    // `executable`: the absolute path the login item starts.
    DesktopSystem(XdgFolders folders, std::string executable);
    ~DesktopSystem() override;

    Kit& kit() { return *kit_; }
    // Where the platform writes what the user should know and nothing else shows (a global
    // shortcut another program holds); set before the program starts.
    void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
    const XdgFolders& folders() const { return folders_; }

    platform::WindowServer& windowServer() override { return *windowServer_; }
    platform::Accessibility& accessibility() override { return *accessibility_; }
    platform::Workspace& workspace() override { return *workspace_; }
    platform::ScreenCapture& screenCapture() override { return *screenCapture_; }
    platform::Events& events() override { return *kit_; }
    platform::HotKeys& hotKeys() override { return *hotKeys_; }
    platform::LoginItems& loginItems() override { return *loginItems_; }
    platform::UserDefaults& userDefaults() override { return *defaults_; }
    platform::Bundle& mainBundle() override { return *bundle_; }
    platform::Screens& screens() override { return *kit_; }
    platform::Application& application() override { return *kit_; }
    platform::Images& images() override { return *images_; }
    platform::Updater* updater() override { return nullptr; }
    int osMajorVersion() override { return 0; }
    platform::pid_t processIdentifier() override;
    std::string homeDirectory() override { return folders_.home; }
    std::string cachesDirectory() override;
    std::string programCachesDirectory() override { return folders_.cache; }
    std::string logFilePath() override { return folders_.state + "/kestrune.log"; }
    std::optional<std::string> environment(const std::string& name) override;

private:
    XdgFolders folders_;
    std::function<void(const std::string&)> log_;
    std::unique_ptr<Kit> kit_;
    std::unique_ptr<platform::WindowServer> windowServer_;
    std::unique_ptr<platform::Accessibility> accessibility_;
    std::unique_ptr<platform::Workspace> workspace_;
    std::unique_ptr<platform::ScreenCapture> screenCapture_;
    std::unique_ptr<platform::HotKeys> hotKeys_;
    std::unique_ptr<platform::LoginItems> loginItems_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    std::unique_ptr<platform::Bundle> bundle_;
    std::unique_ptr<platform::Images> images_;
};

}  // namespace desktop
