#!/usr/bin/env bash
# Every translation covers every text of the sources: lupdate over src/ finds nothing new, nothing
# gone and nothing unfinished in translations/*.ts.
#   check-translations.sh <lupdate> <source dir>
set -uo pipefail
lupdate=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
for ts in "$source_dir"/translations/*.ts; do
    copy=$work/$(basename "$ts")
    cp "$ts" "$copy"
    (cd "$source_dir" && "$lupdate" -silent -recursive src -ts "$copy" -no-obsolete -locations none)
    if ! diff -u "$ts" "$copy"; then
        echo "FAIL: $(basename "$ts") is not up to date with the sources (run the update_translations target)"
        failures=$((failures + 1))
    fi
    unfinished=$(grep -c 'type="unfinished"' "$copy")
    if [ "$unfinished" -ne 0 ]; then
        echo "FAIL: $(basename "$ts") has $unfinished untranslated text(s)"
        failures=$((failures + 1))
    else
        echo "ok: $(basename "$ts"): $(grep -c '<source>' "$copy") texts, all translated"
    fi
done
exit $((failures != 0))
