#!/bin/sh
# Builds what the Debian package holds (the program, orbex-cli, the simulated sensor and the plant
# dashboard, whose MQTT client npm takes from the registry by the lockfile) and makes
# the package: build/orbex-mx-tracer_<version>_<architecture>.deb, its binaries stripped.
# Run after ./scripts/run.sh or ./scripts/test.sh (they install what building needs).
# ORBEX_BUILD_DIR chooses another build folder, ORBEX_PACKAGE_DIR where the package goes.
set -eu
cd "$(dirname "$0")/.."

build=${ORBEX_BUILD_DIR:-build}
out=${ORBEX_PACKAGE_DIR:-$build}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target orbex-mx-tracer orbex-cli orbex-sensor-sim dashboard
(cd "$build" && cpack -G DEB -B "$out")
rm -rf "$out/_CPack_Packages"
ls "$out"/orbex-mx-tracer_*.deb
