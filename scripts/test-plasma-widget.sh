#!/usr/bin/env bash
# The KDE Plasma widget (shell/plasma) in Plasma's own viewer under Xvfb, fed by a running Quayline
# and a quayline-service started here:
#   - the panel form shows the headline with its price in the colour of its direction;
#   - over 60 s the widget runs `quayline-status --format json` within its timer's rule: once at load,
#     then only when Quayline's next refresh is due, never twice within its minimum wait.
#
#   scripts/test-plasma-widget.sh [BUILD_DIR] [SCREENSHOT_DIR]
#
# Needs plasma-sdk and plasma-desktop (plasmoidviewer with the panel containment), xvfb, imagemagick.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build-ci}" && pwd)
shots=${2:-}
if [ -z "${QUAYLINE_PLASMA_TEST_SESSION:-}" ]; then
    exec env QUAYLINE_PLASMA_TEST_SESSION=1 dbus-run-session -- "$0" "$@"
fi
# shellcheck source=service-origin.sh
source "$here/service-origin.sh"

# The widget's rule (contents/ui/main.qml): no two reads within this many seconds.
minimum_wait=5
observe=60

work=$(mktemp -d)
pids=()
cleanup() {
    [ -z "${service:-}" ] || kill "$service" 2>/dev/null || true
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
service=""
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

display=:$((90 + RANDOM % 50))
Xvfb "$display" -screen 0 1024x300x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

# Refreshes every minute, so that one falls within the observed minute.
"$build/server/quayline-service" --port 0 --refresh-seconds 60 --db "$work/service.sqlite3" >"$work/service.log" 2>&1 &
service=$!
origin=$(service_origin "$work/service.log" "$service")
XDG_CONFIG_HOME=$work/app-config QT_QPA_PLATFORM=offscreen QUAYLINE_API_BASE_URL=$origin \
    "$build/src/quayline" >"$work/app.log" 2>&1 &
pids+=($!)

# What the widget runs, counted: a quayline-status first on its PATH that notes each run.
mkdir -p "$work/bin"
cat >"$work/bin/quayline-status" <<WRAPPER
#!/bin/sh
echo "\$(date +%s.%N) \$*" >>"$work/runs.log"
exec "$build/src/quayline-status" "\$@"
WRAPPER
chmod +x "$work/bin/quayline-status"

json() { "$build/src/quayline-status" --format json; }
field() { python3 -c 'import json,sys; print(json.loads(sys.stdin.read())[sys.argv[1]])' "$1"; }
for _ in $(seq 150); do
    price=$(json 2>/dev/null | field price 2>/dev/null || true)
    [ -n "$price" ] && break
    sleep 0.2
done
[ -n "$price" ] || fail "Quayline shows no price: $(cat "$work/app.log")"

# A headline that moved, so that it has a direction: the same service with other simulated prices.
kill "$service"
wait "$service" 2>/dev/null || true
"$build/server/quayline-service" --port "${origin##*:}" --refresh-seconds 60 --seed 7 \
    --db "$work/service2.sqlite3" >"$work/service2.log" 2>&1 &
service=$!
service_origin "$work/service2.log" "$service" >/dev/null
"$build/src/quayline-status" --refresh
for _ in $(seq 50); do
    [ "$(json | field direction)" != flat ] && break
    sleep 0.2
done

# A dark Plasma theme: light text on the viewer's black panel.
mkdir -p "$work/home/.config"
printf '[Theme]\nname=breeze-dark\n' >"$work/home/.config/plasmarc"
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work PATH=$work/bin:$PATH \
    plasmoidviewer -c org.kde.panel -a "$here/../shell/plasma" -f horizontal -l topedge -s 800x200 \
    >"$work/viewer.log" 2>&1 &
pids+=($!)
started=$(date +%s)

for _ in $(seq 300); do
    [ -s "$work/runs.log" ] && break
    sleep 0.1
done
[ -s "$work/runs.log" ] || fail "the widget never ran quayline-status: $(cat "$work/viewer.log")"
sleep 5

# The headline's price in its direction's colour, where the panel form draws it.
direction=$(json | field direction)
import -window root "$work/panel.png"
[ -z "$shots" ] || cp "$work/panel.png" "$shots/plasma-test-panel.png"
convert "$work/panel.png" -crop 400x120+0+40 +repage -depth 8 rgb:"$work/panel.rgb"
read -r rising falling < <(python3 - "$work/panel.rgb" <<'COUNT'
import sys
data = open(sys.argv[1], "rb").read()
def near(r, g, b, colour):
    return abs(r - colour[0]) + abs(g - colour[1]) + abs(b - colour[2]) < 60
up, down = (0x14, 0x9e, 0x52), (0xd4, 0x3d, 0x33)
counts = [0, 0]
for i in range(0, len(data) - 2, 3):
    r, g, b = data[i], data[i + 1], data[i + 2]
    counts[0] += near(r, g, b, up)
    counts[1] += near(r, g, b, down)
print(*counts)
COUNT
)
echo "direction $direction: $rising pixels in the rising colour, $falling in the falling colour"
case $direction in
up) [ "$rising" -ge 20 ] && [ "$falling" -eq 0 ] || fail "the headline is not drawn in the rising colour" ;;
down) [ "$falling" -ge 20 ] && [ "$rising" -eq 0 ] || fail "the headline is not drawn in the falling colour" ;;
*) [ "$rising" -eq 0 ] && [ "$falling" -eq 0 ] || fail "a flat headline is drawn in a direction's colour" ;;
esac

# The reads over the first minute: the timer's rule.
sleep $((started + observe - $(date +%s)))
grep -- '--format json' "$work/runs.log" | cut -d' ' -f1 >"$work/reads"
interval=$(json | field refreshInterval)
reads=$(wc -l <"$work/reads")
# One at load, one per refresh of Quayline that fell in the minute, and one more for a read that
# found the refresh still running.
allowed=$((2 + (observe + interval - 1) / interval))
echo "$reads reads of the status in ${observe} s; Quayline refreshes every ${interval} s; at most $allowed allowed"
[ "$reads" -ge 1 ] && [ "$reads" -le "$allowed" ] || fail "$reads reads in ${observe} s"
python3 - "$work/reads" "$minimum_wait" <<'GAPS' || fail "two reads closer than ${minimum_wait} s"
import sys
times = [float(line) for line in open(sys.argv[1])]
gaps = [b - a for a, b in zip(times, times[1:])]
print("gaps between reads (s):", [round(g, 1) for g in gaps])
sys.exit(0 if all(g >= float(sys.argv[2]) - 0.5 for g in gaps) else 1)
GAPS
echo "The Plasma widget follows Quayline within its rule."
