#!/usr/bin/env bash
# Builds Quayline and quayline-service, starts the service on a free port on 127.0.0.1 with its
# simulated feed, and runs the application against it. Quitting the application stops the service.
# With --live the service quotes live upstream sources instead (see server/README.md for their keys).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/service-origin.sh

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

base_url=$(service_origin "$log" "$service_pid") || exit 1
echo "quayline-service is running at $base_url"

QUAYLINE_API_BASE_URL="$base_url" build/src/quayline "$@"
