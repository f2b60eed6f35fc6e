// What the parts of sni that share the host's connection (its own item) need of the host: the
// connection, the thread its callbacks run on, and word when the watcher or the other hosts
// change. Used inside sni only.
#pragma once
#include <gio/gio.h>

#include <functional>
#include <map>
#include <string>

namespace sni {

struct HostCore {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr;
    std::string uniqueName;
    // Host thread: called after the watcher changed, or a host came or went.
    std::map<int, std::function<void()>> roleListeners;
    int nextListener = 1;

    // Runs `fn` on the host's thread: at once when called there, else soon.
    void onThread(std::function<void()> fn) {
        auto* box = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            box, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Runs a callback for the caller where the host's options say (its `post`).
    virtual void deliver(std::function<void()> fn) = 0;
    // Host thread: a tray other than this host shows items; the watcher's unique name.
    virtual bool otherHostExistsNow() const = 0;
    virtual std::string watcherOwner() const = 0;
    virtual ~HostCore() = default;
};

}  // namespace sni
