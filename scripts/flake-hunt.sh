#!/bin/sh
# Runs the chosen tests again and again to find the ones that pass or fail by the machine's
# speed: N times at full parallelism on a quiet machine, then N times with every core kept busy
# by stress-ng, and prints each test that failed in any run with how often.
# Usage: scripts/flake-hunt.sh [ctest -R pattern] [N]     (from the repository root, after a build)
set -eu
cd "$(dirname "$0")/.."

pattern="${1:-.}"
runs="${2:-5}"
build="${BUILD_DIR:-build}"
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f "$build/CTestTestfile.cmake" ]; then
    echo "flake-hunt: no test build in $build/ (build it first, e.g. ./scripts/test.sh)" >&2
    exit 2
fi
if ! command -v stress-ng >/dev/null 2>&1; then
    echo "flake-hunt: stress-ng is missing (./scripts/install-deps.sh installs it)" >&2
    exit 2
fi

log=$(mktemp -d)
stress=""
cleanup() {
    [ -n "$stress" ] && kill "$stress" 2>/dev/null || true
    # The output of the runs that failed stays for reading.
    if [ -s "$log/failures" ]; then
        find "$log" -name '*.ok' -delete
    else
        rm -rf "$log"
    fi
}
trap cleanup EXIT INT TERM

round() { # name number
    out="$log/$1-$2.txt"
    if (cd "$build" && ctest -R "$pattern" --timeout 300 -j "$jobs" --output-on-failure \
        --output-junit "$out.xml") >"$out" 2>&1; then
        mv "$out" "$out.ok"
    fi
    if [ -f "$out.xml" ]; then
        # Each failed test case's name, one per line.
        python3 - "$out.xml" "$1" >>"$log/failures" <<'PY'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for case in root.iter("testcase"):
    if case.get("status") == "fail" or case.find("failure") is not None:
        print(f"{sys.argv[2]}\t{case.get('name')}")
PY
        total=$(python3 -c "import sys,xml.etree.ElementTree as E; print(sum(1 for _ in E.parse(sys.argv[1]).getroot().iter('testcase')))" "$out.xml")
        echo "flake-hunt: $1 run $2: $total tests"
    else
        echo "flake-hunt: $1 run $2: ctest wrote no result" >&2
        printf '%s\t(ctest wrote no result)\n' "$1" >>"$log/failures"
    fi
}

: >"$log/failures"
i=1
while [ "$i" -le "$runs" ]; do round quiet "$i"; i=$((i + 1)); done

stress-ng --cpu "$jobs" --quiet --timeout 0 >/dev/null 2>&1 &
stress=$!
i=1
while [ "$i" -le "$runs" ]; do round busy "$i"; i=$((i + 1)); done
kill "$stress" 2>/dev/null || true
wait "$stress" 2>/dev/null || true
stress=""

if [ -s "$log/failures" ]; then
    echo "flake-hunt: tests that failed (runs: $runs quiet and $runs with every core busy):"
    sort "$log/failures" | uniq -c | sort -rn | awk '{n=$1; $1=""; sub(/^ /, ""); printf "  %3d x %s\n", n, $0}'
    echo "flake-hunt: what the failed runs printed is in $log"
    exit 1
fi
echo "flake-hunt: no failure in $runs quiet and $runs busy runs of '$pattern'"
