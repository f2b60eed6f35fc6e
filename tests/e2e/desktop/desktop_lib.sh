# Shared by the desktop end-to-end checks: a session bus and an X server of their own, Kestrune's
# XDG folders in a fresh home, Kestrune on the real desktop path, and the real applications that
# publish status items (our GTK indicator script, copyq). Sourced with $kestrune set.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
peers=$(cd "$here/../../sni/peers" && pwd)  # the indicator and the other watcher
python=/usr/bin/python3  # Debian's, which has the GTK bindings
for tool in Xvfb dbus-daemon copyq "$python"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
"$python" -c 'import gi; gi.require_version("AyatanaAppIndicator3", "0.1")' 2>/dev/null ||
    { echo "SKIP: the AyatanaAppIndicator3 bindings are not installed"; exit 77; }

work=$(mktemp -d)
chmod 700 "$work"
mkdir -p "$work/home" "$work/theme" "$work/copyq"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_STATE_HOME=$work/home/.local/state XDG_RUNTIME_DIR=$work
export NO_AT_BRIDGE=1 GTK_A11Y=none QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=0
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -CONT "$pid" 2>/dev/null; kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for log in "$work"/*.log; do [ -s "$log" ] && sed "s|^|  $(basename "$log" .log): |" "$log" | tail -20; done
    exit 1
}

. "$here/../poll.sh"

start_session() {
    dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >"$work/dbus.log" 2>&1 &
    pids+=($!)
    poll 10 test -s "$work/bus" || fail "no session bus could be started"
    export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    poll 10 test -s "$work/display" || fail "no virtual X server could be started"
    export DISPLAY=":$(head -n1 "$work/display")"
}

# Another program owns the watcher's name before Kestrune starts (as a desktop's tray does).
start_other_watcher() {
    "$python" "$peers/watcher.py" >"$work/watcher.log" 2>&1 &
    pids+=($!)
    other_watcher_pid=$!
    poll 10 grep -q watching "$work/watcher.log" || fail "the other watcher did not start"
}

start_kestrune() {
    "$kestrune" desktop >"$work/kestrune.log" 2>&1 &
    pids+=($!)
    kestrune_pid=$!
    poll 15 sh -c '"$0" desktop --list >/dev/null 2>&1' "$kestrune" || fail "Kestrune did not answer --list"
}

start_indicator() {
    "$python" "$peers/indicator.py" "$work/clicks" >"$work/indicator.log" 2>&1 &
    pids+=($!)
    indicator_pid=$!
    poll 10 grep -q started "$work/indicator.log" || fail "the indicator did not start"
}

# copyq asks before it exits unless told not to; its single-instance socket goes in its own TMPDIR.
start_copyq() {
    mkdir -p "$work/copyq/.config/copyq" "$work/copyq/tmp"
    printf '[Options]\nconfirm_exit=false\n' >"$work/copyq/.config/copyq/copyq.conf"
    HOME=$work/copyq XDG_CONFIG_HOME=$work/copyq/.config TMPDIR=$work/copyq/tmp copyq >"$work/copyq.log" 2>&1 &
    pids+=($!)
    copyq_pid=$!
}

# The running Kestrune's list, in $work/list.json.
list() { "$kestrune" desktop --list >"$work/list.json" 2>"$work/list.err"; }

# Runs python3 code on the last list (`items`: the listed items); its exit status is the check's.
check_list() {
    "$python" - "$work/list.json" "$1" <<'PY'
import json, sys
items = json.load(open(sys.argv[1]))["items"]
byname = {i["name"]: i for i in items}
def labels(menu):
    return [(e["label"], e["enabled"], e["toggle"], labels(e["children"])) for e in menu]
sys.exit(0 if eval(sys.argv[2]) else 1)
PY
}
listed() { list && check_list "$1"; }

# The X screen as it shows now, as a PNG.
grab_screen() {
    "$python" - "$1" <<'PY'
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
root = Gdk.get_default_root_window()
Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height()).savev(sys.argv[1], "png", [], [])
PY
}
