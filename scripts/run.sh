#!/bin/sh
# Installs what is missing, builds, starts the simulated sensor as COM1 beside
# the program and then the program, which connects at start-up.
# Options are passed to the simulated sensor, e.g. ./scripts/run.sh --variant VIS-G1
# Builds only the program and the simulated sensor, not the tests and benchmarks.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target orbex-mx-tracer orbex-sensor-sim

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display. On a machine without one, run the program under Xvfb:" >&2
    echo "    xvfb-run -a -s '-screen 0 1280x1024x24' ./scripts/run.sh" >&2
    echo "and take a picture of it with ./scripts/screenshot.sh." >&2
    exit 1
fi

# The program is to connect to the simulated sensor started here, port 1 over RS-232, whatever an
# earlier run saved in its settings file (a converter, another port): those two entries are set
# for this run, and the file as it was is kept beside it.
ini=build/MX-Tracer.ini
if [ -f "$ini" ] && grep -Eiq '^[[:space:]]*(Connection type[[:space:]]*=[[:space:]]*[1-9]|COM Port[[:space:]]*=[[:space:]]*([02-9]|1[0-9]))' "$ini"; then
    cp "$ini" "$ini.before-run"
    sed -i -E 's/^([[:space:]]*Connection type[[:space:]]*=)[^\r]*/\1 0/I; s/^([[:space:]]*COM Port[[:space:]]*=)[^\r]*/\1 1/I' "$ini"
    echo "run.sh: the program connects to the simulated sensor on port 1; the connection saved" \
        "before is kept in $ini.before-run" >&2
fi

build/orbex-sensor-sim --dir build --port 1 "$@" &
sim=$!
# ./scripts/screenshot.sh finds this program's display here, also when xvfb-run chose it.
printf 'run_pid=%s\nrun_display=%s\nrun_xauthority=%s\n' "$$" "${DISPLAY:-}" "${XAUTHORITY:-}" >build/run.display
trap 'rm -f build/run.display; kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
trap 'exit 1' INT TERM HUP
i=0
while [ ! -e build/COM1 ] && [ "$i" -lt 50 ]; do
    sleep 0.1
    i=$((i + 1))
done
build/orbex-mx-tracer
