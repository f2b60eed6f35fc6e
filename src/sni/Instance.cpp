/*
 * Claims Kestrune's bus name, serves commands under it, and sends commands to whoever holds it.
 * claim() starts a thread with its own main context, which connects, registers the object,
 * requests the name and reports the outcome through a promise; only the winner goes on to run the
 * loop. A request then passes from the vtable through serve(), which checks the caller's user, to
 * handle(), which runs the handler directly or through post. A shared Answer travels along and
 * carries the reply back. Destroying the Instance stops the loop and joins the thread.
 */
#include "sni/Instance.h"

#include <gio/gio.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "sni/Bus.h"

namespace sni {

namespace {

constexpr const char* kPath = "/org/kestrune/Kestrune";
// Must equal the interface name in kXml: the server is registered from the XML, while send() calls
// by this constant.
constexpr const char* kInterface = "org.kestrune.Kestrune";
// GDBus checks incoming calls against this description and itself refuses unknown methods and
// wrong argument types. Each method returns one string, which give() and send() both rely on. A
// new method needs changes here, in methodName(), in the vtable's chain and, if it takes
// arguments, in send().
constexpr const char* kXml = R"(
<node>
  <interface name="org.kestrune.Kestrune">
    <method name="Toggle"><arg type="s" direction="out"/></method>
    <method name="List"><arg type="s" direction="out"/></method>
    <method name="Picker"><arg type="s" direction="out"/></method>
    <method name="Activate">
      <arg name="name" type="s" direction="in"/><arg name="entry" type="s" direction="in"/>
      <arg type="s" direction="out"/>
    </method>
    <method name="Screenshot"><arg name="file" type="s" direction="in"/><arg type="s" direction="out"/></method>
  </interface>
</node>)";

// Answers an invocation exactly once: with the handler's reply, or with an error when the
// handler lets its Reply go unanswered.
struct Answer {
    // Returning a value or an error uses up the invocation's reference, so the pointer must not be
    // touched after that; the flag below sees to it.
    GDBusMethodInvocation* invocation;
    // Replies may come from different threads; the exchange lets only the first one through.
    std::atomic<bool> answered{false};

    explicit Answer(GDBusMethodInvocation* i) : invocation(i) {}
    // Runs when the last holder lets go, for example when a handler drops its Reply. If an answer
    // was given already, it does nothing.
    ~Answer() { fail("Kestrune gave no answer"); }
    void give(const base::Expected<std::string>& result) {
        if (!result) return fail(result.error());
        if (answered.exchange(true)) return;
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", result->c_str()));
    }
    void fail(const std::string& text) {
        if (answered.exchange(true)) return;
        // send() removes this error name again through errorText(), so the asker sees only the
        // text.
        g_dbus_method_invocation_return_dbus_error(invocation, "org.kestrune.Kestrune.Error.Failed", text.c_str());
    }
};

}  // namespace

// The spellings must match the methods in kXml, since send() calls by them.
const char* methodName(InstanceRequest::Method method) {
    switch (method) {
        case InstanceRequest::Method::toggle: return "Toggle";
        case InstanceRequest::Method::list: return "List";
        case InstanceRequest::Method::picker: return "Picker";
        case InstanceRequest::Method::activate: return "Activate";
        case InstanceRequest::Method::screenshot: return "Screenshot";
    }
    return "";
}

struct Instance::Impl {
    Options options;
    // A context of its own keeps bus callbacks on the instance's thread and out of the
    // application's main loop.
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* info = nullptr;
    guint object = 0;
    std::thread thread;

    // The thread uses both until it ends, so it must be joined first, as claim() and ~Instance()
    // do.
    ~Impl() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Only connections of this user reach the handler. A session bus admits no one else, but
    // the check costs one call and holds on a bus that is set up more loosely.
    void serve(const std::string& sender, InstanceRequest request, std::shared_ptr<Answer> answer) {
        // Asynchronous, because this runs on the bus thread, which must go on dispatching
        // meanwhile. The bus has 2000 ms to name the user; a timeout counts as a refusal.
        g_dbus_connection_call(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixUser",
            g_variant_new("(s)", sender.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* pending = static_cast<std::tuple<Impl*, InstanceRequest, std::shared_ptr<Answer>>*>(data);
                // The callback runs once, on failure too, and owns the tuple. Emptying and freeing
                // it first means no return below can leak it.
                auto [impl, request, answer] = std::move(*pending);
                delete pending;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                guint32 uid = 0;
                // Kept apart from uid because 0 is also root's number: a failed lookup would
                // otherwise match when Kestrune runs as root.
                bool known = reply != nullptr;
                if (reply) {
                    g_variant_get(reply, "(u)", &uid);
                    g_variant_unref(reply);
                }
                if (!known || uid != getuid()) return answer->fail("only the user who runs Kestrune may ask it");
                impl->handle(std::move(request), std::move(answer));
            },
            new std::tuple<Impl*, InstanceRequest, std::shared_ptr<Answer>>(this, std::move(request), std::move(answer)));
    }

    void handle(InstanceRequest request, std::shared_ptr<Answer> answer) {
        // Holds a copy of the handler and no pointer to Impl, so post may run it after the
        // Instance is gone. If post discards it, the last Answer reference goes and the asker gets
        // an error.
        auto run = [handle = options.handle, request = std::move(request), answer] {
            if (!handle) return answer->fail("Kestrune takes no commands");
            handle(request, [answer](base::Expected<std::string> result) { answer->give(result); });
        };
        if (options.post) options.post(std::move(run));
        else run();
    }
};

// Blocks until the thread has reported how the claim went. The bus work happens on that thread so
// that its callbacks belong to that thread's context.
base::Expected<Instance::Claim> Instance::claim(Options options) {
    using Result = base::Expected<Claim>;
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    std::promise<Result> ready;
    auto started = ready.get_future();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw, &ready] {
        // Linux allows thread names of at most 15 characters.
        pthread_setname_np(pthread_self(), "sni-instance");
        // Must precede the connection and the registration: GDBus delivers callbacks to the
        // context that is the thread's default at that time.
        g_main_context_push_thread_default(raw->context);
        auto connected = connectToBus(raw->options.busAddress);
        bool serving = false;
        if (!connected) {
            ready.set_value(Result::failure(connected.error()));
        } else {
            raw->bus = *connected;
            raw->info = g_dbus_node_info_new_for_xml(kXml, nullptr);
            // Can be static because the functions capture nothing; the Impl arrives through the
            // data pointer given at registration.
            static const GDBusInterfaceVTable vtable = {
                [](GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* args,
                   GDBusMethodInvocation* invocation, gpointer data) {
                    InstanceRequest request;
                    std::string_view m = method;
                    if (m == "Toggle") {
                        request.method = InstanceRequest::Method::toggle;
                    } else if (m == "List") {
                        request.method = InstanceRequest::Method::list;
                    } else if (m == "Picker") {
                        request.method = InstanceRequest::Method::picker;
                    } else if (m == "Activate") {
                        request.method = InstanceRequest::Method::activate;
                        const char *name, *entry;
                        // "&s" borrows the text from args, so it is copied into the request, which
                        // outlives this call.
                        g_variant_get(args, "(&s&s)", &name, &entry);
                        request.name = name;
                        request.entry = entry;
                    } else {
                        // Only Screenshot is left here, as GDBus lets through no method that kXml
                        // does not list.
                        request.method = InstanceRequest::Method::screenshot;
                        const char* file;
                        g_variant_get(args, "(&s)", &file);
                        request.file = file;
                    }
                    // From here on each way out answers the asker, if only through Answer's
                    // destructor.
                    auto answer = std::make_shared<Answer>(invocation);
                    // A relative path would be taken from the running instance's folder, not the asker's.
                    if (request.method == InstanceRequest::Method::screenshot && !g_path_is_absolute(request.file.c_str()))
                        return answer->fail("the screenshot's file must be an absolute path");
                    static_cast<Impl*>(data)->serve(sender, std::move(request), std::move(answer));
                },
                nullptr,
                nullptr,
                {}};
            // Registered before the name is requested, so a client that finds the name also finds
            // the object. Calls that arrive early wait in the context until the loop runs.
            raw->object = g_dbus_connection_register_object(raw->bus, kPath, raw->info->interfaces[0], &vtable, raw,
                                                            nullptr, nullptr);
            constexpr guint kDoNotQueue = 4;
            // Without queueing, a taken name is answered with 3 and this connection does not
            // inherit it later when the owner quits.
            guint32 answer = requestName(raw->bus, kInstanceName, kDoNotQueue);
            if (answer == 1) {
                serving = true;
                ready.set_value(Claim{});
            } else {
                Claim other;
                // Asks who holds the name, so that the caller can tell a running primary from a
                // failure. A blocking call is fine here, as this thread serves nobody yet.
                GVariant* reply = g_dbus_connection_call_sync(
                    raw->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                    g_variant_new("(s)", kInstanceName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                    nullptr);
                if (reply) {
                    const char* owner;
                    g_variant_get(reply, "(&s)", &owner);
                    other.owner = owner;
                    g_variant_unref(reply);
                }
                ready.set_value(answer == 0 ? Result::failure("the bus refused the name " + std::string(kInstanceName))
                                            : Result(std::move(other)));
            }
        }
        // When the claim did not succeed the loop is skipped and the thread goes straight to its
        // cleanup.
        if (serving) g_main_loop_run(raw->loop);
        if (raw->bus) {
            // The object goes first, while the connection is still there to unregister it from;
            // then the connection is closed and released.
            if (raw->object) g_dbus_connection_unregister_object(raw->bus, raw->object);
            g_dbus_connection_close_sync(raw->bus, nullptr, nullptr);
            g_clear_object(&raw->bus);
        }
        // Runs callbacks that are already due, without waiting for more, so that they can free
        // what they hold. The Impl they use is still alive, because it is destroyed only after the
        // join.
        while (g_main_context_iteration(raw->context, FALSE)) {
        }
        if (raw->info) g_dbus_node_info_unref(raw->info);
        g_main_context_pop_thread_default(raw->context);
    });
    auto result = started.get();
    if (!result || !result->owner.empty()) {
        // The thread ends by itself here, and a std::thread must be joined before it is destroyed.
        impl->thread.join();
        return result;
    }
    // The constructor is private, which rules out std::make_unique.
    result->primary = std::unique_ptr<Instance>(new Instance(std::move(impl)));
    return result;
}

Instance::Instance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The quit is queued on the thread's context instead of being called directly: a quit that came
// before g_main_loop_run would be lost, whereas a queued one runs once the loop starts. Must not
// run on the bus thread itself, for instance in a handler without post, since a thread cannot join
// itself.
Instance::~Instance() {
    g_main_context_invoke(impl_->context, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, impl_->loop);
    impl_->thread.join();
}

// Makes a short-lived connection for one blocking call, so it works without an Instance or a
// running main loop.
base::Expected<std::string> Instance::send(const InstanceRequest& request, const std::string& busAddress,
                                           std::chrono::milliseconds timeout) {
    using Result = base::Expected<std::string>;
    // A context of its own, so that nothing of the caller's runs while it waits.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    auto connected = connectToBus(busAddress);
    // A starting value only; each path below replaces it.
    Result result = Result::failure("");
    if (!connected) {
        result = Result::failure(connected.error());
    } else {
        // Stays null for the methods without arguments. Otherwise the call takes over the floating
        // reference, so nothing is unreferenced here.
        GVariant* args = nullptr;
        switch (request.method) {
            case InstanceRequest::Method::activate:
                args = g_variant_new("(ss)", request.name.c_str(), request.entry.c_str());
                break;
            case InstanceRequest::Method::screenshot: args = g_variant_new("(s)", request.file.c_str()); break;
            default: break;
        }
        GError* error = nullptr;
        // No auto-start: the bus must not launch a service for the name, so a missing primary
        // shows up as an error.
        GVariant* reply = g_dbus_connection_call_sync(*connected, kInstanceName, kPath, kInterface,
                                                      methodName(request.method), args, G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(timeout.count()),
                                                      nullptr, &error);
        if (reply) {
            const char* text;
            g_variant_get(reply, "(&s)", &text);
            result = std::string(text);
            g_variant_unref(reply);
        } else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
            // Both errors mean that nobody owns the name, which is clearer to the user than the
            // bus's own wording.
            result = Result::failure("Kestrune is not running on this desktop");
            g_error_free(error);
        } else {
            // Covers a timeout as well as the texts that Answer::fail sends.
            result = Result::failure(errorText(error));
            g_error_free(error);
        }
        g_dbus_connection_close_sync(*connected, nullptr, nullptr);
        g_object_unref(*connected);
    }
    // Lets what closing the connection left in the context finish before the context is released.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return result;
}

}  // namespace sni
