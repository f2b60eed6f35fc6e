#!/bin/sh
# Starts the viewer on a virtual X server, clicks a simulated application's drawn status item
# with the real (X) mouse and checks through the viewer's control folder that its menu opened.
set -u
kestrune=$1
for tool in Xvfb xdotool python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
chmod 700 "$work"
mkdir -m 700 "$work/control" "$work/home"
xvfb_pid=
viewer_pid=
cleanup() {
    [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/viewer.log" ] && sed 's/^/  viewer: /' "$work/viewer.log"; exit 1; }

# polls COMMAND every 0.2 s for at most SECONDS
poll() {
    seconds=$1; shift
    tries=$(python3 -c "print(int($seconds / 0.2))")
    i=0
    while [ "$i" -lt "$tries" ]; do
        "$@" && return 0
        sleep 0.2
        i=$((i + 1))
    done
    return 1
}

# A free display number: Xvfb refuses one in use.
for n in 97 98 99 100 101 102 103 104; do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    if poll 10 test -e "/tmp/.X11-unix/X$n"; then display=":$n"; break; fi
    kill "$xvfb_pid" 2>/dev/null; xvfb_pid=
done
[ -n "$xvfb_pid" ] || fail "no virtual X server could be started"
export DISPLAY=$display

KESTRUNE_VIEWER_CONTROL="$work/control" "$kestrune" --window --scenario default --home "$work/home" \
    >"$work/viewer.log" 2>&1 &
viewer_pid=$!

# Runs script lines in the viewer; its reply in $work/reply.txt.
ask() {
    rm -f "$work/control/reply"
    printf '%s\n' "$@" >"$work/control/request.partial"
    mv "$work/control/request.partial" "$work/control/request"
    poll 10 test -f "$work/control/reply" || return 1
    mv "$work/control/reply" "$work/reply.txt"
}
has_alert() { ask "dump alert" && ! grep -q '"alert":null' "$work/reply.txt"; }

window_id() { xdotool search --name '^Kestrune' 2>/dev/null | head -n1; }
poll 15 sh -c "xdotool search --name '^Kestrune' >/dev/null 2>&1" || fail "the viewer window did not appear"
# Kestrune's first launch asks for Screen Recording; pressing "Not Now" answers it,
# which keeps this Kestrune running.
poll 10 has_alert || fail "no first-launch prompt"
ask 'press "Not Now"' || fail "the viewer did not answer"
no_alert() { ask "dump alert" && grep -q "\"alert\":null" "$work/reply.txt"; }
poll 10 no_alert || fail "Not Now did not answer the first-launch prompt"
ask "wait 0.5" "dump menubar" || fail "the viewer did not answer"

# The leftmost simulated application's item that is on screen; the default display is
# 1512 x 982 points, shown scaled to fit in the window.
target=$(python3 - "$work/reply.txt" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    if line.startswith('{"menubar"'):
        items = [i for i in json.loads(line)["menubar"] if i["onScreen"] and i["pid"] and i["app"] != "Kestrune"]
        items.sort(key=lambda i: i["x"])
        i = items[0]
        print(i["app"] + "\t" + str(i["x"] + i["width"] / 2))
PY
)
[ -n "$target" ] || fail "no simulated status item on screen"
app=$(printf '%s' "$target" | cut -f1)
item_x=$(printf '%s' "$target" | cut -f2)

eval "$(xdotool getwindowgeometry --shell "$(window_id)")"
point=$(python3 -c "
w, h = $WIDTH, $HEIGHT
s = min(w / 1512, h / 982)
ox, oy = (w - 1512 * s) / 2, (h - 982 * s) / 2
print(int($X + ox + $item_x * s), int($Y + oy + 11 * s))")
echo "clicking $app's status item at screen ${point}"
xdotool mousemove $point click 1

pressed() {
    ask "dump presses" && python3 - "$work/reply.txt" "$app" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    if line.startswith('{"presses"'):
        sys.exit(0 if any(p["item"] == sys.argv[2] for p in json.loads(line)["presses"]) else 1)
sys.exit(1)
PY
}
poll 10 pressed || fail "clicking $app's status item opened no menu"
echo "PASS: a real click opened $app's menu"
