#!/usr/bin/env bash
# Kestrune on a real desktop session, end to end: a GTK indicator (libayatana-appindicator3)
# and copyq publish status items; Kestrune lists them by their proper names with their menus,
# clicks entries as a person would (the applications do their work), survives a stopped
# application, and forgets applications that quit.
#   desktop_items.sh KESTRUNE own     Kestrune is the session's watcher
#   desktop_items.sh KESTRUNE other   another watcher was there first
kestrune=$1
mode=${2:-own}
source "$(dirname "$0")/desktop_lib.sh"
command -v xdotool >/dev/null 2>&1 || { echo "SKIP: xdotool is not installed"; exit 77; }

start_session
[ "$mode" = other ] && start_other_watcher
start_kestrune
start_indicator
start_copyq

poll 15 listed '"Test Indicator" in byname and "CopyQ" in byname' || fail "not both items listed: $(cat "$work/list.json")"

# The menus are the applications' own.
check_list 'labels(byname["Test Indicator"]["menu"]) == [("Sync Now", True, None, []),
    ("Dark Mode", True, "checked", []), ("Unavailable", False, None, []),
    ("More", True, None, [("Inner Action", True, None, [])]), ("Quit", True, None, [])]' ||
    fail "the indicator's menu is not its own: $(cat "$work/list.json")"
check_list '"Exit" in [e["label"] for e in byname["CopyQ"]["menu"]]' || fail "copyq's menu has no Exit"
check_list 'byname["Test Indicator"]["icon"] == "theme:dialog-information" and byname["CopyQ"]["icon"] == "pixmap"' ||
    fail "the icons are not told apart: $(cat "$work/list.json")"
check_list 'byname["Test Indicator"]["status"] == "Active"' || fail "the indicator's status"

# Each item is drawn with its real icon: the picker's cell on the X screen shows the theme's icon
# at the cell's size (the indicator names a theme icon; copyq sends pixmaps of its own icon,
# "copyq" in hicolor), within a small difference for scaling; the other item's icon does not
# match, so a wrong or swapped icon fails.
icons_drawn() {
    "$kestrune" desktop --picker >"$work/picker.json" && grab_screen "$work/screen.png" &&
        "$python" "$here/icon_match.py" "$work/screen.png" "$work/picker.json" \
            "Test Indicator=dialog-information" "CopyQ=copyq" >"$work/icons.txt"
}
# Whether the picker is on the screen now, as Kestrune tells it.
picker_shown() {
    "$kestrune" desktop --picker 2>/dev/null | "$python" -c 'import json, sys; sys.exit(0 if json.load(sys.stdin)["picker"]["visible"] else 1)'
}
picker_hidden() { ! picker_shown; }
if [ "$mode" = own ]; then
    # No tray shows Kestrune's own item: at its first start it says once how to open the picker,
    # in an alert whose default button opens it.
    poll 10 sh -c '"$0" desktop --screenshot "$1" 2>/dev/null' "$kestrune" "$work/hint.png" || fail "no first-run hint without a tray"
    picker_shown && fail "the picker shows beside the first-run hint"
    xdotool key Return
else
    "$kestrune" desktop --toggle || fail "--toggle did not answer"
fi
poll 5 picker_shown || fail "the picker did not open"
poll 10 icons_drawn || fail "the items are not drawn with their own icons: $(cat "$work/icons.txt" 2>/dev/null)"
sed 's/^/icon of /' "$work/icons.txt"
"$kestrune" desktop --toggle || fail "--toggle (hide) did not answer"
poll 5 picker_hidden || fail "the second --toggle left the picker open"

# Entries clicked through Kestrune do the application's work.
"$kestrune" desktop --activate "Test Indicator" --entry "Sync Now" || fail "--entry Sync Now"
poll 5 grep -qx sync "$work/clicks" || fail "Sync Now did not reach the indicator"
"$kestrune" desktop --activate "Test Indicator" --entry "Dark Mode" || fail "--entry Dark Mode"
poll 5 grep -qx "dark mode" "$work/clicks" || fail "Dark Mode did not reach the indicator"
poll 5 listed 'labels(byname["Test Indicator"]["menu"])[1] == ("Dark Mode", True, "unchecked", [])' ||
    fail "the check item is not read as unchecked now"
"$kestrune" desktop --activate "Test Indicator" --entry "Inner Action" || fail "--entry Inner Action"
poll 5 grep -qx inner "$work/clicks" || fail "the submenu's entry did not reach the indicator"
if "$kestrune" desktop --activate "Test Indicator" --entry "Unavailable" 2>"$work/err.txt"; then
    fail "a disabled entry was clicked"
fi
[ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "the error is not one line: $(cat "$work/err.txt")"
grep -qx unavailable "$work/clicks" && fail "the disabled entry reached the indicator"

# A stopped application stalls nothing: the list answers at once, the picker opens and closes.
kill -STOP "$copyq_pid"
start=$(date +%s%N)
list || fail "--list failed while copyq was stopped: $(cat "$work/list.err")"
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$elapsed" -lt 4000 ] || fail "--list took $elapsed ms while copyq was stopped"
check_list '"Test Indicator" in byname' || fail "the indicator went missing while copyq was stopped"
"$kestrune" desktop --toggle || fail "--toggle while copyq was stopped"
poll 5 picker_shown || fail "no picker while copyq was stopped"
"$kestrune" desktop --toggle || fail "--toggle (hide) while copyq was stopped"
kill -CONT "$copyq_pid"

# copyq's own Exit ends copyq, and its item goes from the list.
"$kestrune" desktop --activate CopyQ --entry Exit || fail "--entry Exit"
poll 10 sh -c '! kill -0 "$0" 2>/dev/null' "$copyq_pid" || fail "copyq's Exit did not end copyq"
poll 3 listed '"CopyQ" not in byname' || fail "copyq's item stayed after copyq quit"

# The indicator quits from its menu and vanishes too.
"$kestrune" desktop --activate "Test Indicator" --entry "Quit" || fail "--entry Quit"
poll 5 grep -qx quit "$work/clicks" || fail "Quit did not reach the indicator"
poll 3 listed '"Test Indicator" not in byname' || fail "the indicator's item stayed after it quit"

kill -0 "$kestrune_pid" 2>/dev/null || fail "Kestrune ended"
echo "PASS ($mode watcher)"
