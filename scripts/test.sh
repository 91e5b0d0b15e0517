#!/bin/sh
# Installs what is missing, checks that includes point only down the layers, builds
# everything twice (plain, and with AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# every test in both.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

python3 scripts/check-layers.py src

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure --timeout 120 -j "$jobs")

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORBEX_SANITIZE=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure --timeout 120 -j "$jobs")
