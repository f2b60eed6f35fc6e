// The System a guest process sees: every platform facility, answered by the machine.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/System.h"
#include "vmac/appkit/AppKit.h"

namespace vmac {

class SimAccessibility;

class GuestSystem : public platform::System {
public:
    // What a guest's System answers from: what its kit is handed (the machine's services, the
    // scenario, the runtime and the machine's context, the guest process's own context), and
    // besides the simulated home and the time since boot.
    struct Neighbours {
        AppKit::Neighbours kit;
        std::string home;
        std::function<double()> secondsSinceBoot;
    };
    GuestSystem(Neighbours neighbours, platform::pid_t pid);
    ~GuestSystem() override;
    platform::WindowServer& windowServer() override { return *windowServer_; }
    platform::Accessibility& accessibility() override;
    platform::Workspace& workspace() override { return *workspace_; }
    platform::ScreenCapture& screenCapture() override { return *screenCapture_; }
    platform::Events& events() override { return *events_; }
    platform::HotKeys& hotKeys() override { return *hotKeys_; }
    platform::LoginItems& loginItems() override { return *loginItems_; }
    platform::UserDefaults& userDefaults() override { return *defaults_; }
    platform::UserDefaults* globalDefaults() override { return globalDefaults_.get(); }
    platform::Bundle& mainBundle() override { return *bundle_; }
    platform::Screens& screens() override { return *screens_; }
    platform::Application& application() override;
    platform::Images& images() override { return *images_; }
    platform::Updater* updater() override { return updater_.get(); }
    int osMajorVersion() override;
    platform::pid_t processIdentifier() override { return pid_; }
    std::string homeDirectory() override;
    std::string cachesDirectory() override;
    std::optional<std::string> environment(const std::string& name) override;

    AppKit& appKit() { return *appKit_; }
    SimAccessibility& simAccessibility() { return *accessibility_; }
    void setScreenCapture(std::unique_ptr<platform::ScreenCapture> c) { screenCapture_ = std::move(c); }
    void setImages(std::unique_ptr<platform::Images> i) { images_ = std::move(i); }
    // Environment variables the guest sees (KESTRUNE_DEBUG, …): the host's by default.
    void setEnvironmentOverride(const std::string& name, std::optional<std::string> value);

private:
    Neighbours neighbours_;
    platform::pid_t pid_;
    std::unique_ptr<platform::WindowServer> windowServer_;
    std::unique_ptr<SimAccessibility> accessibility_;
    std::unique_ptr<platform::Workspace> workspace_;
    std::unique_ptr<platform::ScreenCapture> screenCapture_;
    std::unique_ptr<platform::Events> events_;
    std::unique_ptr<platform::HotKeys> hotKeys_;
    std::unique_ptr<platform::LoginItems> loginItems_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    std::unique_ptr<platform::UserDefaults> globalDefaults_;
    // Declared before updater_, which is built on it. Members are destroyed in reverse order, so
    // the bundle outlives the updater.
    std::unique_ptr<platform::Bundle> bundle_;
    std::unique_ptr<platform::Screens> screens_;
    std::unique_ptr<platform::Images> images_;
    std::unique_ptr<platform::Updater> updater_;
    // Created last and, being declared after the services, destroyed before them.
    std::unique_ptr<AppKit> appKit_;
    // A missing entry means the host's value applies; an entry holding nullopt means the variable
    // is hidden from the guest.
    std::map<std::string, std::optional<std::string>> envOverrides_;
};

}  // namespace vmac
