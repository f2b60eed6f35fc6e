// The tray side of the session bus: finds every application's status item and keeps it fresh.
// When the bus has no org.kde.StatusNotifierWatcher, the host is that watcher; when another
// program is, the host registers with it and follows its list, and takes over the name as
// soon as that program leaves. It runs on a thread of its own with its own GLib main context;
// its members may be called from any thread, and its callbacks run through Options::post.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "sni/Item.h"
#include "sni/MenuEntry.h"

namespace sni {

class OwnItem;
struct HostCore;

class StatusHost {
public:
    struct Options {
        std::string busAddress;  // empty: the session bus ($DBUS_SESSION_BUS_ADDRESS)
        // Runs a callback of the host where the caller wants it (its main loop); empty: on the
        // host's own thread.
        std::function<void(std::function<void()>)> post;
        // After any change to items(), isWatcher() or otherHostExists().
        std::function<void()> onChange;
        // One line for the program's log: items capped, menus cut, properties refused.
        std::function<void(const std::string&)> log;
        // Every call to an application waits this long at most.
        std::chrono::milliseconds callTimeout{1000};
        // Registrations kept for one connection; more are refused with a log line.
        std::size_t maxItemsPerClient = 64;
    };

    // Connects and takes its place on the bus (watcher or host). It returns once the current
    // items have been asked for; they show in items() as their answers arrive.
    static base::Expected<std::unique_ptr<StatusHost>> start(Options options);
    ~StatusHost();
    StatusHost(const StatusHost&) = delete;
    StatusHost& operator=(const StatusHost&) = delete;

    // The items whose properties have been read at least once, in the order they registered.
    // The host's own item (OwnItem) is not among them.
    std::vector<Item> items() const;
    std::optional<Item> item(const std::string& key) const;
    // This host owns org.kde.StatusNotifierWatcher.
    bool isWatcher() const;
    // A tray other than this host shows items: another program is the watcher, or another host
    // registered with this one.
    bool otherHostExists() const;

    // Reads every item's properties again, for applications that change them without a signal.
    void refresh();

    // Calls on an item, each bounded by callTimeout. `done` (optional) gets success or the
    // error's text, through post.
    using Done = std::function<void(base::Expected<void>)>;
    void activate(const std::string& key, int x, int y, Done done = {});
    void secondaryActivate(const std::string& key, int x, int y, Done done = {});
    void contextMenu(const std::string& key, int x, int y, Done done = {});
    enum class Orientation { vertical, horizontal };
    void scroll(const std::string& key, int delta, Orientation orientation, Done done = {});

    // The item's menu as it is now: AboutToShow(0), then GetLayout(0, -1, []). The root entry
    // (id 0) holds the menu as its children. What the layout held beyond the bounds is cut and
    // logged.
    using MenuDone = std::function<void(base::Expected<MenuEntry>)>;
    void menu(const std::string& key, MenuDone done);
    // The same, waiting for the answer (at most twice callTimeout). Never from a callback of
    // the host when `post` is empty: it would wait for its own thread.
    base::Expected<MenuEntry> menu(const std::string& key);
    // Event(entryId, event, 0, timestamp) on the item's menu; "clicked" is what a click sends.
    void menuEvent(const std::string& key, int entryId, const std::string& event = "clicked", Done done = {});

    struct Impl;

private:
    friend class OwnItem;
    HostCore* core();
    explicit StatusHost(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace sni
