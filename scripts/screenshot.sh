#!/bin/sh
# Takes a picture of the main window (Xvfb and ImageMagick), after a build into build/.
# While ./scripts/run.sh runs (also under xvfb-run), it is a picture of that program's window on
# its display. Otherwise a program and a simulated sensor of its own run under Xvfb in a
# temporary folder, with their own port link and settings: build/COM1 and yours stay untouched.
# Usage: scripts/screenshot.sh [output.png]
#   default build/main-window.png; scripts/screenshot.sh docs/main-window.png refreshes the
#   README's picture.
set -eu
cd "$(dirname "$0")/.."
out=${1:-build/main-window.png}
title=ORBEX-MX-Tracer

if [ ! -x build/orbex-mx-tracer ] || [ ! -x build/orbex-sensor-sim ]; then
    echo "screenshot.sh: build first (./scripts/run.sh or ./scripts/test.sh)" >&2
    exit 1
fi
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")

# The display of a running run.sh, as it noted it.
if [ -f build/run.display ]; then
    run_pid="" run_display="" run_xauthority=""
    . ./build/run.display
    if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
        DISPLAY=$run_display XAUTHORITY=$run_xauthority import -window "$title" "$out"
        echo "screenshot.sh: wrote $out (the window of run.sh on display $run_display)"
        exit 0
    fi
fi

tmp=$(mktemp -d)
sim=""
cleanup() {
    if [ -n "$sim" ]; then
        kill "$sim" 2>/dev/null || true
        wait "$sim" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The program finds COM1 beside itself, so a copy in the temporary folder uses that folder's link
# and keeps its settings file there.
cp build/orbex-mx-tracer "$tmp/"
build/orbex-sensor-sim --dir "$tmp" --port 1 >/dev/null &
sim=$!
i=0
while [ ! -e "$tmp/COM1" ] && [ "$i" -lt 50 ]; do
    sleep 0.1
    i=$((i + 1))
done

HOME=$tmp xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    "$1/orbex-mx-tracer" &
    app=$!
    sleep 3
    import -window "$2" "$3"
    kill "$app"
    wait "$app" 2>/dev/null || true
' sh "$tmp" "$title" "$(pwd)/$out" 2>/dev/null || {
    case "$out" in /*) ;; *) ;; esac
}
test -s "$out" || { echo "screenshot.sh: no picture taken" >&2; exit 1; }
echo "screenshot.sh: wrote $out"
