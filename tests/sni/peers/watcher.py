#!/usr/bin/python3
# A minimal org.kde.StatusNotifierWatcher of the tests' own, standing for a desktop's tray: it
# keeps the registered items ("service/path"), drops those whose owner leaves, and prints
# "watching" once it owns the name and "host NAME" for each host that registers.
from gi.repository import Gio, GLib
import signal

XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
<signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
<signal name="StatusNotifierHostRegistered"/><signal name="StatusNotifierHostUnregistered"/>
</interface></node>"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
items = {}  # entry -> owner
hosts = set()
loop = GLib.MainLoop()
PATH, IFACE = "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher"


def on_call(conn, sender, path, iface, method, params, invocation):
    (arg,) = params.unpack()
    if method == "RegisterStatusNotifierItem":
        entry = sender + arg if arg.startswith("/") else arg + "/StatusNotifierItem"
        owner = sender if arg.startswith("/") or arg.startswith(":") else bus.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
            GLib.Variant("(s)", (arg,)), GLib.VariantType("(s)"), 0, -1, None).unpack()[0]
        items[entry] = owner
        invocation.return_value(None)
        bus.emit_signal(None, PATH, IFACE, "StatusNotifierItemRegistered", GLib.Variant("(s)", (entry,)))
    else:
        hosts.add(sender)
        invocation.return_value(None)
        print("host %s" % arg, flush=True)
        bus.emit_signal(None, PATH, IFACE, "StatusNotifierHostRegistered", None)


def on_get(conn, sender, path, iface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", list(items))
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", bool(hosts))
    return GLib.Variant("i", 0)


def owner_changed(conn, sender, path, iface, member, params):
    name, old, new = params.unpack()
    if new:
        return
    for entry, owner in list(items.items()):
        if owner == name:
            del items[entry]
            bus.emit_signal(None, PATH, IFACE, "StatusNotifierItemUnregistered", GLib.Variant("(s)", (entry,)))
    hosts.discard(name)


bus.register_object(PATH, info, on_call, on_get, None)
bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
                     None, 0, owner_changed)
reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", ("org.kde.StatusNotifierWatcher", 4)), GLib.VariantType("(u)"), 0, -1, None)
print("watching" if reply.unpack()[0] == 1 else "refused", flush=True)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
loop.run()
