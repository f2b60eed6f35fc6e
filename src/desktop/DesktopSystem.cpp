/*
 * Puts together the platform services for a Linux desktop and hands them out through one object
 * that owns them all. Services with nothing behind them here are small classes with fixed answers,
 * so callers need no special case for this platform. The others pass their calls on: addresses to
 * xdg-open, defaults to a file store, hot keys to GlobalKeys, whose presses come back through a
 * handler shared by all grabs. The log function can be set after construction, because the hot
 * keys refer to the member and do not copy it.
 */
#include "desktop/DesktopSystem.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/Version.h"
#include "desktop/Autostart.h"
#include "desktop/GlobalKeys.h"
#include "sdl/KeyMap.h"
#include "ui/SymbolImages.h"

// POSIX leaves this declaration to the program. The opener is started with it, so it inherits the
// session's variables, such as DISPLAY.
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
        // An error, not success with an empty value: the caller's output stays untouched and must
        // not be read.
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
    void shareableContent(bool, bool, platform::ContentHandler done) override {
        // The handler runs before this call returns, so a caller must be ready for its answer at
        // once and must not hold a lock that the handler takes.
        done(std::nullopt, {"no screen capture on the desktop"});
    }
    void captureImage(const platform::ContentFilter&, const platform::StreamConfiguration&,
                      platform::ImageHandler done) override {
        done(std::nullopt, {"no screen capture on the desktop"});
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
        // xdg-open would take a leading dash as an option and not as an address.
        if (url.empty() || url.front() == '-') return Opened::failure("not an address: " + url);
        const char* argv[] = {"xdg-open", url.c_str(), nullptr};
        pid_t pid = 0;
        // posix_spawnp returns the error number itself and does not report through errno, hence
        // the strerror of `e`.
        if (int e = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ); e != 0)
            return Opened::failure(std::string("xdg-open: ") + std::strerror(e));
        // The call blocks until xdg-open has ended: its exit code is the only sign of whether the
        // address was opened, and waiting also keeps the child from staying behind as a zombie.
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
        // The observer is a token to hold and give back; the callback is dropped and never runs.
        return std::make_shared<platform::WorkspaceObserver>();
    }
    void removeObserver(const std::shared_ptr<platform::WorkspaceObserver>&) override {}
    // Signal 0 delivers nothing and only checks the process: 0 when it can be signalled, ESRCH
    // when there is none, EPERM when it exists but belongs to someone else.
    int signalZero(platform::pid_t pid) override { return ::kill(pid, 0) == 0 ? 0 : errno; }
};

// The X keysym of the letter key the Mac's key code names ("t" for kVK_ANSI_T), through the
// keyboard's table of the Mac's codes.
std::optional<std::uint32_t> letterKeysym(std::uint32_t macKeyCode) {
    // The Mac's codes do not follow the alphabet, so the table is searched by trying each letter.
    // The keysym of a small Latin letter equals its ASCII code: "t" is letter 19, and 'a' + 19 is
    // 0x74. Keys other than the 26 letters find nothing.
    for (int letter = 0; letter < 26; ++letter) {
        auto key = sdl::macKey(SDL_Scancode(SDL_SCANCODE_A + letter), SDL_Keycode(SDLK_a + letter), false);
        if (key && key->keyCode == macKeyCode) return std::uint32_t('a' + letter);
    }
    return std::nullopt;
}

// Global hot keys where the X server lets a client grab one (GlobalKeys): the Mac's key code and
// modifiers as an X key and modifiers (Command is Super, Option is Alt). A combination that
// cannot be had answers eventHotKeyExistsErr, with a log line that says why and what to do.
class DesktopHotKeys : public platform::HotKeys {
public:
    explicit DesktopHotKeys(const std::function<void(const std::string&)>& log) : log_(log) {}
    // There is one handler at a time: installing another replaces it, also for the shortcuts
    // already grabbed, since they all look at the same shared function. The returned reference
    // carries no data.
    platform::OSStatus installApplicationEventHandler(platform::EventTypeSpec, platform::EventHandlerProc handler,
                                                      void* userData,
                                                      std::shared_ptr<platform::EventHandlerRef>& out) override {
        *handler_ = [handler, userData] {
            if (handler) handler(userData);
        };
        out = std::make_shared<platform::EventHandlerRef>();
        return platform::noErr;
    }
    platform::OSStatus removeEventHandler(const std::shared_ptr<platform::EventHandlerRef>&) override {
        *handler_ = nullptr;
        return platform::noErr;
    }
    platform::OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, platform::EventHotKeyID,
                                           std::uint32_t, std::shared_ptr<platform::EventHotKeyRef>& out) override {
        // Dropping the caller's old reference first lets its grab end before the new one is tried.
        // Otherwise registering the same combination again would collide with our own earlier
        // grab, which sits on another connection.
        out.reset();
        std::uint16_t xModifiers = 0;
        if (modifiers & platform::cmdKey) xModifiers |= GlobalKeys::kSuper;
        if (modifiers & platform::optionKey) xModifiers |= GlobalKeys::kAlt;
        if (modifiers & platform::controlKey) xModifiers |= GlobalKeys::kControl;
        auto keysym = letterKeysym(keyCode);
        if (!keysym) return platform::eventHotKeyExistsErr;
        // The press reaches the handler installed at that time, on the main loop.
        auto grabbed = GlobalKeys::grab(*keysym, xModifiers, [handler = handler_] {
            // The handler may have been removed between the press and its turn on the main loop;
            // the function is then empty and the press is dropped.
            if (*handler) (*handler)();
        });
        if (!grabbed) {
            if (log_) log_("global shortcut " + shortcutName(modifiers, std::string(1, char(std::toupper(int(*keysym))))) + ": " + grabbed.error() +
                           "; bind \u201Ckestrune desktop --toggle\u201D to a key in the desktop's settings instead");
            return platform::eventHotKeyExistsErr;
        }
        // From here the caller's reference is the sole owner of the grab. Letting it go without
        // storing it would free the shortcut at once.
        auto ref = std::make_shared<Grab>();
        ref->keys = std::move(*grabbed);
        out = ref;
        return platform::noErr;
    }
    platform::OSStatus unregisterEventHotKey(const std::shared_ptr<platform::EventHotKeyRef>&) override {
        return platform::noErr;  // the grab ends with its reference
    }
    // "Ctrl+Alt+Super+T", as the desktops' keyboard settings write a shortcut.
    std::string shortcutName(std::uint32_t modifiers, const std::string& key) const override {
        std::string name;
        if (modifiers & platform::controlKey) name += "Ctrl+";
        if (modifiers & platform::optionKey) name += "Alt+";
        if (modifiers & platform::shiftKey) name += "Shift+";
        if (modifiers & platform::cmdKey) name += "Super+";
        return name + key;
    }

private:
    // Hides the grab behind the platform's opaque reference type. When the last copy of the
    // reference goes, the GlobalKeys destructor stops its thread and closes its connection, which
    // releases the key.
    struct Grab : platform::EventHotKeyRef {
        std::unique_ptr<GlobalKeys> keys;
    };
    // Bound to the system's own member, which is still empty at construction. A function set later
    // is seen here, and the member must outlive this object.
    const std::function<void(const std::string&)>& log_;
    // Held by shared pointer because each grab's callback keeps a copy of the pointer: a press
    // still queued when this object is gone finds a valid function, and a change of handler
    // reaches every grab.
    std::shared_ptr<std::function<void()>> handler_ = std::make_shared<std::function<void()>>();
};

// Ties the platform's domainless calls to the one domain of this program, so that reads, writes
// and the final synchronize all meet in the same store.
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
        // Both version keys give the same text, as there is no separate build number; other keys
        // read as absent.
        if (key == "CFBundleShortVersionString" || key == "CFBundleVersion") return base::Value(std::string(base::kKestruneVersion));
        if (key == "CFBundleName") return base::Value(std::string("Kestrune"));
        return std::nullopt;
    }

private:
    std::string path_;
};

}  // namespace

// Members are built in the order of their declaration, not of this list. `folders_` has to come
// first, since the login item and the defaults read it after `folders` was moved from, and `log_`
// must stand before `hotKeys_`, which keeps a reference to it. `executable` is copied because two
// members need it.
DesktopSystem::DesktopSystem(XdgFolders folders, std::string executable)
    : folders_(std::move(folders)),
      kit_(std::make_unique<Kit>()),
      windowServer_(std::make_unique<NoWindowServer>()),
      accessibility_(std::make_unique<NoAccessibility>()),
      workspace_(std::make_unique<DesktopWorkspace>()),
      screenCapture_(std::make_unique<NoScreenCapture>()),
      hotKeys_(std::make_unique<DesktopHotKeys>(log_)),
      loginItems_(std::make_unique<AutostartLoginItems>(folders_.autostart, executable)),
      defaults_(std::make_unique<FileDefaults>(folders_.config)),
      bundle_(std::make_unique<ExecutableBundle>(executable)),
      images_(std::make_unique<ui::SymbolImages>()) {}

DesktopSystem::~DesktopSystem() = default;

platform::pid_t DesktopSystem::processIdentifier() { return ::getpid(); }

// The folder that holds the program's own cache folder: from /home/me/.cache/kestrune it gives
// /home/me/.cache.
std::string DesktopSystem::cachesDirectory() { return std::filesystem::path(folders_.cache).parent_path().string(); }

std::optional<std::string> DesktopSystem::environment(const std::string& name) {
    // A variable that is set but empty gives an empty string, distinct from one that is not set.
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace desktop
