/*
 * Opens private bus connections, asks for bus names and turns GLib errors into readable text. The
 * calls block, and failures come back as values. The caller owns the returned connection and must
 * close and unref it.
 */
#include "sni/Bus.h"

namespace sni {

base::Expected<GDBusConnection*> connectToBus(const std::string& given) {
    using Result = base::Expected<GDBusConnection*>;
    GError* error = nullptr;
    std::string address = given;
    if (address.empty()) {
        char* session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!session) {
            std::string why = error->message;
            g_error_free(error);
            return Result::failure("no session bus: " + why);
        }
        address = session;
        g_free(session);
    }
    // The message-bus flag makes GDBus send the Hello call, without which a bus gives no unique
    // name and routes nothing.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        std::string why = error->message;
        g_error_free(error);
        return Result::failure("cannot connect to the bus: " + why);
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

std::string errorText(const GError* error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return "no answer in time";
    // GDBus puts a remote error's D-Bus name before its message: "GDBus.Error:org.x.Y: text".
    GError* copy = g_error_copy(error);
    // Stripping edits the message in place, hence the copy of the const error.
    // "GDBus.Error:org.kestrune.Kestrune.Error.Failed: Kestrune gave no answer" becomes "Kestrune
    // gave no answer".
    if (g_dbus_error_is_remote_error(copy)) g_dbus_error_strip_remote_error(copy);
    std::string text = copy->message;
    g_error_free(copy);
    return text;
}

guint32 requestName(GDBusConnection* bus, const std::string& name, guint flags) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name.c_str(), flags), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // 0 is none of the bus's own answers, so it can stand for a failed call.
    if (!reply) return 0;
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    return answer;
}

}  // namespace sni
