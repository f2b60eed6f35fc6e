#!/usr/bin/env bash
# The real picker window and a menu drawn by Kestrune, on a real X server: --toggle shows and
# hides the window (seen on the screen itself), type-to-find and Return open the indicator's
# menu in a pop-up window under the picked cell (wherever the pointer is), the menu's mnemonic
# key clicks its entry in the application, a tray's click on Kestrune's own item opens the
# picker under that item, and the global shortcut closes it and opens it again at the top right.
kestrune=$1
source "$(dirname "$0")/desktop_lib.sh"
command -v xdotool >/dev/null 2>&1 || { echo "SKIP: xdotool is not installed"; exit 77; }

start_session
# A tray is there (as on most desktops), so Kestrune shows no first-run hint about its icon.
start_other_watcher
start_kestrune
start_indicator
poll 15 listed '"Test Indicator" in byname' || fail "the indicator is not listed"

# How much of the screen's top right quarter differs between two grabs, in pixels.
differ() {
    "$python" - "$1" "$2" <<'PY'
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
a, b = (GdkPixbuf.Pixbuf.new_from_file(p) for p in sys.argv[1:3])
w, h, n = a.get_width(), a.get_height(), a.get_n_channels()
pa, pb, stride = a.get_pixels(), b.get_pixels(), a.get_rowstride()
count = 0
for y in range(0, h // 2):
    row = y * stride
    for x in range(w // 2, w):
        i = row + x * n
        if pa[i:i + 3] != pb[i:i + 3]:
            count += 1
print(count)
PY
}

# The box of the screen that differs between two grabs: "left top right bottom", or nothing.
changed_box() {
    "$python" - "$1" "$2" <<'PY'
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
a, b = (GdkPixbuf.Pixbuf.new_from_file(p) for p in sys.argv[1:3])
w, h, n, stride = a.get_width(), a.get_height(), a.get_n_channels(), a.get_rowstride()
pa, pb = a.get_pixels(), b.get_pixels()
xs, ys = [], []
for y in range(h):
    ra, rb = pa[y * stride:y * stride + w * n], pb[y * stride:y * stride + w * n]
    if ra == rb:
        continue
    changed = [x for x in range(w) if ra[x * n:x * n + 3] != rb[x * n:x * n + 3]]
    if changed:
        xs += [changed[0], changed[-1]]
        ys.append(y)
if xs:
    print(min(xs), min(ys), max(xs) + 1, max(ys) + 1)
PY
}

grab_screen "$work/before.png"
"$kestrune" desktop --toggle || fail "--toggle did not answer"
shown() { grab_screen "$work/shown.png" && [ "$(differ "$work/before.png" "$work/shown.png")" -gt 2000 ]; }
poll 5 shown || fail "--toggle showed no window at the top right"
"$kestrune" desktop --screenshot "$work/picker.png" || fail "--screenshot of the picker"
"$kestrune" desktop --toggle || fail "--toggle (hide) did not answer"
hidden() { grab_screen "$work/hidden.png" && [ "$(differ "$work/before.png" "$work/hidden.png")" -eq 0 ]; }
poll 5 hidden || fail "the second --toggle left the window on the screen"

# Type-to-find in the real window, Return opens the item: its menu, drawn by Kestrune.
"$kestrune" desktop --toggle || fail "--toggle did not answer"
poll 5 shown || fail "the picker did not show again"
xdotool type --delay 30 "test ind"
# The pointer rests away from the picker, at the screen's middle.
xdotool mousemove 640 400
"$kestrune" desktop --picker >"$work/picker.json" || fail "--picker did not answer"
cell=$("$python" -c 'import json, sys; c = [c for c in json.load(open(sys.argv[1]))["picker"]["cells"] if c["name"] == "Test Indicator"]
print(*(round(v) for v in c[0]["frame"]) if c else "")' "$work/picker.json")
[ -n "$cell" ] || fail "the picker shows no cell for the indicator: $(cat "$work/picker.json")"
read -r cell_x cell_y cell_w cell_h <<<"$cell"
xdotool key Return
menu_shown() {
    "$kestrune" desktop --screenshot "$work/menu.png" 2>/dev/null && grab_screen "$work/menu-screen.png" &&
        [ -n "$(changed_box "$work/before.png" "$work/menu-screen.png")" ]
}
poll 5 menu_shown || fail "nothing shown after Return"
sleep 0.3
grab_screen "$work/menu-screen.png"
read -r menu_left menu_top menu_right menu_bottom <<<"$(changed_box "$work/before.png" "$work/menu-screen.png")"
# As a tray opens an item's menu under its icon: the menu's top left at the cell's bottom left.
[ $((menu_left - cell_x)) -ge -2 ] && [ $((menu_left - cell_x)) -le 2 ] &&
    [ $((menu_top - cell_y - cell_h)) -ge -2 ] && [ $((menu_top - cell_y - cell_h)) -le 2 ] ||
    fail "the menu opened at $menu_left,$menu_top, not under the picked cell at $cell_x,$cell_y (${cell_w}x$cell_h)"
# "_Sync Now": S is its mnemonic.
xdotool key s
poll 5 grep -qx sync "$work/clicks" || fail "the mnemonic of the drawn menu did not click Sync Now"

# The tray shows Kestrune's own item; its click (Activate at the click's place on the screen)
# opens the picker right under it, its right edge at the item.
picker_frame() {
    "$kestrune" desktop --picker >"$work/picker.json" &&
        "$python" -c 'import json, sys; p = json.load(open(sys.argv[1]))["picker"]
sys.exit(0) if p["visible"] else sys.exit(1)' "$work/picker.json"
}
picker_frame && fail "the picker is still open after the menu"
"$python" "$peers/tray_click.py" 700 12 || fail "the tray could not click Kestrune's own item"
poll 5 picker_frame || fail "a tray's click on Kestrune's own item opened no picker"
"$python" -c 'import json, sys; x, y, w, h = json.load(open(sys.argv[1]))["picker"]["frame"]
sys.exit(0 if abs(x + w - 700) <= 2 and 12 < y <= 12 + 12 else 1)' "$work/picker.json" ||
    fail "the picker is not under Kestrune's own item at 700,12: $(cat "$work/picker.json")"

# On X11 Kestrune holds Ctrl+Alt+Super+T itself: it closes the picker and opens it again, with
# Caps Lock on too.
picker_hidden() { ! picker_frame; }
xdotool key ctrl+alt+super+t
poll 5 picker_hidden || fail "Ctrl+Alt+Super+T did not close the picker"
xdotool key Caps_Lock ctrl+alt+super+t Caps_Lock
poll 5 picker_frame || fail "Ctrl+Alt+Super+T with Caps Lock on did not open the picker"
# A shortcut opens it where a shortcut does, at the screen's top right, not at the tray's last click.
"$python" -c 'import json, sys; x, y, w, h = json.load(open(sys.argv[1]))["picker"]["frame"]
sys.exit(0 if abs(x + w - (1280 - 6)) <= 2 and y <= 12 else 1)' "$work/picker.json" ||
    fail "the shortcut opened the picker away from the top right: $(cat "$work/picker.json")"
kill -0 "$kestrune_pid" 2>/dev/null || fail "Kestrune ended"
[ -n "${KESTRUNE_E2E_SHOTS:-}" ] && cp "$work/picker.png" "$work/menu.png" "$work/menu-screen.png" "$KESTRUNE_E2E_SHOTS"/
echo PASS
