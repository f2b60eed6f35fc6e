# Shared by the end-to-end checks: a virtual X server, the viewer on it with a control folder,
# script requests through that folder, and the mapping of virtual-Mac points to X screen points.
# Sourced with the kestrune executable as $kestrune.
set -u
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

. "$(dirname "$0")/poll.sh"

# Starts Xvfb on a display number it chooses itself (checks that run at the same time would
# otherwise pick the same free number), and the viewer on it.
start_viewer() {
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    poll 10 test -s "$work/display" || fail "no virtual X server could be started"
    display=":$(head -n1 "$work/display")"
    export DISPLAY=$display
    KESTRUNE_VIEWER_CONTROL="$work/control" "$kestrune" --window --scenario default --home "$work/home" \
        >"$work/viewer.log" 2>&1 &
    viewer_pid=$!
    poll 15 sh -c "xdotool search --name '^Kestrune' >/dev/null 2>&1" || fail "the viewer window did not appear"
}

# Runs script lines in the viewer; its reply in $work/reply.txt.
ask() {
    rm -f "$work/control/reply"
    printf '%s\n' "$@" >"$work/control/request.partial"
    mv "$work/control/request.partial" "$work/control/request"
    poll 10 test -f "$work/control/reply" || return 1
    mv "$work/control/reply" "$work/reply.txt"
}

# Kestrune's first launch asks for Screen Recording; "Not Now" answers it and keeps this
# Kestrune running.
answer_first_launch() {
    has_alert() { ask "dump alert" && ! grep -q '"alert":null' "$work/reply.txt"; }
    no_alert() { ask "dump alert" && grep -q '"alert":null' "$work/reply.txt"; }
    poll 10 has_alert || fail "no first-launch prompt"
    ask 'press "Not Now"' || fail "the viewer did not answer"
    poll 10 no_alert || fail "Not Now did not answer the first-launch prompt"
}

# Prints what a line of the last reply holds: python3 code reading `d`, the line's JSON.
from_reply() {
    python3 - "$work/reply.txt" "$1" "$2" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    if line.startswith('{"' + sys.argv[2] + '"'):
        d = json.loads(line)[sys.argv[2]]
        exec(sys.argv[3])
        break
PY
}

# Clicks with the X mouse at a virtual-Mac point X Y: the default display is 1512 x 982
# points, shown scaled to fit in the window and centred in it.
click_at() {
    wid=$(xdotool search --name '^Kestrune' 2>/dev/null | head -n1)
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    point=$(python3 -c "
w, h = $WIDTH, $HEIGHT
s = min(w / 1512, h / 982)
ox, oy = (w - 1512 * s) / 2, (h - 982 * s) / 2
print(int($X + ox + $1 * s), int($Y + oy + $2 * s))")
    echo "clicking at virtual ($1, $2), screen $point"
    xdotool mousemove $point
    sleep 0.3
    xdotool click 1
}

# True when the machine recorded a press of the named item.
pressed() {
    ask "dump presses" && from_reply presses "sys.exit(0 if any(p['item'] == '$1' for p in d) else 1)"
}
