#!/bin/sh
# Starts the viewer on a virtual X server and measures the CPU its process uses over 20 s while
# nothing happens on the virtual Mac's screen: a coarse guard against a window that redraws
# the whole display without cause (the bench_viewer figure is the measurement).
kestrune=$1
. "$(dirname "$0")/viewer_lib.sh"
start_viewer
answer_first_launch
ask "wait 2" || fail "the viewer did not answer"

seconds=20
limit=5  # percent of one core
# utime and stime of the process, in clock ticks (fields 14 and 15 of /proc/PID/stat, counted
# after the command name, which may hold spaces).
ticks() { sed 's/^.*) //' "/proc/$viewer_pid/stat" | awk '{ print $12 + $13 }'; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)
percent=$(python3 -c "print(round(100 * ($after - $before) / $hz / $seconds, 2))")
echo "viewer idle: $percent % of a core over $seconds s"
python3 -c "import sys; sys.exit(0 if $percent <= $limit else 1)" ||
    fail "the idle viewer used $percent % of a core (limit $limit %)"
echo "PASS: the idle viewer used $percent % of a core"
