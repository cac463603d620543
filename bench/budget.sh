#!/usr/bin/env bash
# The performance budget: every figure measured side by side with its reference in this one run, and
# printed as a markdown table of today's figures, the references, their ratios and the targets.
#
#   bench/budget.sh [-b BUILD_DIR] [-s SECONDS] [-S SETTLE] [-n LAUNCHES] [-r ROWS]
#
#   -b  build tree holding quayline, quayline-service and the bench programs (default build-ci)
#   -s  length of each CPU and wake-up measurement (default 60)
#   -S  time a program runs before it is measured (default 10); memory is read at SETTLE + SECONDS
#   -n  launches of each program for the launch row (default 10, after one unmeasured launch each)
#   -r  comma-separated rows to measure: cpu,memory,launch,refresh,bootstrap (default all)
#   -i  install the Debian packages it needs first (through sudo when not root)
#
# It checks for its tools before it measures anything and says which Debian packages bring the missing
# ones. Each row is printed as soon as it is measured; a group of rows that fails marks its rows as
# failed, and the others are still measured. The whole table is printed again at the end.
#
# Memory and launch are set against two references: the floor program (bench_floor_window), which does
# the irreducible work of a start (one line in the label's font, one bootstrap request, a name on the
# session bus, the fetched price painted), and the bare window, which only shows itself.
#
# It runs itself under xvfb-run and a private D-Bus session. Every program gets a configuration folder of
# its own; the application talks to a quayline-service started here. CPU is user + system time from
# /proc/PID/stat; wake-ups are the voluntary context switches of all the program's threads
# (/proc/PID/task/*/status): each is one sleep of a thread that something then woke.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build-ci
seconds=60
settle=10
launches=10
rows=cpu,memory,launch,refresh,bootstrap
install=false
while getopts "b:s:S:n:r:i" option; do
    case $option in
    b) build=$OPTARG ;;
    s) seconds=$OPTARG ;;
    S) settle=$OPTARG ;;
    n) launches=$OPTARG ;;
    r) rows=$OPTARG ;;
    i) install=true ;;
    *) exit 2 ;;
    esac
done
wants() { [[ ",$rows," == *",$1,"* ]]; }

# The tools of each row, as "command:Debian package".
tools=(xvfb-run:xvfb xauth:xauth dbus-run-session:dbus python3:python3 awk:mawk)
if wants bootstrap; then
    tools+=(wrk:wrk nginx:nginx-light taskset:util-linux)
fi
if [ -z "${QUAYLINE_BUDGET_SESSION:-}" ]; then
    missing=()
    for tool in "${tools[@]}"; do
        command -v "${tool%%:*}" >/dev/null || [ -x "/usr/sbin/${tool%%:*}" ] || missing+=("${tool#*:}")
    done
    if [ ${#missing[@]} -gt 0 ] && $install; then
        sudo=""
        [ "$(id -u)" -ne 0 ] && sudo=sudo
        $sudo apt-get update -q && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
    elif [ ${#missing[@]} -gt 0 ]; then
        echo "budget.sh needs tools that are not installed. Install them with" >&2
        echo "    sudo apt-get install -y ${missing[*]}" >&2
        echo "or run bench/budget.sh -i, which does it. Rows that need only what is here: -r cpu,memory,launch,refresh" >&2
        exit 1
    fi
fi
[ -d "$build" ] || { echo "no build tree at $build: run 'cmake --preset ci && cmake --build --preset ci' first" >&2; exit 1; }
build=$(cd "$build" && pwd)
# shellcheck source=../scripts/service-origin.sh
source "$here/../scripts/service-origin.sh"

if [ -z "${QUAYLINE_BUDGET_SESSION:-}" ]; then
    export QUAYLINE_BUDGET_SESSION=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
        bash "$0" -b "$build" -s "$seconds" -S "$settle" -n "$launches" -r "$rows"
fi

app=$build/src/quayline
service=$build/server/quayline-service
bare=$build/bench/bench_bare_window
floor=$build/bench/bench_floor_window
for program in "$app" "$service" "$bare" "$floor" "$build/bench/bench_refresh" "$build/bench/bench_ticker"; do
    [ -x "$program" ] || { echo "missing $program: build it first (cmake --build --preset ci)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
# stop_started [FIRST]: ends the programs started here, from the FIRST-th on (default all).
stop_started() {
    local pid
    for pid in "${pids[@]:${1:-0}}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
cleanup() {
    stop_started
    rm -rf "$work"
}
trap cleanup EXIT

twenty=gold,silver,platinum,palladium,copper,aluminium,zinc,nickel,lead,tin,wti,brent,natgas,gasoline,spx,ndx,dji,dax,ftse,n225

# --- helpers ------------------------------------------------------------------------------------------

# start_service NAME [OPTION...]: a quayline-service on a free port; sets $origin.
start_service() {
    local folder=$work/service-$1
    shift
    mkdir -p "$folder"
    "$service" --port 0 --db "$folder/db.sqlite3" --rate-limit off --install-limit off "$@" \
        >"$folder/out" 2>&1 &
    pids+=($!)
    origin=$(service_origin "$folder/out" "$!") || exit 1
}

# write_config FOLDER IDS SCROLL: preferences selecting IDS (comma-separated), scrolling on or off in
# the widest ticker (260 points, the reference window's width).
write_config() {
    mkdir -p "$1/Quayline"
    cat >"$1/Quayline/Quayline.conf" <<CONF
[General]
selectedInstrumentIDs=${2//,/, }
quoteTickerScrollEnabled=$3
quoteTickerWidth=260
quoteStripShown=true
CONF
}

# start_app NAME ORIGIN IDS SCROLL: the application in the background; sets $started.
start_app() {
    local folder=$work/$1
    write_config "$folder/config" "$3" "$4"
    XDG_CONFIG_HOME=$folder/config XDG_DATA_HOME=$folder/data XDG_CACHE_HOME=$folder/cache \
        QUAYLINE_API_BASE_URL=$2 QUAYLINE_REPORT_FIRST_PRICE=1 "$app" >"$folder/out" 2>"$folder/err" &
    started=$!
    pids+=("$started")
}

# start_bare NAME [--blit]: the reference window in the background; sets $started.
start_bare() {
    local folder=$work/$1
    shift
    mkdir -p "$folder"
    "$bare" "$@" >"$folder/out" 2>"$folder/err" &
    started=$!
    pids+=("$started")
}

# start_floor NAME ORIGIN IDS: the floor program in the background, asking ORIGIN for IDS; sets $started.
start_floor() {
    local folder=$work/$1
    mkdir -p "$folder"
    QUAYLINE_API_BASE_URL=$2 "$floor" --selection "$3" >"$folder/out" 2>"$folder/err" &
    started=$!
    pids+=("$started")
}

# floor_priced NAME: whether the floor program in $work/NAME painted a price.
floor_priced() {
    grep -q "first painted price" "$work/$1/err" || echo "warning: the floor run \"$1\" painted no price" >&2
}

stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
# "<thread id> <voluntary context switches>" for each live thread of PID.
thread_switches() {
    local task
    for task in /proc/"$1"/task/*; do
        echo "${task##*/} $(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status" 2>/dev/null)"
    done
}
# The switches between two thread_switches lists: a thread that ended in between is not counted, one
# that started is counted from zero.
switches_between() {
    awk 'NR == FNR {before[$1] = $2; next} {n += $2 - ($1 in before ? before[$1] : 0)} END {print n + 0}' \
        <(echo "$1") <(echo "$2")
}
rss_mb() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
now() { date +%s.%N; }

declare -A cpu wake wakes rss
# measure NAME=PID...: after the settling time, CPU (% of one core) and wake-ups per second over the
# measuring time, and the resident memory at its end, of every program at once.
measure() {
    local pair name pid begun ended
    local -A ticks0 wakes0
    sleep "$settle"
    begun=$(now)
    for pair in "$@"; do
        name=${pair%%=*} pid=${pair#*=}
        ticks0[$name]=$(cpu_ticks "$pid")
        wakes0[$name]=$(thread_switches "$pid")
    done
    sleep "$seconds"
    ended=$(now)
    local hz
    hz=$(getconf CLK_TCK)
    for pair in "$@"; do
        name=${pair%%=*} pid=${pair#*=}
        [ -d "/proc/$pid" ] || { echo "$name ended early" >&2; exit 1; }
        cpu[$name]=$(awk -v a="${ticks0[$name]}" -v b="$(cpu_ticks "$pid")" -v hz="$hz" -v t0="$begun" -v t1="$ended" \
            'BEGIN {printf "%.3f", (b - a) / hz / (t1 - t0) * 100}')
        wakes[$name]=$(switches_between "${wakes0[$name]}" "$(thread_switches "$pid")")
        wake[$name]=$(awk -v n="${wakes[$name]}" -v t0="$begun" -v t1="$ended" 'BEGIN {printf "%.2f", n / (t1 - t0)}')
        rss[$name]=$(rss_mb "$pid")
    done
}

# priced NAME: whether the application in $work/NAME showed a price.
priced() { grep -q "first priced label" "$work/$1/err" || echo "warning: the run \"$1\" showed no price" >&2; }

# measure_app NAME ORIGIN IDS SCROLL: one application run on its own, measured.
measure_app() {
    echo "== application run \"$1\", scrolling $4" >&2
    start_app "$@"
    local pid=$started
    measure "$1=$pid"
    stop "$pid"
    priced "$1"
}

memory_case() {
    case $1 in
    scrolling) echo "20 instruments scrolling" ;;
    fifty) echo "50 instruments scrolling" ;;
    still) echo "20 instruments, scrolling off" ;;
    esac
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f×", a / b; else print "n/a"}'; }

# Rows go to the terminal as soon as they are measured, and into a file for the table at the end.
# floor_row WHAT TODAY FLOOR FLOOR_RATIO REFERENCE RATIO TARGET; row WHAT TODAY REFERENCE RATIO TARGET for
# the rows without a floor program.
floor_row() {
    echo "| $1 | $2 | $3 | $4 | $5 | $6 | $7 |" | tee -a "$work/table"
}
row() {
    floor_row "$1" "$2" "–" "" "$3" "$4" "$5"
}
# section NAME ROW... -- COMMAND...: runs COMMAND in a subshell of its own, where any failing step ends
# it; when it fails, each of its rows is printed as failed and the next section runs.
section() {
    local name=$1 rows_of=()
    shift
    while [ "$1" != -- ]; do
        rows_of+=("$1")
        shift
    done
    shift
    echo "== $name" >&2
    (
        # Only what the section started ends with it: the service the sections share runs on.
        trap "stop_started ${#pids[@]}" EXIT
        set -e
        "$@"
    ) &
    if ! wait $!; then
        local each
        for each in "${rows_of[@]}"; do
            row "$each" "**failed**, see the log above" "" "" ""
        done
    fi
}

# --- the application against its service --------------------------------------------------------------

start_service bundled
bundled=$origin

cpu_and_memory() {
    # 50 instruments with prices: a catalogue routing each to the live feed's batch-quote source, served
    # by the local stand-in for the upstream sources.
    python3 - "$work/catalogue50.json" <<'PY'
import json, sys
units = ["USD/oz", "USD/t", "USD/bbl", "points", "USD"]
instruments = [{"id": f"item{i:02d}", "symbol": f"IT{i:02d}", "name": f"Instrument {i}", "icon": "chart",
                "unit": units[i % len(units)], "category": "Equity indices",
                "description": f"Benchmark instrument {i}", "provider": "Quayline Simulator",
                "enabledByDefault": False, "source": {"name": "fmp", "symbol": f"IT{i:02d}"}}
               for i in range(1, 51)]
json.dump({"instruments": instruments}, open(sys.argv[1], "w"))
PY
    python3 "$here/live/fake_upstream.py" >"$work/upstream.port" &
    pids+=($!)
    for _ in $(seq 50); do
        [ -s "$work/upstream.port" ] && break
        sleep 0.1
    done
    QUAYLINE_FMP_API_KEY=bench-key start_service fifty --feed live --catalogue "$work/catalogue50.json" \
        --source-url "fmp=http://127.0.0.1:$(cat "$work/upstream.port")"
    fifty_origin=$origin
    fifty=$(seq -f 'item%02g' -s, 1 50)

    measure_app scrolling "$bundled" "$twenty" true

    echo "== bare window blitting a pre-drawn image at 30 frames a second" >&2
    start_bare blit --blit
    blit_pid=$started
    measure blit="$blit_pid"
    stop "$blit_pid"

    measure_app still "$bundled" "$twenty" false

    echo "== scrolling, 50 instruments, beside the bare window and the floor program (20 and 50 instruments)" >&2
    start_app fifty "$fifty_origin" "$fifty" true
    app_pid=$started
    start_bare bare
    bare_pid=$started
    start_floor floor20 "$bundled" "$twenty"
    floor20_pid=$started
    start_floor floor50 "$fifty_origin" "$fifty"
    floor50_pid=$started
    measure fifty="$app_pid" bare="$bare_pid" floor20="$floor20_pid" floor50="$floor50_pid"
    stop "$app_pid"
    stop "$bare_pid"
    stop "$floor20_pid"
    stop "$floor50_pid"
    priced fifty
    floor_priced floor20
    floor_priced floor50

    if wants cpu; then
        row "CPU while the quote strip scrolls 20 instruments, ${seconds} s (Xvfb)" \
            "${cpu[scrolling]} % of a core, ${wake[scrolling]} wake-ups/s" \
            "bare window blitting 260×18 at 30 fps: ${cpu[blit]} %, ${wake[blit]} wake-ups/s" \
            "$(ratio "${cpu[scrolling]}" "${cpu[blit]}")" "≤ 1.5×"
        row "scrolling off, 20 instruments, ${seconds} s" \
            "${cpu[still]} % of a core, ${wake[still]} wake-ups/s (${wakes[still]} in ${seconds} s)" \
            "bare idle window: ${cpu[bare]} %, ${wake[bare]} wake-ups/s (${wakes[bare]} in ${seconds} s)" \
            "$(awk -v a="${wake[still]}" -v b="${wake[bare]}" 'BEGIN {printf "%+.1f wake-ups/s", a - b}')" \
            "no wake-ups beyond the refresh loop"
    fi
    if wants memory; then
        at=$((settle + seconds))
        local name floor_name
        for name in scrolling fifty still; do
            floor_name=floor20
            [ "$name" = fifty ] && floor_name=floor50
            floor_row "resident memory, $(memory_case "$name"), ${at} s" "${rss[$name]} MB" \
                "${rss[$floor_name]} MB (${floor_name#floor} instruments)" \
                "$(ratio "${rss[$name]}" "${rss[$floor_name]}")" \
                "bare Qt Widgets window ${rss[bare]} MB" "$(ratio "${rss[$name]}" "${rss[bare]}")" "≤ 1.1× floor"
        done
    fi
}

launch_row() {
    template=$work/launch-config
    write_config "$template" "$twenty" false
    launch=$(QT_QPA_PLATFORM=offscreen LAUNCH_CONFIG_TEMPLATE=$template QUAYLINE_API_BASE_URL=$bundled \
        QUAYLINE_REPORT_FIRST_PRICE=1 python3 "$here/launch.py" "$launches" app="$app" \
        floor="$floor --selection $twenty" bare="$bare")
    echo "$launch" >&2
    read -r _ app_ms app_min app_max <<<"$(grep '^app ' <<<"$launch")"
    read -r _ floor_ms floor_min floor_max <<<"$(grep '^floor ' <<<"$launch")"
    read -r _ bare_ms bare_min bare_max <<<"$(grep '^bare ' <<<"$launch")"
    floor_row "exec → first label with a price, offscreen, median of $launches" \
        "$app_ms ms ($app_min–$app_max)" "first painted price $floor_ms ms ($floor_min–$floor_max)" \
        "$(ratio "$app_ms" "$floor_ms")" "bare window's first paint $bare_ms ms ($bare_min–$bare_max)" \
        "$(ratio "$app_ms" "$bare_ms")" "≤ 1.15× floor"
}

# --- benchmarks -------------------------------------------------------------------------------------

# ratio_row LABEL REFERENCE TARGET OUTPUT: a row from the line "ratio LABEL: <measured> <time> <unit> /
# <reference> <time> <unit> = <ratio>x" that a benchmark program printed in OUTPUT.
ratio_row() {
    local line time unit ref_time ref_unit factor
    line=$(grep -F "ratio $1:" <<<"$4" | tail -1) || { row "$1" "not measured" "$2" "" "$3"; return; }
    read -r _ time unit _ _ ref_time ref_unit _ factor <<<"${line#*: }"
    row "$1" "$time $unit" "$2 $ref_time $ref_unit" "${factor%x}×" "$3"
}

refresh_rows() {
    refresh=$(QT_QPA_PLATFORM=offscreen "$build/bench/bench_refresh" --benchmark_filter='^refresh/' \
        --benchmark_repetitions=3 --benchmark_min_time=1)
    echo "$refresh" >&2
    ratio_row "refresh of 1000 quotes, views attached, preferences written" "bare QJsonDocument::fromJson" "≤ 3×" "$refresh"
    ratio_row "refresh of 20 quotes, views attached, preferences written" "bare QJsonDocument::fromJson" "≤ 5×" "$refresh"
    ticker=$(QT_QPA_PLATFORM=offscreen "$build/bench/bench_ticker" --benchmark_repetitions=3)
    echo "$ticker" >&2
    ratio_row "ticker frame from scratch vs cached strip" "from the cached strip" "(none; for the record)" "$ticker"
}

bootstrap_row() {
    report=$(bash "$here/wrk_bootstrap.sh" "$service")
    echo "$report" >&2
    # Each block of the report starts with "== <name>"; wrk's figures follow.
    figures() {
        awk -v want="$1" '/^== / {inside = index($0, want) > 0}
            inside && /Requests\/sec/ {rps = $2} inside && $1 == "99%" {p99 = $2}
            END {print (rps == "" ? "n/a" : rps), (p99 == "" ? "n/a" : p99)}' <<<"$report"
    }
    read -r rps p99 <<<"$(figures quayline-service)"
    read -r nginx_rps nginx_p99 <<<"$(figures nginx)"
    factor=n/a
    [ "$nginx_rps" != n/a ] && factor=$(ratio "$rps" "$nginx_rps")
    row "bootstrap, 20 instruments, wrk" "$rps req/s, p99 $p99" "nginx, same bytes: $nginx_rps req/s, p99 $nginx_p99" \
        "$factor" "≥ 0.8×, p99 ≤ nginx's"
}

cpu_rows=("CPU while the quote strip scrolls 20 instruments" "scrolling off, 20 instruments")
memory_rows=("resident memory, 20 instruments scrolling" "resident memory, 50 instruments scrolling"
    "resident memory, 20 instruments, scrolling off")
touch "$work/table"
echo "| what | today | floor program, same run | ratio | reference, same run | ratio | target |"
echo "|---|---|---|---|---|---|---|"
measured_rows=()
wants cpu && measured_rows+=("${cpu_rows[@]}")
wants memory && measured_rows+=("${memory_rows[@]}")
if wants cpu || wants memory; then
    section "CPU, wake-ups and memory (Xvfb)" "${measured_rows[@]}" -- cpu_and_memory
fi
if wants launch; then
    section "launch, offscreen" "exec → first label with a price" -- launch_row
fi
if wants refresh; then
    section "refresh benchmarks" "refresh of 1000 quotes" "refresh of 20 quotes" "ticker frame" -- refresh_rows
fi
if wants bootstrap; then
    section "bootstrap throughput" "bootstrap, 20 instruments, wrk" -- bootstrap_row
fi

echo
echo "| what | today | floor program, same run | ratio | reference, same run | ratio | target |"
echo "|---|---|---|---|---|---|---|"
cat "$work/table"
