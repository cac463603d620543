#!/usr/bin/env bash
# Builds Quayline and quayline-service, starts the service on a free port on 127.0.0.1 with its
# simulated feed, and runs the application against it. Quitting the application stops the service.
# With --live the service quotes live upstream sources instead (see server/README.md for their keys).
set -euo pipefail
cd "$(dirname "$0")/.."

feed=simulated
if [ "${1:-}" = "--live" ]; then
    feed=live
    shift
fi
bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)" --target quayline quayline-service

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Quayline needs a graphical desktop session, and this shell has none (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
    echo "Run this command from a terminal inside your desktop, or under a virtual display: xvfb-run -a $0" >&2
    exit 1
fi

data_dir="${XDG_STATE_HOME:-$HOME/.local/state}/quayline"
mkdir -p "$data_dir"
log="$data_dir/service.log"
build/server/quayline-service --host 127.0.0.1 --port 0 --db "$data_dir/service.db" --feed "$feed" >"$log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true' EXIT

base_url=""
for _ in $(seq 1 100); do
    base_url=$(sed -n 's/^quayline-service listening on \(http[^ ]*\).*/\1/p' "$log" | head -n 1)
    [ -n "$base_url" ] && break
    if ! kill -0 "$service_pid" 2>/dev/null; then
        echo "quayline-service did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.1
done
if [ -z "$base_url" ]; then
    echo "quayline-service did not report its address; see $log" >&2
    exit 1
fi
echo "quayline-service is running at $base_url"

QUAYLINE_API_BASE_URL="$base_url" build/src/quayline "$@"
