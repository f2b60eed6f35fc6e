/*
 * Answers a guest's platform calls by passing them to the machine's window server, process table,
 * event router and services. The GuestSystem constructor builds one adapter per facility over a
 * single set of neighbours, which the GuestSystem owns. Where a call is answered later, the
 * adapter keeps the runtime context it was made in and enters it again for the handler, while the
 * machine's own delayed work runs in the system context, so that it does not hang on the asking
 * process. Taps, hot keys and their handlers are known to the guest by tokens that carry the
 * router's id.
 */
#include "vmac/GuestSystem.h"

#include <cerrno>
#include <cstdlib>

#include "vmac/Accessibility.h"
#include "vmac/AppIcons.h"
#include "vmac/appkit/AppKit.h"
#include "vmac/updater/SoftwareUpdate.h"

namespace vmac {

using namespace platform;

namespace {

// The base needs its namespace spelled out: inside vmac, plain WindowServer names the machine's
// own class, which is what m_.windows refers to.
class SimWindowServer : public platform::WindowServer {
public:
    explicit SimWindowServer(const AppKit::Neighbours& m) : m_(m) {}
    std::optional<std::vector<base::Dict>> copyWindowInfo(WindowListOption option) override {
        return m_.windows.windowList(option);
    }
    std::optional<std::vector<WindowInfo>> windowInfo(WindowListOption option) override {
        return m_.windows.sharedWindowList(option);
    }

private:
    // A reference into the owning GuestSystem's neighbours_, as in the other adapters here, so an
    // adapter must not outlive that object.
    const AppKit::Neighbours& m_;
};

// How long an application asked to quit takes to end.
constexpr double kQuitSeconds = 0.2;

class SimWorkspace : public Workspace {
public:
    SimWorkspace(const AppKit::Neighbours& m, pid_t pid) : m_(m), pid_(pid) {}
    // Observers last no longer than the workspace that registered them. Without this the process
    // table would go on calling handlers of a guest whose System is gone.
    ~SimWorkspace() override {
        for (auto id : observers_) m_.processes.removeWorkspaceObserver(id);
    }
    std::vector<RunningApplication> runningApplications() override {
        std::vector<RunningApplication> out;
        for (auto& p : m_.processes.processes()) {
            RunningApplication a;
            a.pid = p.pid;
            a.activationPolicy = p.policy;
            // An empty bundle id or name is left unset, so the guest sees a missing value and not
            // an empty string.
            if (!p.bundleId.empty()) a.bundleIdentifier = p.bundleId;
            if (!p.name.empty()) a.localizedName = p.name;
            a.bundlePath = p.bundlePath;
            out.push_back(a);
        }
        return out;
    }
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) override {
        for (auto& p : m_.processes.processes(false))
            if (p.bundleId == bundleIdentifier) return p.bundlePath;
        return std::nullopt;
    }
    base::Image iconForFile(const std::string& path) override {
        for (auto& p : m_.processes.processes(false))
            if (p.bundlePath == path) return appIconFor(p.bundleId, p.name);
        // A path that matches no process still gets an icon, made with the path standing in for
        // both the bundle id and the name.
        return appIconFor(path, path);
    }
    base::Expected<void> openURL(const std::string& url) override {
        opened_.push_back(url);
        m_.services.openedURL(pid_, url);
        return {};
    }
    void openApplication(const std::string& path, bool newInstance,
                         std::function<void(base::Expected<void>)> completion) override {
        // Kestrune's own bundle (a new instance is a new guest), or an application that ran
        // before: one that quit starts again, one that runs is already open.
        // The machine's parts, not this System's: the guest asking may have ended by then.
        auto& processes = m_.processes;
        auto& rt = m_.runtime;
        std::string bundlePath = m_.scenario.kestrune.bundlePath;
        // Taken before the next line makes the system context current; taken after it, the
        // completion would run as the machine's work and not as the caller's.
        auto ctx = runtime::Context::currentShared();
        runtime::Context::Scope scope(m_.systemContext);
        rt.loop.after(runtime::seconds(0.3), [&processes, &rt, bundlePath, path, newInstance, completion, ctx] {
            base::Expected<void> opened;
            // Asked when the timer fires, not when the call is made. An application told to quit
            // at the same moment ends after 0.2 seconds, so at 0.3 it is found not running and is
            // started again.
            auto running = [&processes, &path] {
                for (auto& p : processes.processes())
                    if (p.bundlePath == path) return true;
                return false;
            };
            if (path == bundlePath) {
                // With a guest already current and no new instance asked for, nothing is launched
                // and the completion still reports success.
                if (newInstance || !processes.currentGuest()) processes.launchGuest();
            } else if (!running() && !processes.relaunchApp(path)) {
                opened = base::Expected<void>::failure("The application cannot be found.");
            }
            // The completion runs on the workspace's own thread, as the real one does.
            runtime::Context::Scope back(ctx);
            rt.pool.submit([completion, opened] { completion(opened); });
        });
    }
    std::shared_ptr<WorkspaceObserver> addObserver(WorkspaceNotification name,
                                                   std::function<void(const RunningApplication&)> handler) override {
        auto ctx = runtime::Context::currentShared();
        auto id = m_.processes.addWorkspaceObserver([name, handler, ctx](WorkspaceNotification n, const RunningApplication& app) {
            // The process table calls the observer for other notification names too, so the name
            // is checked here. A process that has been terminated must not run code again, hence
            // the check before its context is entered.
            if (n != name || (ctx && ctx->isTerminated())) return;
            // Delivered on the posting thread, in the observer's process.
            runtime::Context::Scope scope(ctx);
            handler(app);
        });
        // Kept for the destructor: the token holds no more than the id, and dropping it does not
        // end the observation.
        observers_.push_back(id);
        struct Token : WorkspaceObserver {
            std::uint64_t id;
        };
        auto t = std::make_shared<Token>();
        t->id = id;
        return t;
    }
    void removeObserver(const std::shared_ptr<WorkspaceObserver>& observer) override {
        struct Token : WorkspaceObserver {
            std::uint64_t id;
        };
        if (auto t = std::dynamic_pointer_cast<Token>(observer)) m_.processes.removeWorkspaceObserver(t->id);
    }
    // Applications of the scenario quit a moment later; the system's processes, Finder and
    // guests are not asked this way.
    bool terminate(pid_t pid) override {
        // The rfind with position 0 is a prefix test: "/System/Applications/A.app" is refused,
        // "/Applications/A.app" goes on. Unknown and already ended processes are refused as well.
        auto p = m_.processes.process(pid);
        if (!p || !p->running || p->isGuest || p->setup.systemProcess || p->bundlePath.empty() ||
            p->bundlePath.rfind("/System/", 0) == 0)
            return false;
        auto& processes = m_.processes;
        runtime::Context::Scope scope(m_.systemContext);
        m_.runtime.loop.after(runtime::seconds(kQuitSeconds), [&processes, pid] { processes.terminate(pid); });
        // True means that the request was accepted, not that the process has ended: signalZero
        // goes on answering 0 until the timer has fired.
        return true;
    }
    // Follows kill with signal 0, but returns the error number itself. A pid that never existed
    // and one that has ended both give ESRCH.
    int signalZero(pid_t pid) override {
        auto p = m_.processes.process(pid);
        return p && p->running ? 0 : ESRCH;
    }

private:
    const AppKit::Neighbours& m_;
    pid_t pid_;
    std::vector<std::uint64_t> observers_;
    std::vector<std::string> opened_;
};

// Both capture calls fail whatever the permission says, and they call the handler before they
// return, so a caller must be ready for its handler to run inside the call.
// GuestSystem::setScreenCapture puts another implementation in this one's place.
class SimScreenCapture : public ScreenCapture {
public:
    SimScreenCapture(const AppKit::Neighbours& m) : m_(m) {}
    void shareableContent(bool, bool, ContentHandler done) override {
        done(std::nullopt, {"The user declined TCCs for application, window, display capture"});
    }
    void captureImage(const ContentFilter&, const StreamConfiguration&, ImageHandler done) override {
        done(std::nullopt, {"capture is not available"});
    }
    // Must agree with the displayID that SimScreens gives its one screen, or a guest could not
    // match the two.
    std::uint32_t mainDisplayID() override { return 1; }
    bool preflightAccess() override { return m_.services.screenRecordingGranted(); }
    bool requestAccess() override {
        bool granted = m_.services.screenRecordingGranted();
        // Counts the requests made while access is not granted; asking does not change the
        // permission.
        if (!granted) ++requests;
        return granted;
    }
    int requests = 0;

private:
    const AppKit::Neighbours& m_;
};

class SimEvents : public Events {
public:
    SimEvents(const AppKit::Neighbours& m, pid_t pid, GuestSystem& sys) : m_(m), pid_(pid), sys_(sys) {}
    void postAtHIDTap(const CGEvent& event) override { m_.events.userEvent(event); }
    std::optional<base::Point> currentPointerLocation() override { return m_.events.pointer(); }
    void warpCursor(base::Point to) override { m_.events.warpPointer(to); }
    struct TapToken : EventTap {
        std::uint64_t id = 0;
    };
    std::shared_ptr<EventTap> createTap(CGEventMask mask, EventTapCallback callback) override {
        TapRecord t;
        t.owner = pid_;
        // The router calls the callback later, from its own work, so the tap must carry the
        // context of the process that made it.
        t.context = runtime::Context::currentShared();
        t.mask = mask;
        t.callback = std::move(callback);
        auto id = m_.events.addTap(std::move(t));
        // The id 0 is the router's refusal. It becomes a null tap, which is how the guest learns
        // that it may not listen.
        if (!id) return nullptr;
        auto token = std::make_shared<TapToken>();
        token->id = id;
        return token;
    }
    void setTapEnabled(const std::shared_ptr<EventTap>& tap, bool enabled) override {
        if (auto t = std::dynamic_pointer_cast<TapToken>(tap)) m_.events.setTapEnabled(t->id, enabled);
    }
    void removeTap(const std::shared_ptr<EventTap>& tap) override {
        if (auto t = std::dynamic_pointer_cast<TapToken>(tap)) m_.events.removeTap(t->id);
    }
    std::shared_ptr<EventMonitor> addGlobalMonitor(std::uint64_t mask, GlobalMonitorHandler h) override {
        // The kit is looked up at each call because it does not exist yet when this adapter is
        // built: the GuestSystem constructor makes the AppKit last.
        return sys_.appKit().addGlobalMonitor(mask, std::move(h));
    }
    std::shared_ptr<EventMonitor> addLocalMonitor(std::uint64_t mask, LocalMonitorHandler h) override {
        return sys_.appKit().addLocalMonitor(mask, std::move(h));
    }
    void removeMonitor(const std::shared_ptr<EventMonitor>& monitor) override { sys_.appKit().removeMonitor(monitor); }
    // Turns the router's pointer, whose y grows downward from the top, into a location measured
    // from the bottom edge. On a scenario display 900 high, a pointer at y 500 is reported at 400.
    base::Point mouseLocation() override {
        auto p = m_.events.pointer();
        return {p.x, m_.scenario.display.height - p.y};
    }

private:
    const AppKit::Neighbours& m_;
    pid_t pid_;
    GuestSystem& sys_;
};

class SimHotKeys : public HotKeys {
public:
    SimHotKeys(const AppKit::Neighbours& m, pid_t pid) : m_(m), pid_(pid) {}
    struct HandlerToken : EventHandlerRef {
        std::uint64_t id = 0;
    };
    struct HotKeyToken : EventHotKeyRef {
        std::uint64_t id = 0;
    };
    OSStatus installApplicationEventHandler(EventTypeSpec type, EventHandlerProc handler, void* userData,
                                            std::shared_ptr<EventHandlerRef>& out) override {
        HotKeyHandler h;
        h.owner = pid_;
        h.context = runtime::Context::currentShared();
        h.type = type;
        h.proc = std::move(handler);
        // Passed on as a bare pointer that nothing here owns; the guest must keep what it points
        // to alive until the handler is removed.
        h.userData = userData;
        auto t = std::make_shared<HandlerToken>();
        t->id = m_.events.addHotKeyHandler(std::move(h));
        out = t;
        return noErr;
    }
    OSStatus removeEventHandler(const std::shared_ptr<EventHandlerRef>& handler) override {
        auto t = std::dynamic_pointer_cast<HandlerToken>(handler);
        // A null token, or one of another kind, gives an error and leaves the router as it was.
        if (!t) return -50;
        m_.events.removeHotKeyHandler(t->id);
        return noErr;
    }
    OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id, std::uint32_t options,
                                 std::shared_ptr<EventHotKeyRef>& out) override {
        // Shared combinations are the rule (an instance that relaunches registers its shortcut while
        // the old one still holds it); only an exclusive registration keeps others out.
        bool exclusive = options & platform::kEventHotKeyExclusive;
        // One exclusive side is enough for a conflict. Two shared registrations of the same key
        // and modifiers both succeed; an exclusive one after a shared one fails, and so does a
        // shared one after an exclusive one. The owner is not compared, so a process can also
        // collide with itself. On failure the out parameter is left untouched.
        for (auto& k : m_.events.hotKeys())
            if (k.keyCode == keyCode && k.modifiers == modifiers && (exclusive || (k.options & platform::kEventHotKeyExclusive)))
                return platform::eventHotKeyExistsErr;
        HotKey k;
        k.owner = pid_;
        k.keyCode = keyCode;
        k.modifiers = modifiers;
        k.options = options;
        k.hotKeyID = id;
        auto t = std::make_shared<HotKeyToken>();
        t->id = m_.events.addHotKey(k);
        out = t;
        return noErr;
    }
    OSStatus unregisterEventHotKey(const std::shared_ptr<EventHotKeyRef>& hotKey) override {
        auto t = std::dynamic_pointer_cast<HotKeyToken>(hotKey);
        if (!t) return -50;
        m_.events.removeHotKey(t->id);
        return noErr;
    }

private:
    const AppKit::Neighbours& m_;
    pid_t pid_;
};

class SimLoginItems : public LoginItems {
public:
    explicit SimLoginItems(const AppKit::Neighbours& m) : m_(m) {}
    ServiceStatus mainAppStatus() override { return m_.services.loginItemStatus(); }
    base::Expected<void> registerMainApp() override { return m_.services.registerLoginItem(); }
    base::Expected<void> unregisterMainApp() override { return m_.services.unregisterLoginItem(); }

private:
    const AppKit::Neighbours& m_;
};

// One class serves both the guest's own preferences and the global ones; the domain handed to the
// constructor is all that tells them apart.
class SimDefaults : public UserDefaults {
public:
    SimDefaults(const AppKit::Neighbours& m, std::string domain) : m_(m), domain_(std::move(domain)) {}
    std::optional<base::Value> object(const std::string& key) override { return m_.services.defaults().get(domain_, key); }
    void set(const std::string& key, base::Value value) override { m_.services.defaults().set(domain_, key, std::move(value)); }
    void remove(const std::string& key) override { m_.services.defaults().remove(domain_, key); }
    // Every change is written at once; this tells whether the last one reached the disk.
    base::Expected<void> synchronize() override { return m_.services.defaults().synchronize(domain_); }
    std::optional<SetAside> takeSetAside() override {
        auto aside = m_.services.defaults().takeSetAside(domain_);
        if (!aside) return std::nullopt;
        return SetAside{aside->path, aside->reason};
    }

private:
    const AppKit::Neighbours& m_;
    std::string domain_;
};

class SimBundle : public Bundle {
public:
    explicit SimBundle(const AppKit::Neighbours& m) : m_(m) {}
    std::string bundlePath() override { return m_.scenario.kestrune.bundlePath; }
    std::optional<base::Value> infoDictionaryValue(const std::string& key) override {
        const auto& k = m_.scenario.kestrune;
        if (key == "CFBundleIdentifier") return base::Value(k.bundleId);
        if (key == "CFBundleName") return base::Value(k.name);
        // A version that the scenario leaves out falls through to the end and gives no value, just
        // as an unknown key does, so a bundle without a version can be played.
        if (key == "CFBundleShortVersionString" && k.shortVersion) return base::Value(*k.shortVersion);
        if (key == "CFBundleVersion" && k.bundleVersion) return base::Value(*k.bundleVersion);
        if (key == kUpdateFeedKey && k.updateFeed) return base::Value(*k.updateFeed);
        return std::nullopt;
    }

private:
    const AppKit::Neighbours& m_;
};

class SimScreens : public Screens {
public:
    explicit SimScreens(const AppKit::Neighbours& m) : m_(m) {}
    std::vector<Screen> screens() override { return {screen()}; }
    std::optional<Screen> mainScreen() override { return screen(); }
    // The observer hears in its own process, on the main loop, after the menu bar was laid out
    // on the new main display.
    std::shared_ptr<void> observeChanges(std::function<void()> handler) override {
        auto& rt = m_.runtime;
        auto ctx = runtime::Context::currentShared();
        auto id = m_.windows.addDisplayObserver([&rt, ctx, handler] {
            runtime::Context::Scope scope(ctx);
            // Posted and not called at once, so the handler runs on a later turn of the loop. The
            // scope around the post ties that work to the observer's process.
            rt.loop.post(handler);
        });
        // This token owns its registration: releasing the last reference to it ends the
        // observation. Copying is forbidden because a second destructor would remove the same id
        // again. It refers to the window server, which must therefore outlive it.
        struct Token {
            Token(WindowServer& w, std::uint64_t i) : windows(w), id(i) {}
            Token(const Token&) = delete;
            ~Token() { windows.removeDisplayObserver(id); }
            WindowServer& windows;
            std::uint64_t id;
        };
        return std::make_shared<Token>(m_.windows, id);
    }

private:
    // Coordinates start at the bottom left, so the menu bar is cut off the top by shortening the
    // visible frame. On a display of 1500 by 1000 with a bar of 40, the visible frame is 960 high.
    // A notch from x 650 to 850 leaves two areas at y 960, each 650 wide, from 0 and from 850.
    // Without a notch, the insets and both areas keep their defaults.
    Screen screen() {
        const DisplaySpec d = m_.windows.display();
        Screen s;
        s.displayID = 1;
        s.frame = base::Rect(0, 0, d.width, d.height);
        s.visibleFrame = base::Rect(0, 0, d.width, d.height - d.menuBarHeight);
        s.backingScaleFactor = d.scale;
        if (auto n = m_.windows.notchRect()) {
            s.safeAreaInsets.top = d.menuBarHeight;
            double top = d.height - d.menuBarHeight;
            s.auxiliaryTopLeftArea = base::Rect(0, top, n->minX(), d.menuBarHeight);
            s.auxiliaryTopRightArea = base::Rect(n->maxX(), top, d.width - n->maxX(), d.menuBarHeight);
        }
        return s;
    }
    const AppKit::Neighbours& m_;
};

// Symbol images that carry their name and size; the display draws them.
class SimImages : public Images {
public:
    // An empty name is the one that gives no image; other names are not checked against a list of
    // symbols, so a misspelt one gives an image too.
    std::optional<base::Image> systemSymbol(const std::string& name, const std::string& description) override {
        if (name.empty()) return std::nullopt;
        base::Image img;
        img.kind = base::ImageKind::symbol;
        img.symbol = base::SymbolInfo{name, 13, base::FontWeight::regular};
        img.size = {16, 16};
        img.isTemplate = true;
        img.accessibilityDescription = description;
        return img;
    }
    base::Image withSymbolConfiguration(const base::Image& symbol, double pointSize, base::FontWeight weight) override {
        base::Image img = symbol;
        if (img.symbol) {
            img.symbol->pointSize = pointSize;
            img.symbol->weight = weight;
        }
        // Applies to an image without a symbol as well. The width is 1.2 times the point size: 20
        // points give 24 by 20.
        img.size = {pointSize * 1.2, pointSize};
        return img;
    }
};

}  // namespace

// The adapters refer to the neighbours_ member and not to the parameter, which has been moved
// from. That member is declared first in the class, so it is there before the adapters are built
// and is destroyed after them.
GuestSystem::GuestSystem(Neighbours neighbours, pid_t pid) : neighbours_(std::move(neighbours)), pid_(pid) {
    const AppKit::Neighbours& n = neighbours_.kit;
    windowServer_ = std::make_unique<SimWindowServer>(n);
    accessibility_ = std::make_unique<SimAccessibility>(
        SimAccessibility::Neighbours{n.scenario, n.runtime, n.systemContext, neighbours_.secondsSinceBoot, n.processes, n.windows, n.services},
        pid);
    workspace_ = std::make_unique<SimWorkspace>(n, pid);
    screenCapture_ = std::make_unique<SimScreenCapture>(n);
    events_ = std::make_unique<SimEvents>(n, pid, *this);
    hotKeys_ = std::make_unique<SimHotKeys>(n, pid);
    loginItems_ = std::make_unique<SimLoginItems>(n);
    defaults_ = std::make_unique<SimDefaults>(n, n.scenario.kestrune.bundleId);
    globalDefaults_ = std::make_unique<SimDefaults>(n, kGlobalDomain);
    bundle_ = std::make_unique<SimBundle>(n);
    screens_ = std::make_unique<SimScreens>(n);
    images_ = std::make_unique<SimImages>();
    // The machine's update service answers; what stays here is whose bundle it reads and
    // where its alert shows: in this process's application, modally.
    updater_ = std::make_unique<SoftwareUpdater>([this] {
        neighbours_.kit.services.checkForUpdates(*bundle_, [this](const Alert& alert) { application().runModal(alert); });
    });
    appKit_ = std::make_unique<AppKit>(n, pid);
}

// Defined here because the header only declares SimAccessibility, and destroying the unique_ptr
// needs the whole type. The accessibility getter below is here for a like reason: the conversion
// to its base needs it too.
GuestSystem::~GuestSystem() = default;

Accessibility& GuestSystem::accessibility() { return *accessibility_; }
Application& GuestSystem::application() { return appKit_->application(); }
int GuestSystem::osMajorVersion() { return neighbours_.kit.scenario.osMajor; }
std::string GuestSystem::homeDirectory() { return neighbours_.home; }
std::string GuestSystem::cachesDirectory() { return neighbours_.home + "/Library/Caches"; }

std::optional<std::string> GuestSystem::environment(const std::string& name) {
    auto it = envOverrides_.find(name);
    // An override without a value hides the variable: the guest sees it as unset even when the
    // host has it. An override with an empty string counts as set.
    if (it != envOverrides_.end()) return it->second;
    if (const char* v = std::getenv(name.c_str())) return std::string(v);
    return std::nullopt;
}

// A later call for the same name replaces the earlier one. Passing nullopt stores an override that
// hides the variable; it does not bring the host's value back.
void GuestSystem::setEnvironmentOverride(const std::string& name, std::optional<std::string> value) {
    envOverrides_[name] = std::move(value);
}

}  // namespace vmac
