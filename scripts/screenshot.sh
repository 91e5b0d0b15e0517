#!/bin/sh
# Refreshes the README's picture of the connected main window: the simulated
# sensor and the program run under Xvfb, ImageMagick takes the picture.
# Usage: scripts/screenshot.sh [output.png]   (after a build into build/)
set -eu
cd "$(dirname "$0")/.."
out=${1:-docs/main-window.png}

if [ ! -x build/orbex-mx-tracer ] || [ ! -x build/orbex-sensor-sim ]; then
    echo "screenshot.sh: build first (./scripts/test.sh or cmake --build build)" >&2
    exit 1
fi

build/orbex-sensor-sim --dir build --port 1 >/dev/null &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT INT TERM
i=0
while [ ! -e build/COM1 ] && [ "$i" -lt 50 ]; do
    sleep 0.1
    i=$((i + 1))
done

xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    build/orbex-mx-tracer &
    app=$!
    sleep 3
    import -window root -crop 780x548+0+0 +repage "$0"
    kill "$app"
    wait "$app" 2>/dev/null || true
' "$out"
echo "screenshot.sh: wrote $out"
