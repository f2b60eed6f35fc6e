// A stand-in for the screen capture service and the one screen the capturer reads, inside a
// process of a virtual-time runtime. Everything the capturer does not use aborts.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/System.h"
#include "runtime/Runtime.h"
#include "runtime/Task.h"

namespace capturetest {

// Expands to a whole function body, so it can stand right after `override`. Because std::abort
// does not return, overrides that give back a value or a reference need no return statement. It is
// undefined again below the classes, so including files do not inherit it.
#define KESTRUNE_NOT_USED { std::abort(); }

// Answers from fixed pictures: each window's own image, and for the display a strip of menu
// bar grey with a white square in the middle of each glyph rectangle.
class FakeCapture : public platform::ScreenCapture {
public:
    // A refused content request answers with no content and an error text, while a refused capture
    // answers with no image and an empty error.
    bool fails = false;  // no permission: every call fails
    std::vector<platform::SCWindow> windows;
    // The id and size have to agree with mainDisplayID() and with the screen in FakeScreens, which
    // describe the same display.
    std::vector<platform::SCDisplay> displays{{1, 1512, 982}};
    std::map<std::uint32_t, base::Bitmap> windowImages;  // a window without one fails
    std::vector<base::Rect> glyphs;                       // in display points
    std::uint8_t barGrey = 38;
    runtime::Duration latency{0};  // each capture takes this long, in the caller's clock

    // Answers at once, or after `latency` on the caller's clock (images only).
    void shareableContent(bool, bool, platform::ContentHandler done) override {
        std::lock_guard lock(mutex);
        // Counted before the permission check, so refused requests show up in the totals too.
        ++contentRequests;
        if (fails) return done(std::nullopt, {"not permitted"});
        done(platform::ShareableContent{windows, displays}, {});
    }

    void captureImage(const platform::ContentFilter& filter, const platform::StreamConfiguration& config,
                      platform::ImageHandler done) override {
        if (latency.count() > 0) {
            // The filter and configuration are captured by copy because the references may be gone
            // when the delay ends. The picture is made at that later moment, so it shows the
            // images, glyphs and `fails` as they are then, and the capture is counted only then.
            runtime::mainLoop().after(latency, [this, filter, config, done] { done(imageNow(filter, config), {}); });
            return;
        }
        done(imageNow(filter, config), {});
    }

    std::uint32_t mainDisplayID() override { return 1; }
    bool preflightAccess() override { return !fails; }
    bool requestAccess() override KESTRUNE_NOT_USED

    int requests() {
        // Content lists and image captures together. A delayed capture joins the sum when its
        // latency has passed.
        std::lock_guard lock(mutex);
        return contentRequests + static_cast<int>(configs.size());
    }
    int contentLists() {
        std::lock_guard lock(mutex);
        return contentRequests;
    }
    std::vector<platform::StreamConfiguration> configurations() {
        std::lock_guard lock(mutex);
        return configs;
    }

private:
    std::optional<base::Bitmap> imageNow(const platform::ContentFilter& filter, const platform::StreamConfiguration& config) {
        std::lock_guard lock(mutex);
        // Recorded ahead of every early return, so a capture that yields no image still counts as
        // a request.
        configs.push_back(config);
        if (fails) return std::nullopt;
        // A window's picture is returned as stored, whatever size the configuration asks for. Only
        // the display strip is drawn to the configured size.
        if (filter.kind == platform::ContentFilter::Kind::desktopIndependentWindow) {
            auto it = windowImages.find(filter.windowID);
            if (it == windowImages.end()) return std::nullopt;
            return it->second;
        }
        return strip(config);
    }
    // Called with the mutex already held by imageNow, so it must not lock it again. The
    // configuration must carry a sourceRect with a non-zero width and height, as both are divisors
    // below.
    base::Bitmap strip(const platform::StreamConfiguration& config) {
        base::Bitmap b = base::Bitmap::rgba(config.width, config.height);
        // Four bytes to a pixel: the same grey in red, green and blue, then full alpha.
        for (std::size_t i = 0; i < b.data.size(); i += 4)
            b.data[i] = b.data[i + 1] = b.data[i + 2] = barGrey, b.data[i + 3] = 255;
        // Pixels per point: a strip 3024 pixels wide over a source 1512 points wide gives 2.
        double sx = config.width / config.sourceRect->width();
        double sy = config.height / config.sourceRect->height();
        for (const auto& g : glyphs) {
            // A quarter is taken off each side, leaving the middle half. At scale 2, a glyph at x
            // 100 and 20 points wide covers pixels 200 to 240, and its white part runs from 210 to
            // 230.
            auto r = base::Rect(g.x() * sx, g.y() * sy, g.width() * sx, g.height() * sy).insetBy(
                g.width() * sx / 4, g.height() * sy / 4);
            // The end bounds are exclusive, and the checks against the bitmap's size cut off
            // glyphs that reach past its right or bottom edge.
            for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()) && y < b.height; ++y)
                for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()) && x < b.width; ++x)
                    std::fill_n(b.row(y) + 4 * x, 4, std::uint8_t{255});
        }
        return b;
    }
    // Held wherever the request count or the recorded configurations are read or changed.
    std::mutex mutex;
    int contentRequests = 0;
    std::vector<platform::StreamConfiguration> configs;
};

class FakeScreens : public platform::Screens {
public:
    platform::Screen screen;
    // When false, the list of screens is empty and there is no main screen, as with no display
    // connected.
    bool attached = true;
    FakeScreens() {
        screen.displayID = 1;
        screen.frame = {0, 0, 1512, 982};
        // A top inset above zero is how macOS reports a display with a notch.
        screen.safeAreaInsets.top = 32;
        screen.backingScaleFactor = 2;
    }
    std::vector<platform::Screen> screens() override {
        if (!attached) return {};
        return {screen};
    }
    std::optional<platform::Screen> mainScreen() override {
        if (!attached) return std::nullopt;
        return screen;
    }
};

class FakeStatusBar : public platform::StatusBar {
public:
    std::shared_ptr<platform::StatusItem> statusItem(double) override KESTRUNE_NOT_USED
    double thickness() override { return 24; }
};

// Only the status bar can be reached; its thickness is the one value the capturer may ask for
// here.
class FakeApplication : public platform::Application {
public:
    FakeStatusBar bar;
    platform::StatusBar& statusBar() override { return bar; }
    void setDelegate(platform::ApplicationDelegate*) override KESTRUNE_NOT_USED
    void run() override KESTRUNE_NOT_USED
    platform::pid_t processIdentifier() override KESTRUNE_NOT_USED
    void setActivationPolicy(platform::ActivationPolicy) override KESTRUNE_NOT_USED
    platform::ActivationPolicy activationPolicy() override KESTRUNE_NOT_USED
    void activate(bool) override KESTRUNE_NOT_USED
    void deactivate() override KESTRUNE_NOT_USED
    void setMainMenu(std::shared_ptr<platform::Menu>) override KESTRUNE_NOT_USED
    std::shared_ptr<platform::Menu> mainMenu() override KESTRUNE_NOT_USED
    std::vector<std::shared_ptr<platform::Window>> windows() override KESTRUNE_NOT_USED
    std::shared_ptr<platform::Window> makeWindow(base::Rect, std::uint64_t, bool) override KESTRUNE_NOT_USED
    std::optional<platform::NSEvent> currentEvent() override KESTRUNE_NOT_USED
    int runModal(const platform::Alert&) override KESTRUNE_NOT_USED
    void orderFrontStandardAboutPanel(const platform::AboutPanelOptions&) override KESTRUNE_NOT_USED
    base::Image applicationIconImage() override KESTRUNE_NOT_USED
    void terminate() override KESTRUNE_NOT_USED
};

class FakeSystem : public platform::System {
public:
    // The fakes are held by value and handed out by reference, so a test can change them through
    // `system` while the process runs, and the next call sees it.
    FakeCapture capture;
    FakeScreens display;
    FakeApplication app;
    std::string caches;

    platform::ScreenCapture& screenCapture() override { return capture; }
    platform::Screens& screens() override { return display; }
    platform::Application& application() override { return app; }
    std::string cachesDirectory() override { return caches; }

    platform::WindowServer& windowServer() override KESTRUNE_NOT_USED
    platform::Accessibility& accessibility() override KESTRUNE_NOT_USED
    platform::Workspace& workspace() override KESTRUNE_NOT_USED
    platform::Events& events() override KESTRUNE_NOT_USED
    platform::HotKeys& hotKeys() override KESTRUNE_NOT_USED
    platform::LoginItems& loginItems() override KESTRUNE_NOT_USED
    platform::UserDefaults& userDefaults() override KESTRUNE_NOT_USED
    platform::Bundle& mainBundle() override KESTRUNE_NOT_USED
    platform::Images& images() override KESTRUNE_NOT_USED
    platform::Updater* updater() override KESTRUNE_NOT_USED
    int osMajorVersion() override KESTRUNE_NOT_USED
    platform::pid_t processIdentifier() override KESTRUNE_NOT_USED
    std::string homeDirectory() override KESTRUNE_NOT_USED
    std::optional<std::string> environment(const std::string&) override KESTRUNE_NOT_USED
};

#undef KESTRUNE_NOT_USED

// A Kestrune process on the fake system, in virtual time, with a caches folder of its own.
struct CaptureProcess {
    // With no argument the process gets a fresh temporary folder and removes it at the end. A
    // folder passed in is left in place, so a later process can be started on what an earlier one
    // stored there.
    explicit CaptureProcess(std::string cachesFolder = "") {
        if (cachesFolder.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-capture-XXXXXX").string();
            // mkdtemp writes the generated name over the X's in the buffer it is given, hence the
            // writable local string.
            cachesFolder = ::mkdtemp(pattern.data());
            ownsFolder = true;
        }
        system->caches = cachesFolder;
    }
    ~CaptureProcess() {
        if (ownsFolder) std::filesystem::remove_all(system->caches);
    }

    // Runs the task to its end on the main loop and gives its result.
    template <class T>
    T run(runtime::Task<T> task) {
        std::optional<T> result;
        // The lambda captures nothing and takes the task and the result as parameters. Parameters
        // are kept in the coroutine's frame, whereas captures would die with the temporary lambda
        // at the end of this statement. The reference to `result` stays valid because this
        // function does not return before the coroutine is done.
        auto h = runtime::spawn([](runtime::Task<T> t, std::optional<T>& out) -> runtime::Task<> {
            out.emplace(co_await std::move(t));
        }(std::move(task), result));
        rt.loop.runUntil([&] { return h.isDone(); });
        return std::move(*result);
    }

    // Declaration order matters: the process needs the runtime and the system, and the scope needs
    // the process. Destruction runs in reverse, so the scope is left first and the runtime goes
    // last.
    runtime::Runtime rt{runtime::Clock::Mode::simulated};
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    std::shared_ptr<platform::Process> process = std::make_shared<platform::Process>(rt, "Kestrune", system);
    // Keeps the process current for the whole life of this struct, so test code beside it runs
    // inside the process.
    runtime::Context::Scope scope{process};
    bool ownsFolder = false;
};

}  // namespace capturetest
