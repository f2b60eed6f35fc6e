#!/usr/bin/env bash
# The real picker window and a menu drawn by Kestrune, on a real X server: --toggle shows and
# hides the window (seen on the screen itself), type-to-find and Return open the indicator's
# menu in a pop-up window, and the menu's mnemonic key clicks its entry in the application.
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
xdotool key Return
menu_shown() { "$kestrune" desktop --screenshot "$work/menu.png" 2>/dev/null && grab_screen "$work/menu-screen.png"; }
poll 5 menu_shown || fail "nothing shown after Return"
sleep 0.3
# "_Sync Now": S is its mnemonic.
xdotool key s
poll 5 grep -qx sync "$work/clicks" || fail "the mnemonic of the drawn menu did not click Sync Now"
kill -0 "$kestrune_pid" 2>/dev/null || fail "Kestrune ended"
[ -n "${KESTRUNE_E2E_SHOTS:-}" ] && cp "$work/picker.png" "$work/menu.png" "$work/menu-screen.png" "$KESTRUNE_E2E_SHOTS"/
echo PASS
