#!/usr/bin/env bash
# What one status read costs a panel that runs it on a timer: `quayline --status`, `quayline-status`
# and, as the reference, `dbus-send` reading the same property, each against the same running
# Quayline, side by side in one run. Exec-to-exit time from hyperfine; peak resident memory from
# /usr/bin/time -v (the median of several runs).
#
#   bench/status_cost.sh [-b BUILD_DIR] [-r RUNS]
#
# It runs itself in a private D-Bus session; the application runs offscreen against a quayline-service
# started here, with a configuration folder of its own.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build-ci
runs=200
while getopts "b:r:" option; do
    case $option in
    b) build=$OPTARG ;;
    r) runs=$OPTARG ;;
    *) exit 2 ;;
    esac
done
build=$(cd "$build" && pwd)

if [ -z "${QUAYLINE_STATUS_COST_SESSION:-}" ]; then
    exec env QUAYLINE_STATUS_COST_SESSION=1 dbus-run-session -- "$0" "$@"
fi
# shellcheck source=../scripts/service-origin.sh
source "$here/../scripts/service-origin.sh"
for tool in hyperfine /usr/bin/time dbus-send; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

"$build/server/quayline-service" --port 0 --db "$work/service.sqlite3" >"$work/service.log" 2>&1 &
pids+=($!)
origin=$(service_origin "$work/service.log" "${pids[-1]}")
XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen QUAYLINE_API_BASE_URL=$origin \
    "$build/src/quayline" >"$work/app.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    "$build/src/quayline-status" >/dev/null 2>&1 && break
    sleep 0.1
done
"$build/src/quayline-status" >/dev/null

declare -A commands=(
    [dbus-send]="dbus-send --session --print-reply --dest=app.quayline.Quayline /app/quayline/Quayline org.freedesktop.DBus.Properties.Get string:app.quayline.Quayline string:Summary"
    [quayline-status]="$build/src/quayline-status --format json"
    [quayline --status]="$build/src/quayline --status --format json"
)
order=("dbus-send" "quayline-status" "quayline --status")

# Peak resident memory in KiB, the median of 11 runs.
peak_rss() {
    local values=()
    for _ in $(seq 11); do
        # shellcheck disable=SC2086
        /usr/bin/time -v -o "$work/time.txt" ${commands[$1]} >/dev/null 2>&1
        values+=("$(sed -n 's/^\tMaximum resident set size (kbytes): //p' "$work/time.txt")")
    done
    printf '%s\n' "${values[@]}" | sort -n | sed -n 6p
}
# hyperfine needs the time in its own table; ask for JSON.
hyperfine_args=(--warmup 10 --runs "$runs" -N --export-json "$work/times.json")
for name in "${order[@]}"; do
    hyperfine_args+=(-n "$name" "${commands[$name]}")
done
hyperfine "${hyperfine_args[@]}" >&2

declare -A mean rss
while IFS=$'\t' read -r name seconds; do
    mean[$name]=$seconds
done < <(python3 -c '
import json, sys
for result in json.load(open(sys.argv[1]))["results"]:
    print(result["command"] + "\t" + repr(result["mean"]))' "$work/times.json")
for name in "${order[@]}"; do
    rss[$name]=$(peak_rss "$name")
done

echo
echo "| command | exec to exit (mean) | ratio | peak RSS | ratio |"
echo "|---|---|---|---|---|"
for name in "${order[@]}"; do
    python3 -c '
import sys
name, t, t0, r, r0 = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
print(f"| `{name}` | {t*1000:.1f} ms | {t/t0:.1f}x | {r/1024:.1f} MiB | {r/r0:.1f}x |")' \
        "$name" "${mean[$name]}" "${mean[dbus-send]}" "${rss[$name]}" "${rss[dbus-send]}"
done
