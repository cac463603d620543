#!/usr/bin/env bash
# Starts a throwaway PostgreSQL cluster for the tests and exports its URL as QUAYLINE_TEST_POSTGRES_URL.
#
#   source scripts/test-postgres.sh      # in a script: the cluster stops when that script exits
#   scripts/test-postgres.sh COMMAND...  # runs COMMAND with the cluster, then stops it
#
# The cluster runs as an unprivileged user (the caller, or "nobody" when the caller is root) in a
# temporary folder on a free port of 127.0.0.1, and is removed when it stops. Without PostgreSQL's
# server programs nothing is started and the PostgreSQL tests skip themselves.

quayline_pg_start() {
    local bin
    bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
        echo "PostgreSQL server programs not found; the PostgreSQL tests will be skipped." >&2
        return 0
    fi
    local as=()
    if [ "$(id -u)" -eq 0 ]; then
        as=(runuser -u nobody --)
    fi
    QUAYLINE_PG_DIR=$(mktemp -d /tmp/quayline-pg.XXXXXX)
    chmod 755 "$QUAYLINE_PG_DIR"
    [ ${#as[@]} -gt 0 ] && chown nobody: "$QUAYLINE_PG_DIR"
    local port
    for port in $(seq 55432 55532); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            break
        fi
    done
    if ! "${as[@]}" "$bin/initdb" -D "$QUAYLINE_PG_DIR/data" -U quayline -A trust --no-sync \
        >"$QUAYLINE_PG_DIR/initdb.log" 2>&1; then
        echo "initdb failed:" >&2
        cat "$QUAYLINE_PG_DIR/initdb.log" >&2
        return 1
    fi
    if ! "${as[@]}" "$bin/pg_ctl" -D "$QUAYLINE_PG_DIR/data" -l "$QUAYLINE_PG_DIR/server.log" -w -t 60 \
        -o "-p $port -k $QUAYLINE_PG_DIR -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" \
        start >/dev/null; then
        echo "PostgreSQL did not start:" >&2
        cat "$QUAYLINE_PG_DIR/server.log" >&2
        return 1
    fi
    QUAYLINE_PG_BIN=$bin
    QUAYLINE_PG_AS=("${as[@]}")
    export QUAYLINE_TEST_POSTGRES_URL="postgresql://quayline@127.0.0.1:$port/postgres"
    echo "PostgreSQL test cluster at $QUAYLINE_TEST_POSTGRES_URL"
}

quayline_pg_stop() {
    if [ -n "${QUAYLINE_PG_DIR:-}" ] && [ -d "$QUAYLINE_PG_DIR" ]; then
        "${QUAYLINE_PG_AS[@]}" "$QUAYLINE_PG_BIN/pg_ctl" -D "$QUAYLINE_PG_DIR/data" -m fast -w stop \
            >/dev/null 2>&1 || true
        rm -rf "$QUAYLINE_PG_DIR"
    fi
    unset QUAYLINE_PG_DIR QUAYLINE_TEST_POSTGRES_URL
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    trap quayline_pg_stop EXIT
    quayline_pg_start
    "$@"
else
    trap quayline_pg_stop EXIT
    quayline_pg_start || echo "No PostgreSQL test cluster; the PostgreSQL tests will be skipped." >&2
fi
