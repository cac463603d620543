#!/usr/bin/env bash
# The whole update chain once, with the real programs: a release build's install tree becomes a
# bundle, the release tool signs and publishes a newer bundle, quayline-service serves it, and the
# older bundle, started from ~/Applications, finds it, installs it over itself and relaunches.
#
#   scripts/update-chain.sh [build dir]      (default build-chain)
#
# The build pins a throwaway publisher key made here, so nothing of the real key is needed. A build
# dir that is already configured (CI passes build-ci) is reused: only the few sources that read the
# version and the keys are compiled again, and its own version and keys are put back at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/service-origin.sh
build=${1:-build-chain}
work=$(mktemp -d)
service_pid=""
app_pids=()
restore=()
cleanup() {
    for pid in "${app_pids[@]}" $service_pid; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
    if [ ${#restore[@]} -ne 0 ]; then
        cmake -S . -B "$build" "${restore[@]}" >/dev/null || echo "warning: could not restore the settings of $build"
    fi
}
trap cleanup EXIT

echo "== Update chain: publisher key, release build 1.0 (build 1)"
minisign -G -W -p "$work/publisher.pub" -s "$work/publisher.key" >/dev/null
key=$(tail -n 1 "$work/publisher.pub")
release=(-DQUAYLINE_VERSION=1.0 -DQUAYLINE_BUILD_NUMBER=1 -DQUAYLINE_PUBLISHER_KEYS="$key")
if [ -f "$build/CMakeCache.txt" ]; then
    for name in QUAYLINE_VERSION QUAYLINE_BUILD_NUMBER QUAYLINE_PUBLISHER_KEYS; do
        restore+=("-D$name=$(sed -n "s/^$name:[A-Z]*=//p" "$build/CMakeCache.txt")")
    done
    cmake -S . -B "$build" "${release[@]}" >/dev/null
else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DQUAYLINE_BUILD_BENCHMARKS=OFF "${release[@]}" >/dev/null
fi
cmake --build "$build" -j 2 --target quayline-bundle quayline-make-release quayline-service

home=$work/home
mkdir -p "$home/Applications" "$work/releases"
echo "== Install tree -> bundle: the installed copy in ~/Applications and the release to publish"
cp -R "$build/bundle/Quayline.app" "$home/Applications/Quayline.app"
cp -R "$build/bundle/Quayline.app" "$work/Quayline.app"
# What tells the published bundle from the installed one once it has replaced it.
echo "1.1 (2)" >"$work/Quayline.app/share/quayline/release"
"$build/tools/quayline-make-release" --bundle "$work/Quayline.app" --secret-key "$work/publisher.key" \
    --public-key "$work/publisher.pub" --version 1.1 --build 2 --output "$work/releases"
ls "$work/releases"

echo "== quayline-service serves the release"
"$build/server/quayline-service" --port 0 --db "$work/service.sqlite3" --releases "$work/releases" \
    >"$work/service.out" 2>&1 &
service_pid=$!
origin=$(service_origin "$work/service.out" "$service_pid") || exit 1

echo "== The installed 1.0 bundle starts, updates itself and relaunches"
installed=$home/Applications/Quayline.app
env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=offscreen QUAYLINE_API_BASE_URL="$origin" \
    "$installed/bin/quayline" >"$work/app.out" 2>&1 &
app_pids+=($!)
relaunched=""
for _ in $(seq 120); do
    if [ -f "$installed/share/quayline/release" ]; then
        relaunched=$(pgrep -x -f "$installed/bin/quayline" | grep -v "^${app_pids[0]}\$" | head -n 1 || true)
        [ -n "$relaunched" ] && break
    fi
    sleep 0.5
done
if [ -z "$relaunched" ]; then
    echo "FAIL: the bundle was not replaced and relaunched"
    cat "$work/app.out"
    ls -la "$installed" "$installed/share/quayline" || true
    exit 1
fi
app_pids+=("$relaunched")
kill -0 "${app_pids[0]}" 2>/dev/null && { echo "FAIL: the old copy is still running"; exit 1; }
echo "ok: $(cat "$installed/share/quayline/release") installed over 1.0 (1) in $installed, relaunched as pid $relaunched"
[ -f "$home/.local/share/applications/app.quayline.Quayline.desktop" ] &&
    echo "ok: the bundle's desktop entry: $(grep '^Exec=' "$home/.local/share/applications/app.quayline.Quayline.desktop")"
