/*
 * Publishes the program's own status item on the host's bus connection and keeps it registered
 * with the current watcher. publish exports the object on the host's thread, adds a role listener
 * and runs update once; after that each change of watcher or of other trays runs update again.
 * Calls from a tray go through called to the handlers in Options by way of the host's deliver. The
 * destructor undoes the export on the host's thread. Only registeredNow crosses threads without
 * going through that thread.
 */
#include "sni/OwnItem.h"

#include <future>

#include "sni/Bus.h"
#include "sni/HostCore.h"

namespace sni {

namespace {

// update registers with the bare unique name, which a watcher takes to mean an item at this path,
// so the two must agree.
constexpr const char* kPath = "/StatusNotifierItem";
// GDBus answers introspection from this and checks incoming arguments against it. What
// Impl::property returns for a name must have the type given here.
constexpr const char* kXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewToolTip"/>
    <signal name="NewStatus"><arg type="s"/></signal>
  </interface>
</node>)xml";

// Returns a floating reference, which the g_variant_new or property reply that receives it takes
// over. The bytes are copied, so the pixmaps need not outlive the call.
GVariant* pixmapsVariant(const std::vector<Pixmap>& pixmaps) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& p : pixmaps) {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", p.width, p.height, bytes);
    }
    return g_variant_builder_end(&builder);
}

}  // namespace

// Lives on the host's thread: every member below is touched there only, except `registeredNow`.
struct OwnItem::Impl : std::enable_shared_from_this<OwnItem::Impl> {
    // Borrowed from the StatusHost, which therefore has to outlive the item.
    HostCore* host = nullptr;
    Options options;
    GDBusNodeInfo* info = nullptr;
    // The id GDBus gave the export, 0 while there is none.
    guint object = 0;
    // The key of this item's entry in the host's roleListeners, needed to remove it again.
    int listener = 0;
    std::string registeredWith;  // the watcher that has the item, "" none
    // Atomic because registered() reads it from the caller's thread.
    std::atomic<bool> registeredNow{false};

    GVariant* property(std::string_view name) {
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string("kestrune");
        if (name == "Title") return g_variant_new_string("Kestrune");
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconPixmap") return pixmapsVariant(options.icon);
        if (name == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", pixmapsVariant({}), "Kestrune", options.toolTip.c_str());
        if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        return g_variant_new_string("");  // the icon names and theme path: the pixmap is the icon
    }

    // Scroll and methods whose handler was not set end here without effect. The tray gets its
    // reply in either case, from the vtable function in publish.
    void called(std::string_view method, GVariant* args) {
        std::function<void(int, int)> handler = method == "Activate"            ? options.onActivate
                                                : method == "SecondaryActivate" ? options.onSecondaryActivate
                                                : method == "ContextMenu"       ? options.onContextMenu
                                                                                : nullptr;
        if (!handler || !g_variant_is_of_type(args, G_VARIANT_TYPE("(ii)"))) return;
        int x = 0, y = 0;
        g_variant_get(args, "(ii)", &x, &y);
        // The closure holds copies of the handler and the coordinates, not of Impl, so it can
        // still run after the item was withdrawn.
        host->deliver([handler, x, y] { handler(x, y); });
    }

    // Registers with the watcher whenever a tray other than the host is there to show the item.
    void update() {
        std::string watcher = host->watcherOwner();
        // Forgetting the watcher here makes a later update register again, even when the same
        // watcher is still there once a tray returns.
        if (!host->otherHostExistsNow() || watcher.empty()) {
            registeredWith.clear();
            registeredNow = false;
            return;
        }
        if (watcher == registeredWith) return;
        // The reply may come after the item is gone. A weak pointer lets the callback notice that
        // instead of keeping Impl alive.
        std::weak_ptr<Impl> weak = weak_from_this();
        auto* box = new std::pair<std::weak_ptr<Impl>, std::string>(weak, watcher);
        // When this host is the watcher itself, the call goes to its own connection and takes the
        // same path as one from another program.
        g_dbus_connection_call(
            host->bus, watcher.c_str(), "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
            "RegisterStatusNotifierItem", g_variant_new("(s)", host->uniqueName.c_str()), nullptr,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes the box back, so it is freed on each way out of the callback.
                std::unique_ptr<std::pair<std::weak_ptr<Impl>, std::string>> box(
                    static_cast<std::pair<std::weak_ptr<Impl>, std::string>*>(data));
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                auto self = box->first.lock();
                // The watcher may have changed during the call. A reply from the former one must
                // not mark the item as registered with the present one.
                if (self && reply && self->host->watcherOwner() == box->second) {
                    self->registeredWith = box->second;
                    self->registeredNow = true;
                }
                if (reply) g_variant_unref(reply);
            },
            box);
    }
};

// Blocks until the host's thread has exported the item or failed to. An empty string through the
// promise means success, anything else is the error text.
base::Expected<std::unique_ptr<OwnItem>> OwnItem::publish(StatusHost& statusHost, Options options) {
    using Result = base::Expected<std::unique_ptr<OwnItem>>;
    auto impl = std::make_shared<Impl>();
    impl->host = statusHost.core();
    impl->options = std::move(options);
    std::promise<std::string> exported;
    auto done = exported.get_future();
    impl->host->onThread([impl, &exported] {
        impl->info = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* args,
               GDBusMethodInvocation* invocation, gpointer data) {
                static_cast<Impl*>(data)->called(method, args);
                // Replies at once with an empty result; what the handler does or returns never
                // reaches the tray.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            [](GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
               gpointer data) -> GVariant* { return static_cast<Impl*>(data)->property(property); },
            nullptr,
            {}};
        GError* error = nullptr;
        // GDBus gets a bare pointer to Impl and no function to release it, so the object has to be
        // unregistered before Impl goes.
        impl->object = g_dbus_connection_register_object(impl->host->bus, kPath, impl->info->interfaces[0], &vtable,
                                                         impl.get(), nullptr, &error);
        if (!impl->object) {
            exported.set_value(errorText(error));
            g_error_free(error);
            return;
        }
        // Comes after the export, so that a watcher told of the item can read its properties right
        // away.
        impl->listener = impl->host->nextListener++;
        impl->host->roleListeners[impl->listener] = [raw = impl.get()] { raw->update(); };
        // Listeners run only on a change of role, so the state at this moment needs a call of its
        // own.
        impl->update();
        exported.set_value("");
    });
    std::string error = done.get();
    if (!error.empty()) return Result::failure("cannot publish Kestrune's status item: " + error);
    return std::unique_ptr<OwnItem>(new OwnItem(std::move(impl)));
}

OwnItem::OwnItem(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

OwnItem::~OwnItem() {
    // Touches the listener map and the export, both of which belong to the host's thread. The copy
    // of the shared pointer keeps Impl alive while it runs.
    auto withdraw = [impl = impl_] {
        impl->host->roleListeners.erase(impl->listener);
        g_dbus_connection_unregister_object(impl->host->bus, impl->object);
        g_dbus_node_info_unref(impl->info);
    };
    // On the host's own thread the wait below would never end, because the queued work would need
    // that same thread.
    if (g_main_context_is_owner(impl_->host->context)) {
        withdraw();
        return;
    }
    std::promise<void> withdrawn;
    impl_->host->onThread([&] {
        withdraw();
        withdrawn.set_value();
    });
    // Waiting keeps `withdraw` and the promise, captured by reference, alive until the other
    // thread is done with them.
    withdrawn.get_future().wait();
}

bool OwnItem::registered() const { return impl_->registeredNow; }

}  // namespace sni
