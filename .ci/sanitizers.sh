# shellcheck shell=bash
# The settings of every run under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer: the
# sanitizer test run in .ci/run and the fuzzers in fuzz/run.sh. Source it:
#
#   source .ci/sanitizers.sh
#
# Any report stops the process with a failing status, and the leaks that system libraries keep for
# the life of the process (.ci/lsan.supp) are not reported.
sanitizer_settings_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$sanitizer_settings_dir/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
unset sanitizer_settings_dir
