#!/usr/bin/env bash
# A slow upstream against one or more service builds: every price source (fake_upstream.py --trickle on
# 127.0.0.1) answers one byte a second. For each build: 8 bootstraps at once right after start-up, then 8
# more a few seconds later, each given 30 s; then SIGTERM. Prints the answers, the slowest one, the service's
# peak memory and how long SIGTERM took to end it, with its exit status.
#
#   bench/live/trickle.sh [SERVICE_BINARY...]
set -euo pipefail
cd "$(dirname "$0")/../.."
services=("$@")
[ ${#services[@]} -gt 0 ] || services=(build-ci/server/quayline-service)
source scripts/service-origin.sh
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

python3 bench/live/fake_upstream.py --trickle >"$work/fake.port" 2>"$work/fake.log" &
pids+=($!)
for _ in $(seq 1 50); do [ -s "$work/fake.port" ] && break; sleep 0.1; done
fake="http://127.0.0.1:$(cat "$work/fake.port")"

burst() {
    local origin=$1 label=$2
    for i in $(seq 1 8); do
        curl -s -o /dev/null -m 30 -w '%{http_code} %{time_total}\n' \
            -H "Authorization: Bearer bench-token" -H "X-Peltra-Install-Id: trickle-$label-$i" \
            -H "X-Peltra-Selected-Instruments: btc,eth,eurusd,gold,spx" "$origin/api/v1/app/bootstrap" &
    done
    wait
}

for service in "${services[@]}"; do
    QUAYLINE_FMP_API_KEY=bench-key "$service" --host 127.0.0.1 --port 0 --db "$work/service.sqlite3" \
        --feed live --source-url "binance=$fake" --source-url "ecb=$fake" --source-url "fmp=$fake" \
        --rate-limit off --install-limit off --token bench-token >"$work/service.log" 2>&1 &
    pid=$!
    origin=$(service_origin "$work/service.log" "$pid") || exit 1
    first=$(burst "$origin" a)
    sleep 3
    second=$(burst "$origin" b)
    rss=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
    start=$(date +%s%N)
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    stopped=$(( ($(date +%s%N) - start) / 1000000 ))
    summary() {
        awk '{n++; if ($1 == 200) ok++; if ($2 > max) max = $2} END {printf "%d of %d answered 200, slowest %.2f s", ok, n, max}'
    }
    echo "$service"
    echo "  at start-up: $(echo "$first" | summary)"
    echo "  3 s later:   $(echo "$second" | summary)"
    echo "  peak memory ${rss} KiB; SIGTERM to exit ${stopped} ms, exit status $status"
    rm -f "$work/service.sqlite3"*
done
