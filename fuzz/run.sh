#!/bin/sh
# Runs every fuzz target of a build folder for SECONDS each, two at a time, from the seed
# corpora in fuzz/corpus. What a target adds to its corpus stays in <build>/corpus, logs
# in <build>/logs, and an input that breaks a target in <build>/findings. Fails when any
# target finds something.
#   fuzz/run.sh BUILD_DIR [SECONDS]      (SECONDS: else $FUZZ_SECONDS, else 60)
# FUZZ_FLAGS adds libFuzzer options, e.g. FUZZ_FLAGS=-runs=10000000.
set -eu
build=$(cd "$1" && pwd)
seconds=${2:-${FUZZ_SECONDS:-60}}
here=$(cd "$(dirname "$0")" && pwd)
targets="exchange inifile parafile linfile identity recfile telnet clioptions clicommands"

mkdir -p "$build/logs" "$build/findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
    t=$1
    mkdir -p "$build/corpus/$t"
    dict=""
    [ -f "$here/$t.dict" ] && dict="-dict=$here/$t.dict"
    # A target's own libFuzzer options (e.g. one whose program prints on standard error).
    own=""
    [ -f "$here/$t.flags" ] && own=$(cat "$here/$t.flags")
    # shellcheck disable=SC2086
    if "$build/fuzz_$t" "$build/corpus/$t" "$here/corpus/$t" $dict \
        -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
        $own ${FUZZ_FLAGS:-} >"$build/logs/$t.log" 2>&1; then
        echo "fuzz $t: $(grep -E '^Done [0-9]+ runs' "$build/logs/$t.log" | tail -1)"
    else
        echo "fuzz $t: FOUND A FAULT (log $build/logs/$t.log)" >&2
        grep -E 'ERROR|check failed|runtime error|Test unit written' "$build/logs/$t.log" >&2 || true
        return 1
    fi
}

failed=0
set -- $targets
while [ $# -gt 0 ]; do
    first=$1
    shift
    run_one "$first" & a=$!
    b=""
    if [ $# -gt 0 ]; then
        second=$1
        shift
        run_one "$second" & b=$!
    fi
    wait "$a" || failed=1
    [ -z "$b" ] || wait "$b" || failed=1
done
exit $failed
