#!/usr/bin/python3
# A status item of the tests' own, through GDBus: it registers in one of the three forms a
# watcher meets, answers the item's properties and methods, and says what was called on it.
#   item.py --form wellknown|unique|path [--id ID] [--title T] [--count N] [--calls FILE]
# SIGUSR1: a new title, announced with NewTitle. SIGUSR2: a new title, announced with nothing.
# It prints "registered N" each time its items are in a watcher's list.
import argparse, os, signal, sys
from gi.repository import Gio, GLib

XML = """<node><interface name="org.kde.StatusNotifierItem">
<property name="Id" type="s" access="read"/><property name="Title" type="s" access="read"/>
<property name="Category" type="s" access="read"/><property name="Status" type="s" access="read"/>
<property name="IconName" type="s" access="read"/><property name="IconPixmap" type="a(iiay)" access="read"/>
<property name="ToolTip" type="(sa(iiay)ss)" access="read"/><property name="ItemIsMenu" type="b" access="read"/>
<property name="WindowId" type="i" access="read"/>
<method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
<method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
<method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
<method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
<signal name="NewTitle"/><signal name="NewStatus"><arg type="s"/></signal>
</interface></node>"""

parser = argparse.ArgumentParser()
parser.add_argument("--form", default="unique")
parser.add_argument("--id", default="peer")
parser.add_argument("--title", default="Peer")
parser.add_argument("--count", type=int, default=1)
parser.add_argument("--calls", default="")
args = parser.parse_args()

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
state = {"title": args.title, "renamed": 0}
loop = GLib.MainLoop()


def path_of(i):
    if args.form == "path":
        return "/org/ayatana/NotificationItem/%s_%d" % (args.id.replace("-", "_"), i)
    return "/StatusNotifierItem" if i == 0 else "/StatusNotifierItem%d" % i


def on_call(conn, sender, path, iface, method, params, invocation):
    if args.calls:
        with open(args.calls, "a") as f:
            f.write("%s %s %s\n" % (path, method, " ".join(str(v) for v in params.unpack())))
    invocation.return_value(None)


def on_get(conn, sender, path, iface, name):
    pixel = GLib.Variant("a(iiay)", [(1, 1, bytes([255, 0, 128, 255]))])
    values = {
        "Id": GLib.Variant("s", args.id), "Title": GLib.Variant("s", state["title"]),
        "Category": GLib.Variant("s", "ApplicationStatus"), "Status": GLib.Variant("s", "Active"),
        "IconName": GLib.Variant("s", "peer-icon"), "IconPixmap": pixel,
        "ToolTip": GLib.Variant("(sa(iiay)ss)", ("", [], state["title"], "a peer")),
        "ItemIsMenu": GLib.Variant("b", False), "WindowId": GLib.Variant("i", 0),
    }
    return values[name]


for i in range(args.count):
    bus.register_object(path_of(i), info, on_call, on_get, None)

names = []
if args.form == "wellknown":
    name = "org.kde.StatusNotifierItem-%d-1" % os.getpid()
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"), 0, -1, None)
    names = [name]


def register(*_):
    done = 0
    for i in range(args.count):
        entry = names[0] if names else (path_of(i) if args.form == "path" else bus.get_unique_name())
        try:
            bus.call_sync("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                          "RegisterStatusNotifierItem", GLib.Variant("(s)", (entry,)), None, 0, 2000, None)
            done += 1
        except GLib.Error:
            pass
    print("registered %d" % done, flush=True)


def appeared(conn, name, owner):
    register()


Gio.bus_watch_name_on_connection(bus, "org.kde.StatusNotifierWatcher", 0, appeared, None)


def rename(announce):
    state["renamed"] += 1
    state["title"] = "%s %d" % (args.title, state["renamed"])
    if announce:
        for i in range(args.count):
            bus.emit_signal(None, path_of(i), "org.kde.StatusNotifierItem", "NewTitle", None)
    print("title %s" % state["title"], flush=True)
    return GLib.SOURCE_CONTINUE


GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, rename, True)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, rename, False)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
print("started", flush=True)
loop.run()
