/*
 * Runs a status-item host on a thread of its own, either as the bus's watcher or following another
 * program's. Registrations and the other watcher's list both lead to track, which subscribes to an
 * item and reads its properties; bus signals then cause rereads or untrack. Tracking state belongs
 * to the host's thread, and publish copies the finished items under a mutex for callers on other
 * threads. Public operations are posted to that thread, go out as asynchronous calls and answer
 * through deliver or a promise. Closing cancels the open calls and waits for them before the state
 * is freed.
 */
#include "sni/StatusHost.h"

#include <gio/gio.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "sni/Bus.h"
#include "sni/HostCore.h"
#include "sni/ItemProperties.h"
#include "sni/MenuLayout.h"

namespace sni {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Tried by read when an item's first GetAll says it does not know the kde interface; calls on the
// item then use this name as well.
constexpr const char* kFreedesktopItemInterface = "org.freedesktop.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

// Both methods take exactly one string, which the method handler in setUp relies on when it
// unpacks the arguments before looking at the name.
constexpr const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)";

// Where a registration says the item is: "/path" (on the sender), "service/path", or a bare
// service whose item is at /StatusNotifierItem.
struct Place {
    std::string service, path;
};

// With sender ":1.42", "/a/b" gives ":1.42" and "/a/b"; "org.x.App/Item" gives "org.x.App" and
// "/Item"; ":1.7" gives ":1.7" and "/StatusNotifierItem".
std::optional<Place> placeOf(const std::string& text, const std::string& sender) {
    Place p;
    if (!text.empty() && text[0] == '/') {
        p = {sender, text};
    } else if (auto slash = text.find('/'); slash != std::string::npos) {
        p = {text.substr(0, slash), text.substr(slash)};
    } else {
        p = {text, "/StatusNotifierItem"};
    }
    // Names and paths come from other programs and are later used in bus calls, so malformed ones
    // stop here. An empty text, or a bare path with an empty sender, fails as well because its
    // service is empty.
    if (!g_dbus_is_name(p.service.c_str()) || !g_variant_is_object_path(p.path.c_str())) return std::nullopt;
    return p;
}

bool timedOut(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT); }

// Any of these three answers to a first GetAll is taken to mean that the item may speak the other
// interface.
bool noSuchInterface(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS);
}

}  // namespace

// The host's state. Everything below `mutex` is touched on the host's thread only.
struct StatusHost::Impl : HostCore {
    struct Tracked {
        Item item;
        std::uint64_t serial = 0;   // tells a re-registered item from the one before it
        std::string client;         // the connection whose registration brought it
        // The interface asked for properties and used for calls; read may switch it once, before
        // the first properties arrive.
        std::string interface = kItemInterface;
        bool read = false;          // its properties arrived (or timed out) once
        // `reading` is true while a GetAll is out, and `readAgain` asks for one more when it
        // returns. However many requests arrive in between, they cost a single extra read.
        bool reading = false, readAgain = false;
        // The id of the signal subscription, 0 for none. untrack and the closing part of run give
        // it back.
        guint signals = 0;
    };

    Options options;
    std::thread thread;
    std::string hostName;
    guint watcherObject = 0;
    std::vector<guint> busSignals;
    GDBusNodeInfo* watcherInfo = nullptr;

    // Whether this host holds the watcher's name. While it is true, otherWatcher is empty.
    bool watcher = false;
    std::string otherWatcher;            // the other watcher's unique name, when there is one
    std::vector<guint> otherWatcherSignals;
    std::set<std::string> otherHosts;    // hosts registered with this host as the watcher
    std::vector<std::unique_ptr<Tracked>> tracked;  // in registration order
    std::uint64_t nextSerial = 1;
    // Clients already reported for reaching the limit, so that the log names each of them once.
    std::set<std::string> cappedClients;
    // True while an idle publish waits in the context, so a burst of changes leads to one.
    bool publishQueued = false;

    // Guards the three published values below, which callers on other threads read. The tracking
    // state above is reached without it, on the host's thread.
    mutable std::mutex mutex;
    std::vector<Item> published;
    bool publishedWatcher = false, publishedOtherHost = false;

    // --- running callbacks where the caller wants them
    void deliver(std::function<void()> fn) override {
        // Without a post function the callback runs right here on the host's thread, and the loop
        // stands still until it returns.
        if (options.post) options.post(std::move(fn));
        else fn();
    }
    void log(const std::string& line) {
        if (options.log) deliver([log = options.log, line] { log(line); });
    }

    // --- the items
    Tracked* find(const std::string& key) {
        for (auto& t : tracked)
            if (t->item.key == key) return t.get();
        return nullptr;
    }
    // For answers that come later. An item that left and registered again under the same key has a
    // new serial, so an answer meant for the old one finds nothing.
    Tracked* find(const std::string& key, std::uint64_t serial) {
        Tracked* t = find(key);
        return t && t->serial == serial ? t : nullptr;
    }
    // One object can be registered under both its unique and its well-known name. The keys then
    // differ, but owner and path are the same.
    bool hasPlace(const std::string& owner, const std::string& path) {
        for (auto& t : tracked)
            if (t->item.owner == owner && t->item.objectPath == path) return true;
        return false;
    }
    std::size_t countOf(const std::string& client) {
        return static_cast<std::size_t>(
            std::count_if(tracked.begin(), tracked.end(), [&](auto& t) { return t->client == client; }));
    }
    // Holds items that have not been read yet too, unlike the list callers get.
    std::vector<std::string> registeredList() {
        std::vector<std::string> keys;
        for (auto& t : tracked) keys.push_back(t->item.key);
        return keys;
    }

    // Starts following the item at `place`, owned by `owner`. False when it is there already
    // or its client has registered as many as it may.
    bool track(const Place& place, const std::string& owner, const std::string& client) {
        // A repeated registration counts as success, so registerItem answers it without an error
        // and nothing is announced twice.
        if (hasPlace(owner, place.path) || find(place.service + place.path)) return true;
        // `client` is the sender when this host is the watcher and the item's owner when the entry
        // came from another watcher.
        if (countOf(client) >= options.maxItemsPerClient) {
            if (cappedClients.insert(client).second)
                log("status items: " + client + " registered more than " + std::to_string(options.maxItemsPerClient) +
                    " items; the rest are ignored");
            return false;
        }
        auto t = std::make_unique<Tracked>();
        t->item.key = place.service + place.path;
        t->item.service = place.service;
        t->item.objectPath = place.path;
        t->item.owner = owner;
        t->client = client;
        t->serial = nextSerial++;
        // Subscribing before the first read means a change made while the read is out still
        // triggers another one.
        subscribeItem(*t);
        // The Tracked lives on the heap, so this reference outlasts the move of its pointer into
        // the list.
        Tracked& added = *t;
        tracked.push_back(std::move(t));
        askPid(added);
        // Only sends the request; the answer comes through the loop later. The item stays out of
        // the published list until then.
        read(added);
        if (watcher) emitWatcherSignal("StatusNotifierItemRegistered", added.item.key);
        return true;
    }

    // An unknown key is ignored. The Tracked is destroyed here, so callers hold no pointer to it
    // afterwards and do not call this while iterating over `tracked`.
    void untrack(const std::string& key) {
        auto it = std::find_if(tracked.begin(), tracked.end(), [&](auto& t) { return t->item.key == key; });
        if (it == tracked.end()) return;
        if ((*it)->signals) g_dbus_connection_signal_unsubscribe(bus, (*it)->signals);
        // `key` is still used after this, so it must not refer to the key inside the erased item;
        // callers pass their own copy.
        tracked.erase(it);
        if (watcher) emitWatcherSignal("StatusNotifierItemUnregistered", key);
        schedulePublish();
    }

    // The callback data carries key and serial instead of a pointer to the Tracked, so a signal
    // already on its way when the item goes is looked up and dropped. GDBus frees the Ref through
    // the destroy function once the subscription has ended.
    void subscribeItem(Tracked& t) {
        struct Ref {
            Impl* impl;
            std::string key;
            std::uint64_t serial;
        };
        auto* ref = new Ref{this, t.item.key, t.serial};
        // Matches the owner's unique name and the object path but no interface, so one
        // subscription covers both item interfaces and PropertiesChanged.
        t.signals = g_dbus_connection_signal_subscribe(
            bus, t.item.owner.c_str(), nullptr, nullptr, t.item.objectPath.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char*, const char* interface, const char* member, GVariant* args,
               gpointer data) {
                auto* r = static_cast<Ref*>(data);
                r->impl->itemSignal(r->key, r->serial, interface, member, args);
            },
            ref, [](gpointer data) { delete static_cast<Ref*>(data); });
    }

    void itemSignal(const std::string& key, std::uint64_t serial, const char* interface, const char* member,
                    GVariant* args) {
        Tracked* t = find(key, serial);
        if (!t) return;
        std::string_view m = member, i = interface;
        if (i == "org.freedesktop.DBus.Properties" && m == "PropertiesChanged") {
            // The signal's own contents are not used; the properties are read afresh.
            read(*t);
        } else if (i == kItemInterface || i == kFreedesktopItemInterface) {
            // NewStatus carries the new value, so it is applied without a round trip. With other
            // arguments it falls through to the branch below and causes a full read, as NewIcon or
            // NewTitle do.
            if (m == "NewStatus" && g_variant_is_of_type(args, G_VARIANT_TYPE("(s)"))) {
                GVariant* status = g_variant_get_child_value(args, 0);
                if (applyItemProperty(t->item, "Status", status)) schedulePublish();
                g_variant_unref(status);
            } else if (m.substr(0, 3) == "New") {
                read(*t);
            }
        }
    }

    void askPid(Tracked& t) {
        call(kBusName, kBusPath, kBusName, "GetConnectionUnixProcessID", g_variant_new("(s)", t.item.owner.c_str()),
             G_VARIANT_TYPE("(u)"), [this, key = t.item.key, serial = t.serial](GVariant* reply, GError*) {
                 Tracked* t = find(key, serial);
                 if (!t || !reply) return;
                 guint32 pid = 0;
                 g_variant_get(reply, "(u)", &pid);
                 t->item.pid = static_cast<pid_t>(pid);
                 // Before the first read the item is not shown, and the publish after that read
                 // will carry the pid. If the bus gives no answer, pid stays 0.
                 if (t->read) schedulePublish();
             });
    }

    // GetAll on the item; a second request while one is out reads once more after it.
    void read(Tracked& t) {
        if (t.reading) {
            t.readAgain = true;
            return;
        }
        t.reading = true;
        call(t.item.owner, t.item.objectPath, "org.freedesktop.DBus.Properties", "GetAll",
             g_variant_new("(s)", t.interface.c_str()), G_VARIANT_TYPE("(a{sv})"),
             [this, key = t.item.key, serial = t.serial](GVariant* reply, GError* error) {
                 Tracked* t = find(key, serial);
                 if (!t) return;
                 // Cleared before the outcome is looked at, because a read started further down
                 // would otherwise only set readAgain.
                 t->reading = false;
                 if (reply) {
                     GVariant* all = g_variant_get_child_value(reply, 0);
                     std::vector<std::string> notes;
                     applyItemProperties(t->item, all, notes);
                     g_variant_unref(all);
                     for (const auto& note : notes) log("status item " + key + ": " + note);
                     t->item.responding = true;
                     t->read = true;
                 } else if (timedOut(error)) {
                     // Logged only on the change from responding to silent, not on each further
                     // timeout.
                     if (t->item.responding) log("status item " + key + " isn't responding");
                     t->item.responding = false;
                     // A silent item counts as read, so it is shown, marked as not responding,
                     // with whatever fields it has.
                     t->read = true;
                 } else if (noSuchInterface(error) && t->interface == kItemInterface && !t->read) {
                     // Happens at most once per item, since the interface is no longer the kde one
                     // afterwards. The flag makes the block below send the second GetAll.
                     t->interface = kFreedesktopItemInterface;
                     t->readAgain = true;
                 } else if (!t->read) {
                     // Only an item that has never been read is dropped. One read before keeps its
                     // last values when a later GetAll fails with an error other than a timeout.
                     log("status item " + key + " has no properties: " + errorText(error));
                     untrack(key);
                     // untrack has destroyed the item `t` pointed to, so nothing below may run.
                     return;
                 }
                 if (t->readAgain) {
                     t->readAgain = false;
                     read(*t);
                 }
                 schedulePublish();
             });
    }

    // --- calls, each with the timeout, answered on the host's thread
    int pending = 0;
    // Set when run is closing. Answers still arrive and are freed, but the functions waiting for
    // them are not called.
    bool stopping = false;
    // Shared by the calls made through call, so cancelling it once ends those still out.
    GCancellable* cancellable = nullptr;

    using Reply = std::function<void(GVariant* reply, GError* error)>;
    // Takes over `args` when it is floating. `done` gets a reply or an error, the other being
    // null, and must copy what it wants to keep because both are released when it returns. A null
    // replyType accepts a reply of any type.
    void call(const std::string& destination, const std::string& path, const char* interface, const char* method,
              GVariant* args, const GVariantType* replyType, Reply done) {
        // Lets run know how many answers it has to wait for before the Impl that the callbacks
        // point to may go.
        ++pending;
        auto* box = new std::pair<Impl*, Reply>(this, std::move(done));
        g_dbus_connection_call(
            bus, destination.c_str(), path.c_str(), interface, method, args, replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START,
            static_cast<int>(options.callTimeout.count()), cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::pair<Impl*, Reply>> box(static_cast<std::pair<Impl*, Reply>*>(data));
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                Impl* impl = box->first;
                --impl->pending;
                if (!impl->stopping) box->second(reply, error);
                if (reply) g_variant_unref(reply);
                if (error) g_error_free(error);
            },
            box);
    }

    // --- being the watcher, or the host of another one
    void emitWatcherSignal(const char* name, const std::string& argument) {
        // An empty argument means a signal without a body, as the two about hosts are declared.
        GVariant* args = argument.empty() ? nullptr : g_variant_new("(s)", argument.c_str());
        g_dbus_connection_emit_signal(bus, nullptr, kWatcherPath, kWatcherInterface, name, args, nullptr);
    }

    // One acquisition can arrive twice, from the reply to RequestName in setUp and from the
    // NameAcquired signal; the second does nothing. Items already tracked are kept.
    void becomeWatcher() {
        if (watcher) return;
        watcher = true;
        // From here on the former watcher's signals must not add or remove items.
        leaveOtherWatcher();
        log("status items: this host is the watcher now");
        emitWatcherSignal("StatusNotifierHostRegistered", "");
        notifyRole();
        schedulePublish();
    }

    void leaveOtherWatcher() {
        for (guint id : otherWatcherSignals) g_dbus_connection_signal_unsubscribe(bus, id);
        otherWatcherSignals.clear();
        otherWatcher.clear();
    }

    // Another program owns the watcher's name: register with it and take its list.
    void followWatcher(const std::string& owner) {
        // The same owner can be reported both by NameOwnerChanged and by the GetNameOwner in
        // setUp. Without this test the second report would register and read the list again.
        if (owner.empty() || owner == uniqueName || owner == otherWatcher) return;
        watcher = false;
        leaveOtherWatcher();
        otherWatcher = owner;
        // These had registered with this host as the watcher, a role it no longer has.
        otherHosts.clear();
        // Subscribed before the list is requested, so an item registered in between is not missed.
        // If it appears in both, track recognises it.
        for (const char* member : {"StatusNotifierItemRegistered", "StatusNotifierItemUnregistered"}) {
            otherWatcherSignals.push_back(g_dbus_connection_signal_subscribe(
                bus, owner.c_str(), kWatcherInterface, member, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                [](GDBusConnection*, const char* sender, const char*, const char*, const char* member, GVariant* args,
                   gpointer data) {
                    auto* impl = static_cast<Impl*>(data);
                    // A signal from a watcher that has since been replaced is dropped.
                    if (sender != impl->otherWatcher || !g_variant_is_of_type(args, G_VARIANT_TYPE("(s)"))) return;
                    const char* entry = nullptr;
                    g_variant_get(args, "(&s)", &entry);
                    if (std::string_view(member) == "StatusNotifierItemRegistered") impl->adopt(entry, sender);
                    else impl->dropEntry(entry, sender);
                },
                this, nullptr));
        }
        call(owner, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierHost", g_variant_new("(s)", hostName.c_str()),
             nullptr, [this, owner](GVariant*, GError* error) {
                 // A refusal is only logged; the watcher's list and signals are used all the same.
                 if (error && owner == otherWatcher) log("status items: the watcher refused this host: " + errorText(error));
             });
        call(owner, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", kWatcherInterface, "RegisteredStatusNotifierItems"), G_VARIANT_TYPE("(v)"),
             [this, owner](GVariant* reply, GError* error) {
                 // The watcher may have changed while the list was on its way, and an old list
                 // would remove items the new watcher has.
                 if (owner != otherWatcher) return;
                 if (!reply) {
                     log("status items: the watcher's list is unreadable: " + errorText(error));
                     // With no list to compare against, the items known so far stay.
                     return;
                 }
                 GVariant* boxed = nullptr;
                 g_variant_get(reply, "(v)", &boxed);
                 std::set<std::string> listed;
                 if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING_ARRAY)) {
                     gsize n = 0;
                     // The array is allocated but its strings belong to `boxed`, so only the array
                     // is freed, and before `boxed` is released.
                     const char** entries = g_variant_get_strv(boxed, &n);
                     for (gsize i = 0; i < n; ++i) {
                         listed.insert(entries[i]);
                         // Entries with a unique name are tracked at once; those with a well-known
                         // name follow after the bus has named the owner.
                         adopt(entries[i], owner);
                     }
                     g_free(entries);
                 }
                 g_variant_unref(boxed);
                 // What this host knew before that the watcher does not list has gone.
                 std::vector<std::string> gone;
                 // Watchers may list the full key or only the service, so an item found under
                 // either one stays. The keys are gathered first because untrack changes the list
                 // being walked.
                 for (auto& t : tracked)
                     if (!listed.count(t->item.key) && !listed.count(t->item.service)) gone.push_back(t->item.key);
                 for (const auto& key : gone) untrack(key);
             });
        log("status items: following the watcher " + owner);
        notifyRole();
        schedulePublish();
    }

    // An entry of the other watcher's list. It may name the item by a well-known name.
    void adopt(const std::string& entry, const std::string& watcherOwner) {
        // The empty sender makes an entry that is only a path invalid: the list does not say whose
        // path it would be.
        auto place = placeOf(entry, "");
        if (!place || place->service.empty()) return;
        resolve(*place, [this, place = *place, watcherOwner](const std::string& owner) {
            // Checked again because finding the owner may have taken a bus call, during which the
            // watcher can change or the program can leave.
            if (owner.empty() || watcherOwner != otherWatcher) return;
            // The registration's real sender is not known here, so the owner stands in as the
            // client and the limit applies to it.
            track(place, owner, owner);
        });
    }

    // Rebuilds the key as track did: the entry "org.x.App" removes "org.x.App/StatusNotifierItem".
    void dropEntry(const std::string& entry, const std::string&) {
        auto place = placeOf(entry, "");
        if (place) untrack(place->service + place->path);
    }

    // The unique name that owns `place.service` (itself when it is one), or "" when none.
    void resolve(const Place& place, std::function<void(const std::string&)> done) {
        // placeOf let only valid bus names through, so there is a first character. Unique names
        // begin with ':' and are answered immediately, before this function returns.
        if (place.service[0] == ':') {
            done(place.service);
            return;
        }
        call(kBusName, kBusPath, kBusName, "GetNameOwner", g_variant_new("(s)", place.service.c_str()),
             G_VARIANT_TYPE("(s)"), [done = std::move(done)](GVariant* reply, GError*) {
                 // Stays empty when the name has no owner or the call failed. The text belongs to
                 // the reply, which call releases only after `done` has returned.
                 const char* owner = "";
                 if (reply) g_variant_get(reply, "(&s)", &owner);
                 done(owner);
             });
    }

    // RegisterStatusNotifierItem, while this host is the watcher.
    void registerItem(const std::string& entry, const std::string& sender, GDBusMethodInvocation* invocation) {
        auto place = placeOf(entry, sender);
        if (!place) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "not a service name or an object path");
            return;
        }
        // The sender's call stays open until the owner is known; each of the three branches then
        // answers it exactly once.
        resolve(*place, [this, place = *place, sender, invocation](const std::string& owner) {
            if (owner.empty()) {
                g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER,
                                                      "%s has no owner", place.service.c_str());
            } else if (!track(place, owner, sender)) {
                g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_LIMITS_EXCEEDED,
                                                      "too many status items");
            } else {
                g_dbus_method_invocation_return_value(invocation, nullptr);
            }
        });
    }

    void registerHost(const std::string& sender, GDBusMethodInvocation* invocation) {
        // The argument is not looked at. The host is remembered by its sender's unique name, the
        // one nameOwnerChanged reports when the connection closes.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // This host's own registration and a repeated one change nothing, so they are not
        // announced.
        if (sender == uniqueName || !otherHosts.insert(sender).second) return;
        emitWatcherSignal("StatusNotifierHostRegistered", "");
        notifyRole();
        schedulePublish();
    }

    void nameOwnerChanged(const std::string& name, const std::string& oldOwner, const std::string& newOwner) {
        if (name == kWatcherName) {
            // An empty new owner needs no action: this host waits in the queue for the name and
            // learns from NameAcquired that it has it.
            if (!newOwner.empty() && newOwner != uniqueName) followWatcher(newOwner);
            return;
        }
        // A unique name that loses its owner is a closed connection. Its items go, whatever name
        // they were registered under, and so does a host it had registered.
        if (newOwner.empty() && name[0] == ':') {
            std::vector<std::string> gone;
            for (auto& t : tracked)
                if (t->item.owner == name) gone.push_back(t->item.key);
            for (const auto& key : gone) untrack(key);
            if (otherHosts.erase(name)) {
                if (watcher) emitWatcherSignal("StatusNotifierHostUnregistered", "");
                notifyRole();
                schedulePublish();
            }
            return;
        }
        // A well-known name passed to another connection: the item it named is not there.
        std::vector<std::string> moved;
        // Items registered under their unique name are untouched, as the service must match. The
        // new owner is not assumed to have the item and has to register it.
        for (auto& t : tracked)
            if (t->item.service == name && t->item.owner == oldOwner && newOwner != oldOwner) moved.push_back(t->item.key);
        for (const auto& key : moved) untrack(key);
    }

    void busSignal(const char* member, GVariant* args) {
        std::string_view m = member;
        if (m == "NameOwnerChanged" && g_variant_is_of_type(args, G_VARIANT_TYPE("(sss)"))) {
            const char *name, *oldOwner, *newOwner;
            g_variant_get(args, "(&s&s&s)", &name, &oldOwner, &newOwner);
            nameOwnerChanged(name, oldOwner, newOwner);
        } else if ((m == "NameAcquired" || m == "NameLost") && g_variant_is_of_type(args, G_VARIANT_TYPE("(s)"))) {
            const char* name;
            g_variant_get(args, "(&s)", &name);
            // The bus reports this connection's other names here as well, such as hostName.
            if (std::string_view(name) != kWatcherName) return;
            if (m == "NameAcquired") becomeWatcher();
            else watcher = false;  // replaced: NameOwnerChanged names the new watcher
        }
    }

    // --- what callers see
    void schedulePublish() {
        if (publishQueued) return;
        publishQueued = true;
        // Attached by hand because g_idle_add would use the default context, which is not the one
        // this thread runs.
        GSource* idle = g_idle_source_new();
        g_source_set_callback(
            idle,
            [](gpointer data) -> gboolean {
                static_cast<Impl*>(data)->publish();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(idle, context);
        g_source_unref(idle);
    }

    void publish() {
        // Reset before the copy is taken, so a change from here on queues another publish.
        publishQueued = false;
        std::vector<Item> items;
        // Leaves out items whose properties have not arrived and those on this host's own
        // connection, such as the one OwnItem publishes.
        for (auto& t : tracked)
            if (t->read && t->item.owner != uniqueName) items.push_back(t->item);
        // While following another watcher, that watcher alone counts as another tray; as the
        // watcher itself, only hosts registered here do.
        bool other = watcher ? !otherHosts.empty() : !otherWatcher.empty();
        bool changed;
        {
            std::lock_guard lock(mutex);
            // Item's comparison covers its fields down to the image bytes, so a read that brought
            // nothing new causes no callback.
            changed = items != published || watcher != publishedWatcher || other != publishedOtherHost;
            published = std::move(items);
            publishedWatcher = watcher;
            publishedOtherHost = other;
        }
        // Called after the lock is released: onChange may run right here and call items(), which
        // takes the same mutex.
        if (changed && options.onChange) deliver(options.onChange);
    }

    // Calls the listeners directly, on the host's thread, while walking the map, so a listener
    // must not add or remove entries.
    void notifyRole() {
        for (auto& [id, listener] : roleListeners) listener();
    }

    // The live state, for code on the host's thread. Callers elsewhere use otherHostExists(),
    // which reads the published copy.
    bool otherHostExistsNow() const override { return watcher ? !otherHosts.empty() : !otherWatcher.empty(); }
    std::string watcherOwner() const override { return watcher ? uniqueName : otherWatcher; }

    // --- the thread
    base::Expected<void> setUp();
    void run(std::promise<base::Expected<void>>& ready);
    void stop();
};

// Runs on the host's thread after run has made `context` its default, since GDBus delivers signals
// and calls to the context that was current at subscription. Signals are subscribed to and the
// watcher object is exported before names are requested, so nothing that follows from owning a
// name can arrive too early. On failure run cleans up what was already made.
base::Expected<void> StatusHost::Impl::setUp() {
    GError* error = nullptr;
    auto connected = connectToBus(options.busAddress);
    if (!connected) return base::Expected<void>::failure(connected.error());
    bus = *connected;
    uniqueName = g_dbus_connection_get_unique_name(bus);
    cancellable = g_cancellable_new();

    for (const char* member : {"NameOwnerChanged", "NameAcquired", "NameLost"}) {
        busSignals.push_back(g_dbus_connection_signal_subscribe(
            bus, kBusName, kBusName, member, kBusPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char*, const char*, const char* member, GVariant* args,
               gpointer data) { static_cast<Impl*>(data)->busSignal(member, args); },
            this, nullptr));
    }

    watcherInfo = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* args,
           GDBusMethodInvocation* invocation, gpointer data) {
            auto* impl = static_cast<Impl*>(data);
            const char* argument = nullptr;
            g_variant_get(args, "(&s)", &argument);
            // The object is exported whether or not this host has the watcher's name, so a call
            // can reach it while it follows another watcher. It is refused then.
            if (!impl->watcher) {
                g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                      "this host is not the watcher");
            } else if (std::string_view(method) == "RegisterStatusNotifierItem") {
                impl->registerItem(argument, sender, invocation);
            } else {
                impl->registerHost(sender, invocation);
            }
        },
        [](GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
           gpointer data) -> GVariant* {
            auto* impl = static_cast<Impl*>(data);
            std::string_view p = property;
            if (p == "RegisteredStatusNotifierItems") {
                GVariantBuilder list;
                g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
                // The builder knows the element type, so no items at all still gives a valid empty
                // array.
                for (const auto& key : impl->registeredList()) g_variant_builder_add(&list, "s", key.c_str());
                return g_variant_builder_end(&list);
            }
            // This host itself is one, so the answer does not depend on others.
            if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
            return g_variant_new_int32(0);
        },
        nullptr,
        {}};
    watcherObject = g_dbus_connection_register_object(bus, kWatcherPath, watcherInfo->interfaces[0], &vtable, this,
                                                      nullptr, &error);
    if (!watcherObject) {
        std::string why = error->message;
        g_error_free(error);
        return base::Expected<void>::failure("cannot export the watcher: " + why);
    }

    // The host's own name, which watchers list; the unique name's digits keep two hosts of one
    // process apart (":1.42" gives "-1_42").
    std::string digits = uniqueName.substr(1);
    std::replace(digits.begin(), digits.end(), '.', '_');
    hostName = "org.kde.StatusNotifierHost-" + std::to_string(getpid()) + "-" + digits;
    // The flag and reply values of the bus's RequestName. Replacement lets another watcher take
    // the name over; not queueing makes a taken host name fail at once.
    constexpr guint kAllowReplacement = 1, kDoNotQueue = 4;
    constexpr guint32 kPrimaryOwner = 1;
    // Not fatal: the host goes on and still presents this name to watchers.
    if (requestName(bus, hostName, kDoNotQueue) != kPrimaryOwner) log("status items: the host name " + hostName + " is taken");

    // In the queue for the watcher's name: the bus hands it over the moment its owner leaves.
    if (requestName(bus, kWatcherName, kAllowReplacement) == kPrimaryOwner) {
        becomeWatcher();
    } else {
        // Blocking is acceptable here, as the loop has not started and start() is waiting anyway.
        // There is no reply if the owner left in the meantime; the queued request then brings the
        // name to this host.
        GVariant* reply = g_dbus_connection_call_sync(bus, kBusName, kBusPath, kBusName, "GetNameOwner",
                                                      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) {
            const char* owner = nullptr;
            g_variant_get(reply, "(&s)", &owner);
            // Before the unref, since `owner` points into the reply.
            followWatcher(owner);
            g_variant_unref(reply);
        }
    }
    publish();  // isWatcher() and otherHostExists() hold from the moment start returns
    return {};
}

void StatusHost::Impl::run(std::promise<base::Expected<void>>& ready) {
    pthread_setname_np(pthread_self(), "sni-host");
    // Must come before setUp, otherwise the subscriptions made there would be delivered to a
    // context this thread does not run.
    g_main_context_push_thread_default(context);
    auto started = setUp();
    // Read before `started` is moved into the promise. After set_value the promise may be gone,
    // because it lives on the stack of start().
    bool ok = started.ok();
    ready.set_value(std::move(started));
    if (ok) g_main_loop_run(loop);
    // Closing: cancel what is out and let the answers come in, so that none is left to run.
    stopping = true;
    // Null when the connection itself failed, as do `bus` and the ids tested below.
    if (cancellable) g_cancellable_cancel(cancellable);
    while (pending > 0) g_main_context_iteration(context, TRUE);
    for (auto& t : tracked)
        if (t->signals) g_dbus_connection_signal_unsubscribe(bus, t->signals);
    tracked.clear();
    leaveOtherWatcher();
    if (bus) {
        for (guint id : busSignals) g_dbus_connection_signal_unsubscribe(bus, id);
        if (watcherObject) g_dbus_connection_unregister_object(bus, watcherObject);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_clear_object(&bus);
    }
    // Runs what is still queued, such as an idle publish or the release of a subscription's data.
    // These hold pointers to this Impl, so they have to finish before it is freed.
    while (g_main_context_iteration(context, FALSE)) {
    }
    if (watcherInfo) g_dbus_node_info_unref(watcherInfo);
    g_clear_object(&cancellable);
    g_main_context_pop_thread_default(context);
}

void StatusHost::Impl::stop() {
    if (!thread.joinable()) return;
    // Goes through the context so that a loop asleep in its poll wakes up. The join then lasts
    // until run has finished closing, so the host must not be destroyed from a callback on its own
    // thread.
    g_main_context_invoke(context, [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<Impl*>(data)->loop);
        return G_SOURCE_REMOVE;
    }, this);
    thread.join();
}

// Returns once setUp has finished, so the host is ready or the reason for its failure is known.
base::Expected<std::unique_ptr<StatusHost>> StatusHost::start(Options options) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->context = g_main_context_new();
    impl->loop = g_main_loop_new(impl->context, FALSE);
    std::promise<base::Expected<void>> ready;
    auto started = ready.get_future();
    // The thread gets a plain pointer. Impl stays at one address while its unique_ptr moves into
    // the StatusHost.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw, &ready] { raw->run(ready); });
    auto result = started.get();
    if (!result) {
        // After a failed setUp, run skips the loop and closes by itself. The join is still needed:
        // destroying a joinable std::thread ends the program.
        impl->thread.join();
        return base::Expected<std::unique_ptr<StatusHost>>::failure(result.error());
    }
    return std::unique_ptr<StatusHost>(new StatusHost(std::move(impl)));
}

StatusHost::StatusHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HostCore* StatusHost::core() { return impl_.get(); }

StatusHost::~StatusHost() {
    // First, because the thread uses the loop and the context until it has been joined.
    impl_->stop();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

// Returns a copy, so the caller can keep it while the host publishes newer lists.
std::vector<Item> StatusHost::items() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->published;
}

std::optional<Item> StatusHost::item(const std::string& key) const {
    std::lock_guard lock(impl_->mutex);
    for (const auto& i : impl_->published)
        if (i.key == key) return i;
    return std::nullopt;
}

bool StatusHost::isWatcher() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->publishedWatcher;
}

bool StatusHost::otherHostExists() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->publishedOtherHost;
}

void StatusHost::refresh() {
    // The reads only send requests or set readAgain, so the list does not change under the loop.
    // The results show up later through publish.
    impl_->onThread([impl = impl_.get()] {
        for (auto& t : impl->tracked) impl->read(*t);
    });
}

namespace {

// A call on an item, answered through `done` wherever the host delivers.
void callItem(StatusHost::Impl* impl, const std::string& key, const char* method, GVariant* args,
              StatusHost::Done done) {
    // Accepts a missing `done`. If the host closes while the call is out, call drops the answer
    // and `done` is not run.
    auto finish = [impl, done](base::Expected<void> result) {
        if (done) impl->deliver([done, result] { done(result); });
    };
    // g_variant_new gives a floating reference. Taking it here lets the branch for an unknown key
    // release it; on the other branch GDBus holds its own reference and this one is released after
    // the call.
    GVariant* owned = g_variant_ref_sink(args);
    impl->onThread([impl, key, method, owned, finish] {
        auto* t = impl->find(key);
        if (!t) {
            g_variant_unref(owned);
            finish(base::Expected<void>::failure("no status item " + key));
            return;
        }
        impl->call(t->item.owner, t->item.objectPath, t->interface.c_str(), method, owned, nullptr,
                   [impl, key, serial = t->serial, finish](GVariant*, GError* error) {
                       // A timeout marks the item as silent, but only if it is still the same
                       // registration. Success here does not clear the mark; only a completed read
                       // does.
                       if (auto* t = impl->find(key, serial); t && error && timedOut(error) && t->item.responding) {
                           t->item.responding = false;
                           impl->schedulePublish();
                       }
                       finish(error ? base::Expected<void>::failure(errorText(error)) : base::Expected<void>());
                   });
        g_variant_unref(owned);
    });
}

}  // namespace

void StatusHost::activate(const std::string& key, int x, int y, Done done) {
    callItem(impl_.get(), key, "Activate", g_variant_new("(ii)", x, y), std::move(done));
}

void StatusHost::secondaryActivate(const std::string& key, int x, int y, Done done) {
    callItem(impl_.get(), key, "SecondaryActivate", g_variant_new("(ii)", x, y), std::move(done));
}

void StatusHost::contextMenu(const std::string& key, int x, int y, Done done) {
    callItem(impl_.get(), key, "ContextMenu", g_variant_new("(ii)", x, y), std::move(done));
}

void StatusHost::scroll(const std::string& key, int delta, Orientation orientation, Done done) {
    const char* name = orientation == Orientation::vertical ? "vertical" : "horizontal";
    callItem(impl_.get(), key, "Scroll", g_variant_new("(is)", delta, name), std::move(done));
}

namespace {

// AboutToShow(0), then GetLayout(0, -1, []); `done` runs on the host's thread.
void readMenu(StatusHost::Impl* impl, const std::string& key, StatusHost::MenuDone done) {
    impl->onThread([impl, key, done] {
        auto* t = impl->find(key);
        if (!t || t->item.menuPath.empty()) {
            done(base::Expected<MenuEntry>::failure(t ? "the item has no menu" : "no status item " + key));
            return;
        }
        // Copied because the item may be untracked while AboutToShow is out, and the second call
        // still needs both.
        std::string owner = t->item.owner, path = t->item.menuPath;
        impl->call(owner, path, kMenuInterface, "AboutToShow", g_variant_new("(i)", 0), nullptr,
                   [impl, key, owner, path, done](GVariant*, GError* error) {
                       // Many menus answer AboutToShow with an error; only silence ends the read.
                       if (error && timedOut(error)) {
                           done(base::Expected<MenuEntry>::failure("the menu isn't responding"));
                           return;
                       }
                       // Entry 0 is the root, -1 asks for all levels and the empty list for all
                       // properties. Limits on size and depth are applied by decodeMenuLayout
                       // afterwards.
                       impl->call(owner, path, kMenuInterface, "GetLayout",
                                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                  G_VARIANT_TYPE("(u(ia{sv}av))"), [impl, key, done](GVariant* reply, GError* error) {
                                      if (!reply) {
                                          done(base::Expected<MenuEntry>::failure(errorText(error)));
                                          return;
                                      }
                                      // Child 0 is the layout's revision, which is not used.
                                      GVariant* node = g_variant_get_child_value(reply, 1);
                                      auto layout = decodeMenuLayout(node);
                                      g_variant_unref(node);
                                      if (!layout) {
                                          done(base::Expected<MenuEntry>::failure(layout.error()));
                                          return;
                                      }
                                      for (const auto& note : layout->notes) impl->log("menu of " + key + ": " + note);
                                      done(std::move(layout->root));
                                  });
                   });
    });
}

}  // namespace

void StatusHost::menu(const std::string& key, MenuDone done) {
    Impl* impl = impl_.get();
    // readMenu answers on the host's thread; deliver takes the result to where the caller wants
    // its callbacks.
    readMenu(impl, key, [impl, done](base::Expected<MenuEntry> menu) {
        impl->deliver([done, menu = std::move(menu)] { done(menu); });
    });
}

base::Expected<MenuEntry> StatusHost::menu(const std::string& key) {
    // Shared with the callback, so an answer that comes after the wait below was given up still
    // has a promise to go to.
    auto answer = std::make_shared<std::promise<base::Expected<MenuEntry>>>();
    auto future = answer->get_future();
    readMenu(impl_.get(), key, [answer](base::Expected<MenuEntry> menu) { answer->set_value(std::move(menu)); });
    // Long enough for both calls of readMenu to use their full timeout, plus some slack: with 1000
    // ms each it waits 2200 ms. Must not be called on the host's thread, since the answer needs
    // the loop this would block.
    if (future.wait_for(impl_->options.callTimeout * 2 + std::chrono::milliseconds(200)) != std::future_status::ready)
        return base::Expected<MenuEntry>::failure("the menu isn't responding");
    return future.get();
}

void StatusHost::menuEvent(const std::string& key, int entryId, const std::string& event, Done done) {
    Impl* impl = impl_.get();
    auto finish = [impl, done](base::Expected<void> result) {
        if (done) impl->deliver([done, result] { done(result); });
    };
    impl->onThread([impl, key, entryId, event, finish] {
        auto* t = impl->find(key);
        if (!t || t->item.menuPath.empty()) {
            finish(base::Expected<void>::failure(t ? "the item has no menu" : "no status item " + key));
            return;
        }
        // Milliseconds cut to 32 bits, so the value wraps about every 49.7 days.
        auto timestamp = static_cast<guint32>(g_get_real_time() / 1000);
        // The entry id is sent as given, without a check that the menu has it. The variant is a
        // plain 0, as no event data is passed on.
        impl->call(t->item.owner, t->item.menuPath, kMenuInterface, "Event",
                   g_variant_new("(isvu)", entryId, event.c_str(), g_variant_new_int32(0), timestamp), nullptr,
                   [finish](GVariant*, GError* error) {
                       finish(error ? base::Expected<void>::failure(errorText(error)) : base::Expected<void>());
                   });
    });
}

}  // namespace sni
