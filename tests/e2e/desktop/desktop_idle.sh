#!/usr/bin/env bash
# Kestrune on a desktop session does nothing while nothing changes: with items listed, its picker
# closed and then open, it uses next to no CPU (the process's own user and system time, read
# from /proc, so a busy machine does not change the count).
kestrune=$1
source "$(dirname "$0")/desktop_lib.sh"

start_session
start_other_watcher
start_kestrune
start_indicator
poll 15 listed '"Test Indicator" in byname' || fail "the indicator is not listed"
sleep 2

ticks() { awk '{print $14 + $15}' "/proc/$kestrune_pid/stat"; }
hz=$(getconf CLK_TCK)
# At most 2 ticks (at 100 a second, 0.02 s) of CPU in 5 s: under half a percent of a core.
idle_for_five_seconds() {
    local before after
    before=$(ticks); sleep 5; after=$(ticks)
    echo "$1: $((after - before)) ticks of CPU in 5 s (at $hz a second)"
    [ $((after - before)) -le 2 ] || fail "Kestrune is busy while nothing changes ($1)"
}
idle_for_five_seconds "picker closed"
"$kestrune" desktop --toggle || fail "--toggle did not answer"
sleep 2
idle_for_five_seconds "picker open"
echo PASS
