// A small stand-in for the platform, just enough for discovery: a window list, applications
// with accessibility trees whose answers take time (virtual time, through the clock), hang or
// report elements gone, a workspace with a process probe, symbol images and the status bar
// thickness. Everything else aborts if touched.
#pragma once
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/System.h"
#include "runtime/Runtime.h"

namespace fake {

using platform::pid_t;

struct App;

// One accessibility element: its attributes, and the application whose latency it answers with.
struct Element : platform::AXElementObject {
    App* app = nullptr;
    std::map<std::string, platform::AXAttributeValue> attributes;
    std::atomic<float> timeout{6};  // the system's default messaging timeout
    bool gone = false;
    std::atomic<int> reads{0};
};

struct App {
    platform::RunningApplication info;
    double latency = 0.005;  // seconds per answer
    bool hang = false;       // every answer runs into the timeout
    // Answers only when the timeout is at least this long (an application that is merely slow).
    std::optional<double> answersAfter;
    std::shared_ptr<Element> root = std::make_shared<Element>();
    std::atomic<int> extrasReads{0};
};

platform::AXValue point(double x, double y);
platform::AXValue size(double w, double h);

class System;

// Builds applications and their trees.
class AppBuilder {
public:
    AppBuilder(System& system, App& app) : system_(system), app_(app) {}
    App& app() { return app_; }
    // An item element in the extras bar (or `parent` when given); returns it.
    std::shared_ptr<Element> item(base::Rect frame, const std::string& description = "",
                                  const std::string& identifier = "", const std::string& title = "",
                                  std::shared_ptr<Element> parent = nullptr, const std::string& role = "AXMenuBarItem");
    std::shared_ptr<Element> group();
    // Any element under `parent`, listed in the parent's `list` attribute.
    std::shared_ptr<Element> child(const std::shared_ptr<Element>& parent, const std::string& role,
                                   std::optional<base::Rect> frame, const std::string& list = "AXChildren");
    std::shared_ptr<Element> extras();
    void noExtras() { app_.root->attributes.erase("AXExtrasMenuBar"); }

private:
    System& system_;
    App& app_;
};

class System final : public platform::System,
                     public platform::WindowServer,
                     public platform::Accessibility,
                     public platform::Workspace,
                     public platform::Images,
                     public platform::StatusBar {
public:
    explicit System(int osMajor = 26, pid_t ownPid = 4000);
    ~System() override;

    // ---- building the world (before the code under test runs) ----
    AppBuilder addApp(pid_t pid, const std::string& name, std::optional<std::string> bundleID,
                      platform::ActivationPolicy policy = platform::ActivationPolicy::accessory);
    App& app(pid_t pid);
    // A status item window (layer 25, alpha 1, on screen) in the window list.
    base::Dict& addWindow(std::uint32_t number, pid_t pid, base::Rect bounds, const std::string& name = "",
                          const std::string& ownerName = "");
    std::optional<std::vector<base::Dict>> windows = std::vector<base::Dict>{};
    std::optional<std::vector<base::Dict>> onScreenWindows;  // defaults to `windows`
    std::set<pid_t> deadProcesses;
    std::set<std::string> missingSymbols;
    std::map<std::string, std::string> appPaths;  // bundle identifier to path
    double statusBarThickness = 24;
    std::filesystem::path home;

    // ---- observations ----
    int maxInFlight() const { return maxInFlight_; }
    // Every question for an extras bar: which process, at what virtual time (seconds).
    std::vector<std::pair<pid_t, double>> extrasAsks() {
        std::lock_guard lock(mutex_);
        return extrasAsks_;
    }
    std::vector<std::string> logLines() const;

    // ---- platform::System ----
    platform::WindowServer& windowServer() override { return *this; }
    platform::Accessibility& accessibility() override { return *this; }
    platform::Workspace& workspace() override { return *this; }
    platform::ScreenCapture& screenCapture() override { std::abort(); }
    platform::Events& events() override { std::abort(); }
    platform::HotKeys& hotKeys() override { std::abort(); }
    platform::LoginItems& loginItems() override { std::abort(); }
    platform::UserDefaults& userDefaults() override { std::abort(); }
    platform::Bundle& mainBundle() override { std::abort(); }
    platform::Screens& screens() override { std::abort(); }
    platform::Application& application() override;
    platform::Images& images() override { return *this; }
    platform::Updater* updater() override { return nullptr; }
    int osMajorVersion() override { return osMajor_; }
    pid_t processIdentifier() override { return ownPid_; }
    std::string homeDirectory() override { return home.string(); }
    std::string cachesDirectory() override { return (home / "Library/Caches").string(); }
    std::optional<std::string> environment(const std::string&) override { return std::nullopt; }

    // ---- WindowServer ----
    std::optional<std::vector<base::Dict>> copyWindowInfo(platform::WindowListOption option) override;

    // ---- Accessibility ----
    platform::AXUIElement createApplication(pid_t pid) override;
    platform::AXError setMessagingTimeout(const platform::AXUIElement& element, float seconds) override;
    platform::AXError copyAttributeValue(const platform::AXUIElement& element, std::string_view attribute,
                                         platform::AXAttributeValue& value) override;
    platform::AXError getPid(const platform::AXUIElement& element, pid_t& pid) override;
    platform::AXError performAction(const platform::AXUIElement&, std::string_view) override { std::abort(); }
    bool isProcessTrusted() override { return true; }
    bool isProcessTrustedWithOptions(bool) override { return true; }

    // ---- Workspace ----
    std::vector<platform::RunningApplication> runningApplications() override;
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) override;
    base::Image iconForFile(const std::string& path) override;
    base::Expected<void> openURL(const std::string&) override { std::abort(); }
    void openApplication(const std::string&, bool, std::function<void(base::Expected<void>)>) override {
        std::abort();
    }
    std::shared_ptr<platform::WorkspaceObserver> addObserver(platform::WorkspaceNotification,
                                                             std::function<void(const platform::RunningApplication&)>) override {
        std::abort();
    }
    void removeObserver(const std::shared_ptr<platform::WorkspaceObserver>&) override { std::abort(); }
    int signalZero(pid_t pid) override { return deadProcesses.count(pid) ? ESRCH : 0; }

    // ---- Images ----
    std::optional<base::Image> systemSymbol(const std::string& name, const std::string& description) override;
    base::Image withSymbolConfiguration(const base::Image& symbol, double pointSize, base::FontWeight weight) override;

    // ---- StatusBar ----
    std::shared_ptr<platform::StatusItem> statusItem(double) override { std::abort(); }
    double thickness() override { return statusBarThickness; }

private:
    friend class AppBuilder;
    int osMajor_;
    pid_t ownPid_;
    std::vector<std::unique_ptr<App>> apps_;
    std::mutex mutex_;
    int inFlight_ = 0;
    std::vector<std::pair<pid_t, double>> extrasAsks_;
    std::atomic<int> maxInFlight_{0};
    std::unique_ptr<platform::Application> application_;
};

// The system's menu bar agent: windows among its children, hosts in the bar window (each
// owned by the process of its navigation-order child), the show-hidden button in its extras bar.
struct Agent {
    static constexpr pid_t kPID = 88;
    System& system;
    AppBuilder agent;
    explicit Agent(System& s);
    std::shared_ptr<Element> window(std::optional<base::Rect> frame);
    std::shared_ptr<Element> host(const std::shared_ptr<Element>& window, base::Rect frame, std::optional<pid_t> owner);
    std::shared_ptr<Element> button(std::optional<base::Rect> frame);
};

// A virtual-time machine with one process of Kestrune on a fake system; the test's thread
// runs the main loop. `offMain` runs work on the pool and waits for it in virtual time.
struct Machine {
    explicit Machine(int osMajor = 26);
    ~Machine();
    runtime::Runtime rt{runtime::Clock::Mode::simulated};
    std::shared_ptr<System> system;
    std::shared_ptr<platform::Process> process;
    std::optional<runtime::Context::Scope> scope;

    double now() const { return runtime::toSeconds(rt.clock.now().time_since_epoch()); }
    void advance(double seconds) { rt.loop.runFor(runtime::seconds(seconds)); }

    template <class F>
    auto offMain(F fn) -> decltype(fn()) {
        using R = decltype(fn());
        std::optional<R> result;
        std::atomic<bool> done{false};
        rt.pool.submit([&] {
            result.emplace(fn());
            rt.loop.post([&] { done = true; });
        });
        rt.loop.runUntil([&] { return done.load(); });
        return std::move(*result);
    }
};

}  // namespace fake
