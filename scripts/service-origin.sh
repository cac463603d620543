# Sourced by the scripts that start a quayline-service of their own.
#
#   origin=$(service_origin LOG PID) || exit 1
#
# Waits up to 10 s for the service with process id PID to print "quayline-service listening on <origin>"
# to LOG, and prints the origin. If the service ends first or never says where it listens, it copies LOG
# to standard error and fails.
service_origin() {
    local log=$1 pid=$2 origin
    for _ in $(seq 100); do
        origin=$(sed -n 's/^quayline-service listening on \(http[^ ]*\).*/\1/p' "$log" 2>/dev/null | head -n 1)
        if [ -n "$origin" ]; then
            echo "$origin"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "quayline-service did not report its address:" >&2
    cat "$log" >&2
    return 1
}
