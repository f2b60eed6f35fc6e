#include "desktop/DesktopSystem.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/Version.h"
#include "desktop/Autostart.h"
#include "ui/SymbolImages.h"

extern char** environ;

namespace desktop {

namespace {

class NoWindowServer : public platform::WindowServer {
public:
    // Status items are no windows here: an empty list, not a failed read.
    std::optional<std::vector<base::Dict>> copyWindowInfo(platform::WindowListOption) override {
        return std::vector<base::Dict>{};
    }
};

// No accessibility tree to read; nothing needs a permission, so the program is trusted.
class NoAccessibility : public platform::Accessibility {
public:
    platform::AXUIElement createApplication(platform::pid_t) override { return {}; }
    platform::AXError setMessagingTimeout(const platform::AXUIElement&, float) override { return platform::kAXErrorSuccess; }
    platform::AXError copyAttributeValue(const platform::AXUIElement&, std::string_view, platform::AXAttributeValue&) override {
        return platform::kAXErrorInvalidUIElement;
    }
    platform::AXError getPid(const platform::AXUIElement&, platform::pid_t&) override {
        return platform::kAXErrorInvalidUIElement;
    }
    platform::AXError performAction(const platform::AXUIElement&, std::string_view) override {
        return platform::kAXErrorInvalidUIElement;
    }
    bool isProcessTrusted() override { return true; }
    bool isProcessTrustedWithOptions(bool) override { return true; }
};

// The status items bring their own images; there is no screen to capture and nothing to grant.
class NoScreenCapture : public platform::ScreenCapture {
public:
    std::optional<platform::ShareableContent> shareableContent(bool, bool, platform::CaptureError* error) override {
        if (error) error->message = "no screen capture on the desktop";
        return std::nullopt;
    }
    std::optional<base::Bitmap> captureImage(const platform::ContentFilter&, const platform::StreamConfiguration&,
                                             platform::CaptureError* error) override {
        if (error) error->message = "no screen capture on the desktop";
        return std::nullopt;
    }
    std::uint32_t mainDisplayID() override { return 1; }
    bool preflightAccess() override { return true; }
    bool requestAccess() override { return true; }
};

class DesktopWorkspace : public platform::Workspace {
public:
    std::vector<platform::RunningApplication> runningApplications() override { return {}; }
    std::optional<std::string> urlForApplication(const std::string&) override { return std::nullopt; }
    base::Image iconForFile(const std::string&) override { return {}; }
    // The desktop's opener, with the address as its one argument (no shell sees it).
    base::Expected<void> openURL(const std::string& url) override {
        using Opened = base::Expected<void>;
        if (url.empty() || url.front() == '-') return Opened::failure("not an address: " + url);
        const char* argv[] = {"xdg-open", url.c_str(), nullptr};
        pid_t pid = 0;
        if (int e = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ); e != 0)
            return Opened::failure(std::string("xdg-open: ") + std::strerror(e));
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Opened::failure("xdg-open could not open " + url);
        return {};
    }
    void openApplication(const std::string&, bool, std::function<void(base::Expected<void>)> completion) override {
        if (completion) completion(base::Expected<void>::failure("opening applications is not offered on the desktop"));
    }
    std::shared_ptr<platform::WorkspaceObserver> addObserver(platform::WorkspaceNotification,
                                                             std::function<void(const platform::RunningApplication&)>) override {
        return std::make_shared<platform::WorkspaceObserver>();
    }
    void removeObserver(const std::shared_ptr<platform::WorkspaceObserver>&) override {}
    int signalZero(platform::pid_t pid) override { return ::kill(pid, 0) == 0 ? 0 : errno; }
};

// Global hot keys cannot be taken by an application on most desktops: the user binds
// `kestrune desktop --toggle` in the desktop's keyboard settings instead.
class NoHotKeys : public platform::HotKeys {
public:
    platform::OSStatus installApplicationEventHandler(platform::EventTypeSpec, platform::EventHandlerProc, void*,
                                                      std::shared_ptr<platform::EventHandlerRef>& out) override {
        out = std::make_shared<platform::EventHandlerRef>();
        return platform::noErr;
    }
    platform::OSStatus removeEventHandler(const std::shared_ptr<platform::EventHandlerRef>&) override { return platform::noErr; }
    platform::OSStatus registerEventHotKey(std::uint32_t, std::uint32_t, platform::EventHotKeyID, std::uint32_t,
                                           std::shared_ptr<platform::EventHotKeyRef>& out) override {
        out.reset();
        return platform::eventHotKeyExistsErr;
    }
    platform::OSStatus unregisterEventHotKey(const std::shared_ptr<platform::EventHotKeyRef>&) override { return platform::noErr; }
};

class FileDefaults : public platform::UserDefaults {
public:
    explicit FileDefaults(std::string folder) : defaults_(std::move(folder)) {}
    std::optional<base::Value> object(const std::string& key) override { return defaults_.get(kDefaultsDomain, key); }
    void set(const std::string& key, base::Value value) override { defaults_.set(kDefaultsDomain, key, std::move(value)); }
    void remove(const std::string& key) override { defaults_.remove(kDefaultsDomain, key); }
    base::Expected<void> synchronize() override { return defaults_.synchronize(kDefaultsDomain); }

private:
    base::Defaults defaults_;
};

class ExecutableBundle : public platform::Bundle {
public:
    explicit ExecutableBundle(std::string path) : path_(std::move(path)) {}
    std::string bundlePath() override { return path_; }
    // An executable on a Linux desktop is the application: the session's autostart can run it.
    bool isApplication() override { return true; }
    std::optional<base::Value> infoDictionaryValue(const std::string& key) override {
        if (key == "CFBundleShortVersionString" || key == "CFBundleVersion") return base::Value(std::string(base::kKestruneVersion));
        if (key == "CFBundleName") return base::Value(std::string("Kestrune"));
        return std::nullopt;
    }

private:
    std::string path_;
};

}  // namespace

DesktopSystem::DesktopSystem(XdgFolders folders, std::string executable)
    : folders_(std::move(folders)),
      kit_(std::make_unique<Kit>()),
      windowServer_(std::make_unique<NoWindowServer>()),
      accessibility_(std::make_unique<NoAccessibility>()),
      workspace_(std::make_unique<DesktopWorkspace>()),
      screenCapture_(std::make_unique<NoScreenCapture>()),
      hotKeys_(std::make_unique<NoHotKeys>()),
      loginItems_(std::make_unique<AutostartLoginItems>(folders_.autostart, executable)),
      defaults_(std::make_unique<FileDefaults>(folders_.config)),
      bundle_(std::make_unique<ExecutableBundle>(executable)),
      images_(std::make_unique<ui::SymbolImages>()) {}

DesktopSystem::~DesktopSystem() = default;

platform::pid_t DesktopSystem::processIdentifier() { return ::getpid(); }

std::string DesktopSystem::cachesDirectory() { return std::filesystem::path(folders_.cache).parent_path().string(); }

std::optional<std::string> DesktopSystem::environment(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace desktop
