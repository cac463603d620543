#!/usr/bin/env bash
# Checks that ELF programs carry the hardening the build gives them: position-independent, full RELRO
# (a read-only relocation segment and immediate binding), the stack protector and the fortified
# functions of the C library. Reads the files only (readelf); prints one line per program and finding.
#
#   scripts/check-hardening.sh PROGRAM...
#
# The stack protector and fortify checks look for what the compiler leaves behind: a call to
# __stack_chk_fail, and calls to the checked (__*_chk) forms of the C library's functions. As for the
# packages' own checks, a program passes the fortify check when it calls a checked form, or when it
# calls none of the functions that have one (then there is nothing to fortify).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM..." >&2; exit 2; }
command -v readelf >/dev/null || { echo "readelf is missing (Debian package binutils)" >&2; exit 2; }

# C library functions with a checked form that fortification substitutes. The mem* family is left out:
# a copy whose size is not known when compiling stays unchecked in a fortified program too.
fortifiable='stpcpy|strcpy|strcat|strncpy|strncat|sprintf|snprintf|vsprintf|vsnprintf'
fortifiable+='|printf|fprintf|vprintf|vfprintf|dprintf|vdprintf|read|pread|pread64|recv|recvfrom|readlink'
fortifiable+='|fgets|fread|getcwd|realpath|ptsname_r|ttyname_r|wcscpy|wcsncpy|wmemcpy|wmemset|mbstowcs|wcstombs'
fortifiable+='|poll|ppoll|syslog|vsyslog|gethostname|getlogin_r|confstr|getgroups|asprintf|vasprintf|obstack_printf'

failed=0
for program in "$@"; do
    if [ ! -f "$program" ]; then
        echo "$program: no such file"
        failed=1
        continue
    fi
    header=$(readelf --file-header --wide "$program")
    segments=$(readelf --program-headers --wide "$program")
    dynamic=$(readelf --dynamic --wide "$program")
    symbols=$(readelf --dyn-syms --wide "$program")
    problems=()
    grep -q 'Type:[[:space:]]*DYN' <<<"$header" && grep -q 'Flags:.*PIE' <<<"$dynamic" ||
        problems+=("not position-independent (PIE)")
    grep -q 'GNU_RELRO' <<<"$segments" || problems+=("no read-only relocations (GNU_RELRO)")
    grep -Eq '\(FLAGS\).*BIND_NOW|Flags:.* NOW' <<<"$dynamic" || problems+=("no immediate binding (BIND_NOW)")
    grep -Eq '[[:space:]]__stack_chk_fail(@|$)' <<<"$symbols" || problems+=("no stack protector (__stack_chk_fail)")
    if ! grep -Eq '[[:space:]]__[a-z0-9_]+_chk(@|$)' <<<"$symbols" &&
        grep -Eq "[[:space:]]($fortifiable)(@|\$)" <<<"$symbols"; then
        problems+=("no fortified functions (__*_chk), only their unchecked forms")
    fi
    if [ ${#problems[@]} -eq 0 ]; then
        echo "$program: PIE, full RELRO (BIND_NOW), stack protector, fortified functions"
    else
        for problem in "${problems[@]}"; do
            echo "$program: $problem"
        done
        failed=1
    fi
done
exit $failed
