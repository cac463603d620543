#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks what lands there: exactly the expected
# files, each one valid for the tool that reads it.
#   check-install.sh <build dir> <expected file list> [extra expected path...]
set -uo pipefail
build_dir=$1
expected_list=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi

# The file list, against the expected one.
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$work/actual"
{ cat "$expected_list"; printf '%s\n' "$@"; } | sed '/^$/d' | LC_ALL=C sort >"$work/expected"
if ! diff -u "$work/expected" "$work/actual"; then
    fail "installed files differ from $expected_list (- expected, + installed)"
fi
echo "Installed files:"
sed 's/^/  /' "$work/actual"

# Runs a validator; any failure or any message is a failure of the file.
check() {
    local what=$1
    shift
    local output
    if ! output=$("$@" 2>&1) || [ -n "$output" ]; then
        fail "$what: $*"
        printf '%s\n' "$output" | sed 's/^/    /'
    else
        echo "ok: $what"
    fi
}

while IFS= read -r file; do
    path=$prefix/$file
    case $file in
    bin/*)
        file -b "$path" | grep -q '^ELF .* executable' || fail "$file is not an executable program"
        [ -x "$path" ] || fail "$file is not executable"
        ;;
    share/applications/*.desktop)
        check "$file" desktop-file-validate "$path"
        ;;
    share/metainfo/*.xml)
        if appstreamcli validate --no-net --no-color "$path" >"$work/appstream.log" 2>&1; then
            echo "ok: $file"
        else
            fail "$file: appstreamcli validate --no-net"
            sed 's/^/    /' "$work/appstream.log"
        fi
        ;;
    share/man/man*/*.gz)
        # As lintian checks manual pages: the typesetter's output is dropped, any warning is a fault.
        check "$file" sh -c 'LC_ALL=C.UTF-8 MANROFFSEQ="" MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" >/dev/null' \
            man "$path"
        ;;
    share/doc/*/changelog.gz)
        check "$file" gzip -t "$path"
        ;;
    share/icons/hicolor/scalable/apps/*.svg)
        check "$file" xmllint --noout "$path"
        grep -q '<svg' "$path" || fail "$file has no <svg> element"
        ;;
    share/icons/hicolor/*/apps/*.png)
        folder=${file#share/icons/hicolor/}
        folder=${folder%%/*}
        size=${folder%x*}
        file -b "$path" | grep -q "^PNG image data, $size x $size," ||
            fail "$file: $(file -b "$path") does not match its folder $folder"
        ;;
    share/plasma/plasmoids/*/metadata.json)
        # Plasma's own package tool finds the widget under its id, installed where it is, and takes it
        # as a package to install.
        folder=$(dirname "$path")
        id=${folder##*/}
        if output=$(XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS="$work/none" kpackagetool5 --type Plasma/Applet --show "$id" 2>&1) &&
            printf '%s\n' "$output" | grep -Eq "^ *Plugin : $id\$" &&
            printf '%s\n' "$output" | grep -Fq "Path : $folder/" &&
            kpackagetool5 --type Plasma/Applet --packageroot "$work/kpackage" --install "$folder" >"$work/kpackage.log" 2>&1; then
            echo "ok: $file"
        else
            fail "$file: kpackagetool5 does not find the widget $id"
            printf '%s\n' "$output" | sed 's/^/    /'
            sed 's/^/    /' "$work/kpackage.log" 2>/dev/null
        fi
        main=$(sed -n 's/.*"X-Plasma-MainScript": *"\([^"]*\)".*/\1/p' "$path")
        [ -n "$main" ] && [ -f "$folder/contents/$main" ] || fail "$file: its main script contents/$main is missing"
        ;;
    share/dbus-1/interfaces/*.xml)
        check "$file" xmllint --noout "$path"
        iface=$(basename "$file" .xml)
        grep -q "<interface name=\"$iface\">" "$path" || fail "$file does not describe the interface $iface"
        ;;
    share/gnome-shell/extensions/*/metadata.json)
        # What GNOME Shell checks before it loads an extension: the uuid names the folder, and the
        # Shell versions it is made for are listed.
        folder=$(basename "$(dirname "$file")")
        check "$file" gjs -c "
            const System = imports.system;
            const bytes = imports.gi.GLib.file_get_contents('$path')[1];
            let m;
            try { m = JSON.parse(new TextDecoder().decode(bytes)); } catch (e) { print('not JSON: ' + e.message); System.exit(1); }
            const problems = [];
            if (m.uuid !== '$folder') problems.push('uuid ' + m.uuid + ' does not match the folder $folder');
            if (!/^[-a-zA-Z0-9._]+@[-a-zA-Z0-9._]+\$/.test(m.uuid ?? '')) problems.push('uuid is not of the form name@domain');
            if (!Array.isArray(m['shell-version']) || m['shell-version'].length === 0 ||
                !m['shell-version'].every(v => /^[0-9]+(\\.[0-9]+)?\$/.test(v)))
                problems.push('shell-version lists no Shell versions');
            for (const key of ['name', 'description'])
                if (typeof m[key] !== 'string' || m[key] === '') problems.push('no ' + key);
            if (problems.length) { print(problems.join('\\n')); System.exit(1); }"
        [ -f "$(dirname "$path")/extension.js" ] || fail "$file has no extension.js beside it"
        ;;
    share/quayline/translations/*.qm)
        file -b "$path" | grep -q '^Qt Translation file' || fail "$file is not a compiled Qt translation"
        ;;
    lib/systemd/user/*.service)
        mkdir -p -m 700 "$work/runtime"
        check "$file" env XDG_RUNTIME_DIR="$work/runtime" systemd-analyze verify --user --man=no "$path"
        grep -q "^ExecStart=$prefix/bin/quayline-service " "$path" || fail "$file does not start $prefix/bin/quayline-service"
        ;;
    share/quayline-service/*.conf)
        # The sample must be accepted as it is: the service starts with it and says where it listens.
        "$prefix/bin/quayline-service" --config "$path" --port 0 --db "$work/service.sqlite3" \
            >"$work/service.out" 2>&1 &
        service=$!
        for _ in $(seq 100); do
            grep -q 'listening on' "$work/service.out" && break
            kill -0 "$service" 2>/dev/null || break
            sleep 0.1
        done
        if grep -q 'listening on' "$work/service.out"; then
            echo "ok: $file"
        else
            fail "$file: quayline-service does not start with it"
            sed 's/^/    /' "$work/service.out"
        fi
        kill "$service" 2>/dev/null
        wait "$service" 2>/dev/null
        ;;
    esac
done <"$work/actual"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "All installed files are valid."
