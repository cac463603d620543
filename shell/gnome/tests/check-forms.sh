#!/usr/bin/env bash
# The GNOME Shell extension's generated forms outside the shell:
#   check-forms.sh <gjs> <format-test.js> <module form dir> <legacy form dir>
# 1. the formatting tables, against the ES-module form of format.js;
# 2. the legacy form of format.js loads through the legacy importer and gives the same answer;
# 3. the ES-module extension.js parses and its own relative imports resolve (it stops only where it
#    imports the shell's modules, which exist only inside GNOME Shell).
set -uo pipefail
gjs=$1 test=$2 module_dir=$3 legacy_dir=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

cp "$module_dir/format.js" "$test" "$work/" || exit 1
"$gjs" -m "$work/$(basename "$test")" || failures=$((failures + 1))

legacy=$("$gjs" -c "imports.searchPath.unshift('$legacy_dir');
    print(imports.format.headlineMarkup('AAPL', '\$1.00', 'down'));" 2>&1)
if [ "$legacy" = 'AAPL <span foreground="#d43d33">$1.00</span>' ]; then
    echo "ok: legacy form of format.js"
else
    echo "FAIL: legacy form of format.js: $legacy"
    failures=$((failures + 1))
fi

# The shell's own modules replaced by small stand-ins (a panel button on St's widget), so that the
# module form loads and runs its top level (imports, class registration, the default export) with
# GNOME Shell's typelibs, as the shell would load it.
mkdir -p "$work/module/stubs"
sed -e "s|'resource:///org/gnome/shell/[a-z]*/\([a-zA-Z]*\)\.js'|'./stubs/\1.js'|" \
    "$module_dir/extension.js" >"$work/module/extension.js"
cp "$module_dir/format.js" "$work/module/"
cat >"$work/module/stubs/panelMenu.js" <<'JS'
import GObject from 'gi://GObject';
import St from 'gi://St';
export const Button = GObject.registerClass(class Button extends St.Widget {});
JS
echo 'export {};' >"$work/module/stubs/main.js"
echo 'export {};' >"$work/module/stubs/popupMenu.js"
echo 'export class Extension { constructor(metadata) { this.metadata = metadata; } }' >"$work/module/stubs/extension.js"
cat >"$work/module/load.js" <<'JS'
import QuaylineExtension from './extension.js';
const extension = new QuaylineExtension({ uuid: 'test' });
if (typeof extension.enable !== 'function' || typeof extension.disable !== 'function')
    throw new Error('the default export has no enable() and disable()');
print('loaded');
JS
shell_libs=''
for dir in /usr/lib/gnome-shell /usr/lib/*/mutter-*; do
    [ -d "$dir" ] && shell_libs=${shell_libs:+$shell_libs:}$dir
done
output=$(GI_TYPELIB_PATH=$shell_libs LD_LIBRARY_PATH=$shell_libs "$gjs" -m "$work/module/load.js" 2>&1)
if [ "$output" = loaded ]; then
    echo "ok: the ES-module form of extension.js loads (gjs -m, with GNOME Shell's typelibs)"
else
    echo "FAIL: the ES-module form of extension.js does not load:"
    sed 's/^/    /' <<<"$output"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
