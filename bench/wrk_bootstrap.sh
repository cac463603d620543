#!/usr/bin/env bash
# Bootstrap throughput of one or more quayline-service binaries, measured one after the other in one run
# with the same wrk load: one install refreshing a 20-instrument selection over keep-alive connections.
#
#   bench/wrk_bootstrap.sh [-d SECONDS] [-c CONNECTIONS] BINARY...
#
# Prints one "requests/s" line per binary (and wrk's full report above it).
set -euo pipefail

duration=10
connections=32
while getopts "d:c:" option; do
    case $option in
    d) duration=$OPTARG ;;
    c) connections=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-d SECONDS] [-c CONNECTIONS] BINARY..." >&2; exit 2; }

work=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

token=${QUAYLINE_TOKEN:-uzskqx-kaj-q6-7e08w34w3fy91g12x5o3t5r91m9r0o82}
selection=gold,silver,platinum,palladium,copper,aluminium,zinc,nickel,lead,tin,wti,brent,natgas,gasoline,spx,ndx,dji,dax,ftse,n225
cat >"$work/bootstrap.lua" <<LUA
wrk.method = "GET"
wrk.path = "/api/v1/app/bootstrap"
wrk.headers["Authorization"] = "Bearer $token"
wrk.headers["X-Peltra-Install-Id"] = "BENCH-INSTALL-1"
wrk.headers["X-Peltra-Selected-Instruments"] = "$selection"
LUA

summary=()
for binary in "$@"; do
    rm -f "$work/db.sqlite3"*
    "$binary" --port 0 --db "$work/db.sqlite3" --rate-limit off >"$work/out" 2>"$work/err" &
    pid=$!
    for _ in $(seq 50); do
        grep -q "listening on" "$work/out" && break
        sleep 0.1
    done
    origin=$(sed -n 's/.*listening on //p' "$work/out")
    [ -n "$origin" ] || { echo "$binary did not start:" >&2; cat "$work/err" >&2; exit 1; }
    echo "== $binary"
    report=$(wrk -t2 -c"$connections" -d"${duration}s" --latency -s "$work/bootstrap.lua" "$origin")
    echo "$report"
    summary+=("$(echo "$report" | awk '/Requests\/sec/ {print $2}') requests/s  $binary")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
done
printf '%s\n' "${summary[@]}"
