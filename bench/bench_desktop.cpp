// The desktop path on a bus of its own, in real time.
//
// The host: how soon an item shows in the list after its application registers it (20
// applications, each a connection of its own answering from a thread of its own, registering
// one after another); how often the host's thread wakes while nothing changes, with those 20
// items listed, over 5 s from 2 s after the last of them; and how long the host takes to read a real menu (the GTK indicator
// of the tests, under Xvfb; median of 20 reads). Then how soon an item goes once its
// application's connection closes, and how soon a second host owns the watcher's name once the
// first one ends.
//   bench_desktop
//   figure desktop_list_update_median_ms MS ms
//   figure desktop_list_update_max_ms MS ms
//   figure desktop_idle_host_wakeups_5s N count
//   figure desktop_menu_read_median_ms MS ms
//   figure desktop_owner_gone_ms MS ms           (an application's connection closes: its item goes)
//   figure desktop_watcher_takeover_ms MS ms     (the watcher's owner ends: the next host is watcher)
//
// Then Kestrune itself, `kestrune desktop`, on a bus and an X server of its own beside a tray
// (the tests' other watcher), the GTK indicator and copyq: the CPU share of one core of its
// whole process while the picker is open and nothing changes, SECONDS after it has settled; and
// from a click on the indicator's cell (the X server's test extension presses and releases the
// button) until the indicator's menu is on the screen as drawn, read back from the X server
// (median and largest of 10).
//   bench_desktop [SECONDS]                      (default 30)
//   figure desktop_picker_open_cpu PERCENT %
//   figure desktop_click_to_menu_median_ms MS ms
//   figure desktop_click_to_menu_max_ms MS ms
#include <dirent.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sni/Instance.h"
#include "sni/StatusHost.h"
#include "support/SessionBus.h"

#ifdef KESTRUNE_EXECUTABLE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <nlohmann/json.hpp>
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kItemXml = R"xml(<node><interface name="org.kde.StatusNotifierItem">
<property name="Id" type="s" access="read"/><property name="Title" type="s" access="read"/>
<property name="Status" type="s" access="read"/></interface></node>)xml";

// An application with one item, answering on a thread of its own.
class BenchApp {
public:
    BenchApp(const std::string& address, std::string id) : id_(std::move(id)) {
        thread_ = std::thread([this, address] {
            g_main_context_push_thread_default(context_);
            bus_ = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            info_ = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
            static const GDBusInterfaceVTable vtable = {
                nullptr,
                [](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                   gpointer data) -> GVariant* {
                    auto* app = static_cast<BenchApp*>(data);
                    std::string_view n = name;
                    return g_variant_new_string(n == "Status" ? "Active" : app->id_.c_str());
                },
                nullptr,
                {}};
            g_dbus_connection_register_object(bus_, "/StatusNotifierItem", info_->interfaces[0], &vtable, this,
                                              nullptr, nullptr);
            {
                std::lock_guard lock(mutex_);
                ready_ = true;
            }
            ready_cv_.notify_all();
            g_main_loop_run(loop_);
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
            while (g_main_context_iteration(context_, FALSE)) {
            }
            g_dbus_node_info_unref(info_);
            g_main_context_pop_thread_default(context_);
        });
        std::unique_lock lock(mutex_);
        ready_cv_.wait(lock, [this] { return ready_; });
    }
    ~BenchApp() {
        g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    // Registers with the watcher, by its unique name.
    void registerItem() {
        g_dbus_connection_call_sync(bus_, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                    "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
                                    g_variant_new("(s)", g_dbus_connection_get_unique_name(bus_)), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    }

private:
    std::string id_;
    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_cv_;
    bool ready_ = false;
};

// Voluntary and involuntary context switches of this process's thread named `name`.
long switchesOf(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    long total = -1;
    while (dirent* e = tasks ? readdir(tasks) : nullptr) {
        std::string dir = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(dir + "/comm");
        std::string thread;
        std::getline(comm, thread);
        if (thread != name) continue;
        std::ifstream status(dir + "/status");
        std::string line;
        total = 0;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
    }
    if (tasks) closedir(tasks);
    return total;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

#ifdef KESTRUNE_EXECUTABLE

// CPU time of a whole process, every thread (ended ones included), in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto fields = text.substr(text.rfind(')') + 2);  // after the command's name
    std::vector<std::string> values;
    std::size_t at = 0;
    while (at < fields.size() && values.size() < 13) {
        auto next = fields.find(' ', at);
        values.push_back(fields.substr(at, next - at));
        at = next == std::string::npos ? fields.size() : next + 1;
    }
    if (values.size() < 13) return 0;
    // Fields 14 and 15 of the file, utime and stime, are the 12th and 13th after the name.
    return double(std::stol(values[11]) + std::stol(values[12])) / double(sysconf(_SC_CLK_TCK));
}

// One request to the running Kestrune; its answer, or "" after printing why.
std::string ask(sni::InstanceRequest::Method method, const std::string& busAddress) {
    sni::InstanceRequest request;
    request.method = method;
    auto answer = sni::Instance::send(request, busAddress, 5s);
    if (!answer) {
        std::fprintf(stderr, "bench_desktop: %s: %s\n", sni::methodName(method), answer.error().c_str());
        return "";
    }
    return answer->empty() ? "ok" : *answer;
}

// The screen's pixels in a rectangle, as the X server has them now.
std::string pixelsAt(Display* x, int left, int top, int width, int height) {
    XImage* image = XGetImage(x, DefaultRootWindow(x), left, top, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return "";
    std::string bytes(image->data, std::size_t(image->bytes_per_line) * std::size_t(height));
    XDestroyImage(image);
    return bytes;
}

void click(Display* x, int left, int top) {
    XTestFakeMotionEvent(x, -1, left, top, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
}

void pressKey(Display* x, KeySym key) {
    KeyCode code = XKeysymToKeycode(x, key);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    XFlush(x);
}

// Kestrune's picker figures; false when a part of the set-up failed.
bool pickerFigures(int seconds) {
    testsupport::SessionBus bus;
    testsupport::VirtualDisplay display;
    testsupport::TemporaryFolder home;
    if (!bus.ok() || !display.ok()) {
        std::fprintf(stderr, "bench_desktop: no bus or X server for Kestrune\n");
        return false;
    }
    auto env = bus.env();
    env["DISPLAY"] = display.display();
    env["HOME"] = home.path();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) env[name] = "";
    env["NO_AT_BRIDGE"] = "1";
    env["QT_QPA_PLATFORM"] = "xcb";
    env["QT_ACCESSIBILITY"] = "0";
    env["TMPDIR"] = home.path();
    // A tray is there, as on most desktops: Kestrune shows no first-run hint about its icon.
    testsupport::ChildProcess tray({"/usr/bin/python3", testsupport::sourcePath("tests/sni/peers/watcher.py")}, env);
    if (tray.waitForLine("watching").empty()) {
        std::fprintf(stderr, "bench_desktop: the tray's watcher did not start\n");
        return false;
    }
    testsupport::ChildProcess kestrune({"/bin/sh", "-c", "exec \"$0\" desktop >/dev/null", KESTRUNE_EXECUTABLE}, env);
    testsupport::ChildProcess indicator(
        {"/usr/bin/python3", testsupport::sourcePath("tests/sni/peers/indicator.py"), home.path() + "/clicks"}, env);
    std::unique_ptr<testsupport::ChildProcess> copyq;
    if (access("/usr/bin/copyq", X_OK) == 0) copyq = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{"/usr/bin/copyq"}, env, /*quiet=*/true);
    bool listed = testsupport::eventually(
        [&] {
            sni::InstanceRequest list;
            list.method = sni::InstanceRequest::Method::list;
            auto items = sni::Instance::send(list, bus.address(), 5s);
            return items && items->find("\"Test Indicator\"") != std::string::npos &&
                   (!copyq || items->find("\"CopyQ\"") != std::string::npos);
        },
        30s);
    if (!listed) {
        std::fprintf(stderr, "bench_desktop: Kestrune did not list the applications' items\n");
        return false;
    }

    // The picker open, nothing changing.
    if (ask(sni::InstanceRequest::Method::toggle, bus.address()).empty()) return false;
    std::this_thread::sleep_for(3s);
    double before = cpuSeconds(kestrune.pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double used = cpuSeconds(kestrune.pid()) - before;
    std::printf("figure desktop_picker_open_cpu %.3f %%\n", 100 * used / seconds);
    std::fflush(stdout);

    // Where the indicator's cell is, and the place under it where its menu opens.
    auto picker = nlohmann::json::parse(ask(sni::InstanceRequest::Method::picker, bus.address()), nullptr, false);
    std::optional<std::array<int, 4>> cell;
    if (picker.is_object() && picker["picker"].is_object())
        for (const auto& c : picker["picker"]["cells"])
            if (c["name"] == "Test Indicator")
                cell = std::array<int, 4>{int(c["frame"][0]), int(c["frame"][1]), int(c["frame"][2]), int(c["frame"][3])};
    Display* x = XOpenDisplay(display.display().c_str());
    if (!cell || !x) {
        std::fprintf(stderr, "bench_desktop: no cell for the indicator in the picker\n");
        if (x) XCloseDisplay(x);
        return false;
    }
    int cellX = (*cell)[0] + (*cell)[2] / 2, cellY = (*cell)[1] + (*cell)[3] / 2;
    // A strip of the menu's first row, "Sync Now".
    int left = (*cell)[0] + 4, top = (*cell)[1] + (*cell)[3] + 4, width = 60, height = 16;

    // The first click shows the menu as drawn, once everything has settled.
    std::string shown;
    auto openPicker = [&] {
        pressKey(x, XK_Escape);
        std::this_thread::sleep_for(500ms);
        if (ask(sni::InstanceRequest::Method::toggle, bus.address()).empty()) return false;
        std::this_thread::sleep_for(1s);
        return true;
    };
    std::string closed = pixelsAt(x, left, top, width, height);
    click(x, cellX, cellY);
    std::this_thread::sleep_for(2s);
    shown = pixelsAt(x, left, top, width, height);
    bool ok = !shown.empty() && shown != closed;
    std::vector<double> delays;
    for (int i = 0; ok && i < 10; ++i) {
        if (!openPicker()) {
            ok = false;
            break;
        }
        auto clicked = Clock::now();
        click(x, cellX, cellY);
        bool drawn = false;
        while (!drawn && Clock::now() - clicked < 5s) {
            drawn = pixelsAt(x, left, top, width, height) == shown;
            if (!drawn) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (!drawn) {
            std::fprintf(stderr, "bench_desktop: the indicator's menu was not drawn within 5 s of the click\n");
            ok = false;
            break;
        }
        delays.push_back(milliseconds(Clock::now() - clicked));
    }
    pressKey(x, XK_Escape);
    XCloseDisplay(x);
    if (!ok) {
        if (shown == closed) std::fprintf(stderr, "bench_desktop: a click on the indicator's cell showed no menu\n");
        return false;
    }
    std::printf("figure desktop_click_to_menu_median_ms %.1f ms\n", median(delays));
    std::printf("figure desktop_click_to_menu_max_ms %.1f ms\n", *std::max_element(delays.begin(), delays.end()));
    return true;
}

#endif

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    testsupport::SessionBus bus;
    if (!bus.ok()) {
        std::fprintf(stderr, "bench_desktop: no dbus-daemon\n");
        return 1;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::string awaited;
    Clock::time_point listedAt;
    std::unique_ptr<sni::StatusHost> host;
    sni::StatusHost::Options options;
    options.busAddress = bus.address();
    options.onChange = [&] {
        std::lock_guard lock(mutex);
        if (!host) return;
        for (const auto& item : host->items())
            if (item.id == awaited && listedAt == Clock::time_point{}) listedAt = Clock::now();
        changed.notify_all();
    };
    auto started = sni::StatusHost::start(options);
    if (!started) {
        std::fprintf(stderr, "bench_desktop: %s\n", started.error().c_str());
        return 1;
    }
    {
        std::lock_guard lock(mutex);
        host = std::move(*started);
    }

    std::vector<std::unique_ptr<BenchApp>> apps;
    std::vector<double> delays;
    for (int i = 0; i < 20; ++i) {
        std::string id = "bench-" + std::to_string(i);
        apps.push_back(std::make_unique<BenchApp>(bus.address(), id));
        {
            std::lock_guard lock(mutex);
            awaited = id;
            listedAt = {};
        }
        auto before = Clock::now();
        apps.back()->registerItem();
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 5s, [&] { return listedAt != Clock::time_point{}; })) {
            std::fprintf(stderr, "bench_desktop: %s was not listed within 5 s\n", id.c_str());
            return 1;
        }
        delays.push_back(milliseconds(listedAt - before));
    }
    std::printf("figure desktop_list_update_median_ms %.2f ms\n", median(delays));
    std::printf("figure desktop_list_update_max_ms %.2f ms\n", *std::max_element(delays.begin(), delays.end()));

    // Each call's timeout is a timer on the host's context; GLib may leave its poll set for the
    // last one, so the thread wakes once about a call timeout (1 s) after the last call. Then
    // nothing, which is what is counted.
    std::this_thread::sleep_for(2s);
    long before = switchesOf("sni-host");
    std::this_thread::sleep_for(5s);
    long after = switchesOf("sni-host");
    std::printf("figure desktop_idle_host_wakeups_5s %ld count\n", after - before);
    std::fflush(stdout);

    // A real menu: the GTK indicator of the tests, drawn by nobody, read by the host.
    testsupport::VirtualDisplay display;
    testsupport::TemporaryFolder home;
    auto env = bus.env();
    env["DISPLAY"] = display.display();
    env["HOME"] = home.path();
    testsupport::ChildProcess indicator(
        {"/usr/bin/python3", testsupport::sourcePath("tests/sni/peers/indicator.py"), home.path() + "/clicks"}, env);
    std::string key;
    bool listed = testsupport::eventually(
        [&] {
            for (const auto& item : host->items())
                if (item.id == "kestrune-test-indicator") key = item.key;
            return !key.empty();
        },
        10s);
    if (!display.ok() || !listed) {
        std::fprintf(stderr, "bench_desktop: the indicator did not show; no menu figure\n");
    } else {
        std::vector<double> reads;
        for (int i = 0; i < 20; ++i) {
            auto start = Clock::now();
            auto menu = host->menu(key);
            if (!menu) {
                std::fprintf(stderr, "bench_desktop: menu: %s\n", menu.error().c_str());
                return 1;
            }
            reads.push_back(milliseconds(Clock::now() - start));
        }
        std::printf("figure desktop_menu_read_median_ms %.2f ms\n", median(reads));
    }

    // An application leaves: its item goes.
    {
        std::lock_guard lock(mutex);
        awaited = "bench-0";
    }
    auto closing = Clock::now();
    apps.front().reset();
    auto gone = [&] {
        for (const auto& item : host->items())
            if (item.id == "bench-0") return false;
        return true;
    };
    if (!testsupport::eventually(gone, 5s)) {
        std::fprintf(stderr, "bench_desktop: the item stayed after its application left\n");
        return 1;
    }
    std::printf("figure desktop_owner_gone_ms %.2f ms\n", milliseconds(Clock::now() - closing));

    // The watcher ends: a second host, waiting in the bus's queue for the name, takes over.
    sni::StatusHost::Options second;
    second.busAddress = bus.address();
    auto next = sni::StatusHost::start(second);
    if (!next || (*next)->isWatcher()) {
        std::fprintf(stderr, "bench_desktop: no second host\n");
        return 1;
    }
    auto ending = Clock::now();
    std::unique_ptr<sni::StatusHost> first;
    {
        std::lock_guard lock(mutex);
        first = std::move(host);
    }
    first.reset();
    if (!testsupport::eventually([&] { return (*next)->isWatcher(); }, 5s)) {
        std::fprintf(stderr, "bench_desktop: the second host did not become the watcher\n");
        return 1;
    }
    std::printf("figure desktop_watcher_takeover_ms %.2f ms\n", milliseconds(Clock::now() - ending));
    std::fflush(stdout);
    next->reset();

#ifdef KESTRUNE_EXECUTABLE
    if (!pickerFigures(seconds)) return 1;
#else
    (void)seconds;
    std::fprintf(stderr, "bench_desktop: built without the desktop platform; no picker figures\n");
#endif
    return 0;
}
