#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs each
# for a bounded time from the seeds in fuzz/corpus/<target>/ with fuzz/dict/<target>.dict.
#
#   fuzz/run.sh [--seconds N] [target...]      N defaults to 30; targets default to all of them
#
# New inputs go to a scratch folder, never into the tree. A crash, a leak, a timeout or a failed check
# fails the run; the log then shows the fuzzer's report and the reproducer as a hex dump.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
if [ "${1:-}" = "--seconds" ]; then
    seconds=$2
    shift 2
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(wire_decoding update_response archive_listing bundle_manifest price_alerts preferences_file
             service_json request_headers http_request)
fi

cmake --preset fuzz
cmake --build --preset fuzz -j 2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=../.ci/sanitizers.sh
source .ci/sanitizers.sh
export QT_QPA_PLATFORM=offscreen

failed=()
for target in "${targets[@]}"; do
    binary=build-fuzz/fuzz/fuzz_$target
    mkdir -p "$scratch/$target/corpus" "$scratch/$target/artifacts"
    log=$scratch/$target/log
    echo "== fuzz_$target for ${seconds}s"
    status=0
    "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -dict="fuzz/dict/$target.dict" -artifact_prefix="$scratch/$target/artifacts/" \
        "$scratch/$target/corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    # The last status line: executions, coverage (cov: edges, ft: features) and corpus size.
    grep -E '^#[0-9]+' "$log" | tail -n 1 || true
    grep -E '^stat::number_of_executed_units' "$log" || true
    if [ "$status" -ne 0 ]; then
        failed+=("$target")
        echo "-- fuzz_$target failed (exit $status); the end of its log:"
        tail -n 60 "$log"
        for artifact in "$scratch/$target/artifacts"/*; do
            [ -f "$artifact" ] || continue
            echo "-- reproducer $(basename "$artifact") ($(stat -c %s "$artifact") bytes):"
            xxd "$artifact" | head -n 200
        done
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "== fuzzing failed: ${failed[*]} (see fuzz/README.md to reproduce)"
    exit 1
fi
echo "== fuzzing passed: ${targets[*]}"
