#!/bin/sh
# Builds the fuzz targets with clang++ in build-fuzz and runs each for SECONDS (default
# $FUZZ_SECONDS, else 60), two at a time; fails when a target finds a fault.
#   scripts/fuzz.sh [SECONDS]
set -eu
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-60}}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz -j "$jobs"
fuzz/run.sh build-fuzz "$seconds"
