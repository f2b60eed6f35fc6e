#!/usr/bin/python3
# A GTK indicator through libayatana-appindicator3: the library publishes the status item and
# its dbusmenu; this script only builds the menu. Each entry writes a line to FILE when clicked.
#   indicator.py FILE
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("AyatanaAppIndicator3", "0.1")
from gi.repository import AyatanaAppIndicator3 as AppIndicator, GLib, Gtk

out = sys.argv[1]


def wrote(text):
    with open(out, "a") as f:
        f.write(text + "\n")


def entry(menu, item, line):
    if line:
        item.connect("activate", lambda *_: wrote(line))
    menu.append(item)
    return item


indicator = AppIndicator.Indicator.new("kestrune-test-indicator", "dialog-information",
                                       AppIndicator.IndicatorCategory.APPLICATION_STATUS)
indicator.set_title("Test Indicator")
indicator.set_status(AppIndicator.IndicatorStatus.ACTIVE)

menu = Gtk.Menu()
entry(menu, Gtk.MenuItem.new_with_mnemonic("_Sync Now"), "sync")
check = Gtk.CheckMenuItem(label="Dark Mode")
check.set_active(True)
entry(menu, check, "dark mode")
entry(menu, Gtk.MenuItem(label="Unavailable"), "unavailable").set_sensitive(False)
more = entry(menu, Gtk.MenuItem(label="More"), None)
submenu = Gtk.Menu()
entry(submenu, Gtk.MenuItem(label="Inner Action"), "inner")
more.set_submenu(submenu)
menu.append(Gtk.SeparatorMenuItem())
quit_item = entry(menu, Gtk.MenuItem(label="Quit"), "quit")
quit_item.connect("activate", lambda *_: Gtk.main_quit())
menu.show_all()
indicator.set_menu(menu)
print("started", flush=True)
Gtk.main()
