#!/usr/bin/env bash
# Load run of bootstrap with 20 selected instruments against the live feed, whose sources are local
# fakes (fake_upstream.py), once on SQLite and once on PostgreSQL (a throwaway cluster), in one run.
# Prints wrk's figures and the upstream requests the fake counted during each run.
#
#   bench/live/run.sh [SERVICE_BINARY]      DURATION=10s CONNECTIONS=20 INTERVAL=SECONDS (all sources)
set -euo pipefail
cd "$(dirname "$0")/../.."
service=${1:-build-ci/server/quayline-service}
duration=${DURATION:-10s}
connections=${CONNECTIONS:-20}
source scripts/test-postgres.sh >/dev/null
source scripts/service-origin.sh
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
    quayline_pg_stop
}
trap cleanup EXIT

python3 bench/live/fake_upstream.py >"$work/fake.port" &
pids+=($!)
for _ in $(seq 1 50); do [ -s "$work/fake.port" ] && break; sleep 0.1; done
fake="http://127.0.0.1:$(cat "$work/fake.port")"

intervals=()
if [ -n "${INTERVAL:-}" ]; then
    intervals=(--source-interval "binance=$INTERVAL" --source-interval "ecb=$INTERVAL" --source-interval "fmp=$INTERVAL")
fi

run_one() {
    local label=$1 db=$2
    curl -s "$fake/__reset" >/dev/null
    QUAYLINE_FMP_API_KEY=bench-key "$service" --host 127.0.0.1 --port 0 --db "$db" --feed live \
        --source-url "binance=$fake" --source-url "ecb=$fake" --source-url "fmp=$fake" "${intervals[@]}" \
        --rate-limit off --install-limit off --token bench-token --max-connections-per-address 1000 \
        >"$work/$label.log" 2>&1 &
    local pid=$!
    pids+=($pid)
    local origin
    origin=$(service_origin "$work/$label.log" "$pid") || exit 1
    local figures
    figures=$(QUAYLINE_BENCH_TOKEN=bench-token wrk -t2 -c"$connections" -d"$duration" \
        -s bench/live/bootstrap.lua "$origin" | tail -n 1)
    printf '%-11s %s, upstream requests %s\n' "$label" "$figures" "$(curl -s "$fake/__count")"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

echo "bootstrap, 20 instruments, live feed on local fakes, wrk -t2 -c$connections -d$duration"
run_one sqlite "$work/service.sqlite3"
if [ -n "${QUAYLINE_TEST_POSTGRES_URL:-}" ]; then
    run_one postgresql "$QUAYLINE_TEST_POSTGRES_URL"
fi
