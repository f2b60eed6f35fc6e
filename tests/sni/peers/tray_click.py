#!/usr/bin/python3
# Clicks Kestrune's own status item as a tray does: finds the item whose Id is "kestrune" among
# the watcher's registered items and calls its Activate(x, y) with the click's place on the
# screen (pixels from the top left).   tray_click.py X Y
import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(dest, path, iface, method, args, reply):
    return bus.call_sync(dest, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 2000, None)


def get(dest, path, iface, name):
    return call(dest, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (iface, name)),
                "(v)").unpack()[0]


x, y = int(sys.argv[1]), int(sys.argv[2])
for entry in get("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                 "RegisteredStatusNotifierItems"):
    slash = entry.find("/")
    service, path = entry[:slash], entry[slash:]
    if get(service, path, "org.kde.StatusNotifierItem", "Id") == "kestrune":
        call(service, path, "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (x, y)), None)
        sys.exit(0)
sys.exit("Kestrune's own item is not registered with the watcher")
