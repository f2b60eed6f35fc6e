#!/bin/sh
# Starts the viewer on a virtual X server; a real (X) click on Kestrune's status item opens the
# picker, and a real click on the cell of an item hidden behind the notch opens that item's menu.
kestrune=$1
. "$(dirname "$0")/viewer_lib.sh"
start_viewer
answer_first_launch
ask "wait 1" "dump status" || fail "the viewer did not answer"
centre=$(from_reply status 'f = d["frame"]; print(f[0] + f[2] / 2, f[1] + f[3] / 2) if d["visible"] else None')
[ -n "$centre" ] && [ "$centre" != "None" ] || fail "Kestrune's status item is not visible"
click_at $centre

picker_open() { ask "dump picker" "dump items" && from_reply picker 'sys.exit(0 if d and d["visible"] and d["cells"] else 1)'; }
poll 10 picker_open || fail "clicking Kestrune's status item did not open the picker"
echo "the picker opened"

# The first cell of an item the system does not draw.
hidden=$(from_reply items 'print("\n".join(i["name"] for i in d if not i["onScreen"]))')
[ -n "$hidden" ] || fail "the default scenario has no hidden item"
cell=$(printf '%s\n' "$hidden" | python3 -c "
import json, sys
hidden = [l.strip() for l in sys.stdin if l.strip()]
for line in open('$work/reply.txt'):
    if line.startswith('{\"picker\"'):
        for c in json.loads(line)['picker']['cells']:
            if c['name'] in hidden and c['enabled']:
                f = c['frame']
                print(c['name'] + '\t' + str(f[0] + f[2] / 2) + ' ' + str(f[1] + f[3] / 2))
                break")
[ -n "$cell" ] || fail "the picker lists no hidden item"
name=$(printf '%s' "$cell" | cut -f1)
click_at $(printf '%s' "$cell" | cut -f2)
poll 10 pressed "$name" || fail "clicking the cell of $name opened no menu"
ask "dump picker" || fail "the viewer did not answer"
from_reply picker 'sys.exit(0 if d is None or not d["visible"] else 1)' || fail "the picker stayed open after the pick"

# The shortcut from the real keyboard, Super standing for Command.
xdotool key ctrl+alt+super+t
poll 10 picker_open || fail "Control-Option-Command-T did not open the picker"
echo "PASS: a real click on the status item opened the picker, one on $name's cell opened its menu, and the shortcut opened the picker"
