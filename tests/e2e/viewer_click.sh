#!/bin/sh
# Starts the viewer on a virtual X server, clicks a simulated application's drawn status item
# with the real (X) mouse and checks through the viewer's control folder that its menu opened.
kestrune=$1
. "$(dirname "$0")/viewer_lib.sh"
start_viewer
answer_first_launch
ask "wait 0.5" "dump menubar" || fail "the viewer did not answer"

# The leftmost simulated application's item that is on screen.
target=$(from_reply menubar '
items = sorted((i for i in d if i["onScreen"] and i["pid"] and i["app"] != "Kestrune"), key=lambda i: i["x"])
print(items[0]["app"] + "\t" + str(items[0]["x"] + items[0]["width"] / 2))')
[ -n "$target" ] || fail "no simulated status item on screen"
app=$(printf '%s' "$target" | cut -f1)
click_at "$(printf '%s' "$target" | cut -f2)" 11
poll 10 pressed "$app" || fail "clicking $app's status item opened no menu"
echo "PASS: a real click opened $app's menu"
