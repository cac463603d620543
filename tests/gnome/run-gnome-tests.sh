#!/usr/bin/env bash
# The GNOME Shell extension in a real GNOME Shell: one headless shell (Wayland, virtual monitor,
# unsafe mode for org.gnome.Shell.Eval) on a private session bus with a stand-in system bus, a local
# quayline-service, and the application started and stopped by gnome-tests.js.
#   run-gnome-tests.sh <quayline> <quayline-service> <legacy extension dir> <module extension dir>
# Environment: QUAYLINE_SHOTS=DIR keeps screenshots; QUAYLINE_MEASURE_CPU=SECONDS measures the shell's
# CPU with the ticker scrolling and with the extension disabled; QUAYLINE_KEEP=1 keeps the work folder.
set -uo pipefail
quayline=$(readlink -f "$1") service=$(readlink -f "$2") legacy_dir=$3 module_dir=$4
here=$(cd "$(dirname "$0")" && pwd)
uuid=$(basename "$legacy_dir")

say() { echo "gnome-tests: $*" >&2; }
command -v gnome-shell >/dev/null || { say "gnome-shell is not installed (scripts/install-deps.sh installs it)"; exit 1; }
major=$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')
extension_dir=$legacy_dir
[ "${major:-0}" -ge 45 ] && extension_dir=$module_dir

work=$(mktemp -d "${TMPDIR:-/tmp}/quayline-gnome.XXXXXX") || exit 1
mkdir -p "$work/logs" "$work/home" "$work/run"
chmod 700 "$work/run"
pids=()
stop() { # stop PID: its children first, then itself; only processes this script started
    local child i
    for child in $(pgrep -P "$1"); do stop "$child"; done
    kill "$1" 2>/dev/null
    for i in $(seq 25); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.2; done
    kill -9 "$1" 2>/dev/null
}
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}"; done
    wait 2>/dev/null
    if [ -n "${QUAYLINE_KEEP:-}" ] || [ "${status:-1}" -ne 0 ]; then
        say "logs kept in $work/logs"
        [ "${status:-1}" -ne 0 ] && for log in "$work"/logs/*.log; do
            echo "----- $(basename "$log") (last 40 lines)"; tail -n 40 "$log"
        done
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
# Polls a command until it succeeds or `seconds` pass.
wait_until() {
    local seconds=$1 end
    shift
    end=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.3
    done
}

# --- A private session: its own HOME, XDG folders, session bus and stand-in system bus ------------
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
    XDG_CACHE_HOME=$work/home/.cache XDG_STATE_HOME=$work/home/.local/state XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_DATA_HOME/gnome-shell/extensions" "$XDG_CACHE_HOME"
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER DESKTOP_SESSION

mkdir -p "$work/services"
for f in /usr/share/dbus-1/services/*.service; do
    [ -e "$f" ] && ln -s "$f" "$work/services/"
done
for which in session system; do
    cat >"$work/$which-bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/$which-bus</listen>
  <auth>EXTERNAL</auth>
  $([ $which = session ] && echo "<servicedir>$work/services</servicedir>")
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
    dbus-daemon --nofork --nopidfile --config-file="$work/$which-bus.conf" >"$work/logs/$which-bus.log" 2>&1 &
    pids+=($!)
    wait_until 20 test -S "$work/$which-bus" || { say "no $which bus"; exit 1; }
done
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/session-bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/system-bus

# --- The market-data service ------------------------------------------------------------------------
"$service" --port 0 --db "$work/service.sqlite3" >"$work/logs/service.log" 2>&1 &
pids+=($!)
wait_until 30 grep -q 'listening on' "$work/logs/service.log" || { say "quayline-service did not start"; exit 1; }
export QUAYLINE_API_BASE_URL=$(sed -n 's/^quayline-service listening on \(http[^ ]*\).*/\1/p' "$work/logs/service.log")

# --- The extension and the application's desktop entry, as an install puts them ------------------
cp -r "$extension_dir" "$XDG_DATA_HOME/gnome-shell/extensions/$uuid"
cat >"$XDG_DATA_HOME/applications/app.quayline.Quayline.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Quayline
Exec="$quayline"
Icon=app.quayline.Quayline
ENTRY

# --- GNOME Shell --------------------------------------------------------------------------------
# The application, also when the shell starts it, runs without a display of its own: it only needs
# the session bus.
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=gnome QT_QPA_PLATFORM=offscreen
# Settings in memory: nothing outside this run is read or written.
export GSETTINGS_BACKEND=memory
gnome-shell --headless --wayland --no-x11 --virtual-monitor 1600x900 --unsafe-mode >"$work/logs/gnome-shell.log" 2>&1 &
shell_pid=$!
pids+=($shell_pid)
shell_eval() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method org.gnome.Shell.Eval "$1"
}
shell_ready() {
    kill -0 "$shell_pid" || return 2
    shell_eval 'Main.layoutManager._startingUp === false' | grep -q "(true, 'true')"
}
# 20-30 s on a quiet machine; far more on a busy one.
say "starting gnome-shell $(gnome-shell --version | cut -d' ' -f3) (headless)"
if ! wait_until 300 shell_ready; then
    say "gnome-shell did not come up"
    status=1
    exit 1
fi
say "gnome-shell is up after $SECONDS s"
# On the desktop, without the overview and without the banner about running as root.
shell_eval 'Main.overview.hide(); Main.messageTray.getSources().forEach(s => s.destroy()); ""' >/dev/null

QUAYLINE=$quayline QUAYLINE_PREFS=$XDG_CONFIG_HOME/Quayline/Quayline.conf QUAYLINE_UUID=$uuid QUAYLINE_WORK=$work \
    QUAYLINE_SHELL_PID=$shell_pid gjs "$here/gnome-tests.js"
status=$?
exit $status
