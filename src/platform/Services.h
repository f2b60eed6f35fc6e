// The smaller system services: user defaults, the main bundle, login items, hot keys, symbol
// images, the software-update service.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Expected.h"
#include "base/Image.h"
#include "base/Value.h"

namespace platform {

// The standard user defaults domain of the process.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    virtual std::optional<base::Value> object(const std::string& key) = 0;
    virtual void set(const std::string& key, base::Value value) = 0;
    virtual void remove(const std::string& key) = 0;
    // Writes what is not yet on disk; the reason when it cannot be written.
    virtual base::Expected<void> synchronize() = 0;
    // The stored file that could not be read, moved aside before anything was written over it:
    // where it is now and why it could not be read. Told once.
    struct SetAside {
        std::string path;
        std::string reason;
    };
    virtual std::optional<SetAside> takeSetAside() { return std::nullopt; }
    // As the defaults answer it: true for a true boolean, a non-zero number or "YES"/"true".
    bool boolForKey(const std::string& key);
};

// Whether `path` names an application bundle: its extension is "app".
bool hasApplicationExtension(const std::string& path);

class Bundle {
public:
    virtual ~Bundle() = default;
    virtual std::string bundlePath() = 0;
    virtual std::optional<base::Value> infoDictionaryValue(const std::string& key) = 0;
    // Whether the program runs as an installed application, which launch at login and updates
    // need: on the Mac, from an application bundle.
    virtual bool isApplication() { return hasApplicationExtension(bundlePath()); }
};

// Status values of the login-item service, as it numbers them.
enum class ServiceStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

class LoginItems {
public:
    virtual ~LoginItems() = default;
    virtual ServiceStatus mainAppStatus() = 0;
    // Success, or the service's error description.
    virtual base::Expected<void> registerMainApp() = 0;
    virtual base::Expected<void> unregisterMainApp() = 0;
};

// The classic event manager's hot keys.
using OSStatus = std::int32_t;
inline constexpr OSStatus noErr = 0;
inline constexpr std::uint32_t kEventClassKeyboard = 0x6B657962;  // 'keyb'
inline constexpr std::uint32_t kEventHotKeyPressed = 5;
inline constexpr std::uint32_t cmdKey = 0x100;
inline constexpr std::uint32_t optionKey = 0x800;
inline constexpr std::uint32_t controlKey = 0x1000;
inline constexpr std::uint32_t shiftKey = 0x200;

struct EventTypeSpec {
    std::uint32_t eventClass = 0, eventKind = 0;
};
struct EventHotKeyID {
    std::uint32_t signature = 0, id = 0;
};

class EventHandlerRef {
public:
    virtual ~EventHandlerRef() = default;
};
class EventHotKeyRef {
public:
    virtual ~EventHotKeyRef() = default;
};

// The handler gets the user data it was installed with; it runs on the main thread.
using EventHandlerProc = std::function<OSStatus(void* userData)>;

// A registration with this option is refused when the combination is already registered, and
// keeps later registrations of it out; without it, every registrant of a combination gets it.
constexpr std::uint32_t kEventHotKeyExclusive = 1u << 1;
constexpr OSStatus eventHotKeyExistsErr = -9878;

class HotKeys {
public:
    virtual ~HotKeys() = default;
    virtual OSStatus installApplicationEventHandler(EventTypeSpec type, EventHandlerProc handler,
                                                    void* userData, std::shared_ptr<EventHandlerRef>& out) = 0;
    virtual OSStatus removeEventHandler(const std::shared_ptr<EventHandlerRef>& handler) = 0;
    virtual OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                                         std::uint32_t options, std::shared_ptr<EventHotKeyRef>& out) = 0;
    virtual OSStatus unregisterEventHotKey(const std::shared_ptr<EventHotKeyRef>& hotKey) = 0;
    // The combination of `modifiers` (controlKey, optionKey, shiftKey, cmdKey) with the key
    // labelled `key` ("T"), as the system's own settings write a shortcut: "⌃⌥⌘T" on the Mac.
    virtual std::string shortcutName(std::uint32_t modifiers, const std::string& key) const {
        std::string name;
        if (modifiers & controlKey) name += "\u2303";
        if (modifiers & optionKey) name += "\u2325";
        if (modifiers & shiftKey) name += "\u21E7";
        if (modifiers & cmdKey) name += "\u2318";
        return name + key;
    }
};

// System symbol images by name, and images drawn in code.
class Images {
public:
    virtual ~Images() = default;
    // Nothing when the system has no symbol of that name.
    virtual std::optional<base::Image> systemSymbol(const std::string& name,
                                                    const std::string& accessibilityDescription) = 0;
    virtual base::Image withSymbolConfiguration(const base::Image& symbol, double pointSize,
                                                base::FontWeight weight) = 0;
};

// The software-update service: a standard updater controller over the feed that the main
// bundle's information dictionary names under kUpdateFeedKey.
inline constexpr const char* kUpdateFeedKey = "KSUpdateFeedURL";

class UpdaterController {
public:
    virtual ~UpdaterController() = default;
    // A user-initiated check: the service shows its own progress and result windows.
    virtual void checkForUpdates() = 0;
};

class Updater {
public:
    virtual ~Updater() = default;
    virtual std::shared_ptr<UpdaterController> makeStandardController(bool startingUpdater) = 0;
};

}  // namespace platform
