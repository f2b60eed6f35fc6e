# Sourced (POSIX sh) by the end-to-end checks' libraries.
# poll SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds, for at most SECONDS (whole
# or decimal); COMMAND may poll in its turn, so the count is the caller's own.
poll() {
    local seconds=$1; shift
    local tries i=0
    tries=$(awk -v s="$seconds" 'BEGIN { print int(s * 10) }')
    while [ "$i" -lt "$tries" ]; do
        "$@" && return 0
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}
