#!/usr/bin/env bash
# Bootstrap throughput of one or more quayline-service binaries and of nginx serving the same answer as a
# static file, measured one after the other in one run with the same wrk load: one install refreshing a
# 20-instrument selection over keep-alive connections.
#
#   bench/wrk_bootstrap.sh [-d SECONDS] [-c CONNECTIONS] BINARY...
#
# The answer nginx serves is the body of a real bootstrap answer of the first binary, saved before its
# run. With two or more cores, every server runs on core 0 and wrk on core 1 (taskset), one server
# thread's worth of CPU each; nginx runs one worker. Without nginx (and without root to install
# nginx-light) the reference is skipped and only the services are measured.
#
# Prints wrk's full report per server, then one table: requests/s, p99 latency, body bytes, and the
# ratios to nginx (requests/s: higher is better; p99: lower is better).
set -euo pipefail
# shellcheck source=../scripts/service-origin.sh
source "$(dirname "$0")/../scripts/service-origin.sh"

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
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

server_pin=()
client_pin=()
if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
    server_pin=(taskset -c 0)
    client_pin=(taskset -c 1)
fi

token=${QUAYLINE_TOKEN:-uzskqx-kaj-q6-7e08w34w3fy91g12x5o3t5r91m9r0o82}
selection=gold,silver,platinum,palladium,copper,aluminium,zinc,nickel,lead,tin,wti,brent,natgas,gasoline,spx,ndx,dji,dax,ftse,n225
headers=(-H "Authorization: Bearer $token" -H "X-Peltra-Install-Id: BENCH-INSTALL-1"
    -H "X-Peltra-Selected-Instruments: $selection")
cat >"$work/bootstrap.lua" <<LUA
wrk.method = "GET"
wrk.path = "/api/v1/app/bootstrap"
wrk.headers["Authorization"] = "Bearer $token"
wrk.headers["X-Peltra-Install-Id"] = "BENCH-INSTALL-1"
wrk.headers["X-Peltra-Selected-Instruments"] = "$selection"
LUA

# wrk's latency ("850.00us", "7.60ms", "1.02s") in milliseconds.
to_ms() {
    awk -v v="$1" 'BEGIN {
        n = v + 0
        if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n += 0; else if (v ~ /s$/) n *= 1000
        printf "%.2f", n }'
}

names=()
rates=()
p99s=()
sizes=()
# Runs wrk against origin and records the row.
measure() {
    local name=$1 origin=$2 bytes=$3 report
    echo "== $name"
    report=$("${client_pin[@]}" wrk -t1 -c"$connections" -d"${duration}s" --latency -s "$work/bootstrap.lua" \
        "$origin")
    echo "$report"
    names+=("$name")
    rates+=("$(echo "$report" | awk '/Requests\/sec/ {print $2}')")
    p99s+=("$(to_ms "$(echo "$report" | awk '$1 == "99%" {print $2}')")")
    sizes+=("$bytes")
}

for binary in "$@"; do
    rm -f "$work/db.sqlite3"*
    "${server_pin[@]}" "$binary" --port 0 --db "$work/db.sqlite3" --rate-limit off \
        --max-connections-per-address 1000 >"$work/out" 2>&1 &
    pid=$!
    origin=$(service_origin "$work/out" "$pid") || exit 1
    curl -sf "${headers[@]}" -o "$work/answer" "$origin/api/v1/app/bootstrap"
    [ -f "$work/body.json" ] || cp "$work/answer" "$work/body.json"
    measure "$binary" "$origin" "$(stat -c %s "$work/answer")"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
done

nginx=$(command -v nginx || echo /usr/sbin/nginx)
if [ ! -x "$nginx" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "== installing nginx-light for the reference" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q nginx-light >"$work/apt.log" 2>&1 || true
fi
if [ -x "$nginx" ]; then
    mkdir -p "$work/www/api/v1/app" "$work/nginx"
    cp "$work/body.json" "$work/www/api/v1/app/bootstrap"
    chmod -R a+rX "$work"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    keepalive_requests 1000000;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
        default_type application/json;
        add_header Cache-Control no-store;
    }
}
CONF
    "${server_pin[@]}" "$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/err" &
    pid=$!
    for _ in $(seq 50); do
        curl -sf -o /dev/null "http://127.0.0.1:$port/api/v1/app/bootstrap" && break
        sleep 0.1
    done
    measure nginx "http://127.0.0.1:$port" "$(stat -c %s "$work/body.json")"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
else
    echo "nginx is not installed; the static-file reference is skipped" >&2
fi

reference=""
for i in "${!names[@]}"; do
    [ "${names[$i]}" = nginx ] && reference=$i
done
echo
printf '%-12s %10s %9s %7s %12s %10s  %s\n' "server" "req/s" "p99 ms" "bytes" "req/s ratio" "p99 ratio" "binary"
for i in "${!names[@]}"; do
    ratio_rate="-"
    ratio_p99="-"
    if [ -n "$reference" ]; then
        ratio_rate=$(awk -v a="${rates[$i]}" -v b="${rates[$reference]}" 'BEGIN {printf "%.2fx", a / b}')
        ratio_p99=$(awk -v a="${p99s[$i]}" -v b="${p99s[$reference]}" 'BEGIN {printf "%.2fx", a / b}')
    fi
    label=$([ "${names[$i]}" = nginx ] && echo nginx || echo quayline-$i)
    printf '%-12s %10s %9s %7s %12s %10s  %s\n' "$label" "${rates[$i]}" "${p99s[$i]}" "${sizes[$i]}" \
        "$ratio_rate" "$ratio_p99" "${names[$i]}"
done
