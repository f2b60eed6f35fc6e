#!/bin/sh
# Types into the picker from a real (X) keyboard: on a US layout "Océ" (é composed: Compose, ',
# e), on a French layout the é key, and on the US international layout a dead acute before e.
# Each reaches the picker's query as the layout made it.
kestrune=$1
. "$(dirname "$0")/viewer_lib.sh"
start_viewer
answer_first_launch
command -v setxkbmap >/dev/null 2>&1 || { echo "SKIP: setxkbmap is not installed"; exit 77; }
setxkbmap us -option compose:ralt || fail "setxkbmap us failed"

picker_open() { ask "dump picker" && from_reply picker 'sys.exit(0 if d and d["visible"] else 1)'; }
query_is() { ask "dump picker" && from_reply picker "sys.exit(0 if d and d['query'] == '$1' else 1)"; }
query() { ask "dump picker" && from_reply picker 'print(d["query"] if d else None)'; }

xdotool key ctrl+alt+super+t
poll 10 picker_open || fail "Control-Option-Command-T did not open the picker"

xdotool type --delay 80 "Oc"
xdotool key --delay 80 Multi_key apostrophe e
poll 3 query_is "Océ" || fail "typing Océ on a US layout gave the query \"$(query)\""
echo "US layout: Océ"

xdotool key Escape
poll 3 query_is "" || fail "Escape did not clear the query"
setxkbmap fr || fail "setxkbmap fr failed"
sleep 0.5
xdotool key eacute
poll 3 query_is "é" || { setxkbmap us; fail "the é key of a French layout gave the query \"$(query)\""; }
echo "French layout: é"

xdotool key Escape
poll 3 query_is "" || fail "Escape did not clear the query"
setxkbmap us -variant intl || fail "setxkbmap us -variant intl failed"
sleep 0.5
xdotool key dead_acute e
poll 3 query_is "é" || { setxkbmap us; fail "a dead acute and e gave the query \"$(query)\""; }
echo "US international layout: dead acute, e: é"
setxkbmap us
echo "PASS: typed text reached the picker's query as each keyboard layout made it"
