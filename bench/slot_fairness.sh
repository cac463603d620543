#!/usr/bin/env bash
# Slot fairness under attack, for one or more service builds one after the other: runs the attacks of
# quayline-slot-attack (1000 connections from 127.0.0.2..17 trickling whole requests over 8 s each, 1000
# idle-or-trickling ones from 127.0.1.2..17, and both at once) against a fresh service on 127.0.0.1 and
# times 200 normal requests from 127.0.0.1 meanwhile. Prints the answered requests, median, p99 (target:
# under 200 ms) and slowest, and the service's peak memory and exit status after SIGTERM.
#
#   bench/slot_fairness.sh [SERVICE_BINARY...]      ATTACKS="trickle idle both" NORMAL=200 ADDRESSES=16
set -euo pipefail
cd "$(dirname "$0")/.."
services=("$@")
[ ${#services[@]} -gt 0 ] || services=(build-ci/server/quayline-service)
attacker=${ATTACKER:-build-ci/server/tests/quayline-slot-attack}
attacks=${ATTACKS:-trickle idle both}
normal=${NORMAL:-200}
addresses=${ADDRESSES:-16}
source scripts/service-origin.sh
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
ulimit -n "$(ulimit -Hn)"

for service in "${services[@]}"; do
    echo "$service ($addresses addresses per attack)"
    for attack in $attacks; do
        "$service" --host 127.0.0.1 --port 0 --db "$work/service.sqlite3" --token bench-token \
            --rate-limit off --install-limit off >"$work/service.log" 2>&1 &
        pid=$!
        origin=$(service_origin "$work/service.log" "$pid") || exit 1
        "$attacker" "${origin##*:}" bench-token "$attack" "$normal" "$addresses" | sed 's/^/  /'
        rss=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
        kill -TERM "$pid"
        status=0
        wait "$pid" || status=$?
        pid=
        echo "    service peak memory ${rss} KiB, exit status $status"
        rm -f "$work/service.sqlite3"*
    done
done
