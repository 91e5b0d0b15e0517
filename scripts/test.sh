#!/bin/sh
# Installs what is missing, checks that includes point only down the layers, builds
# everything twice (plain with GCC, and with clang++ under AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs every test in both; then builds the fuzz targets with
# clang++ and runs each for a short while.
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
# The benchmarks are built and linked by the plain build; they are no test, so the sanitized
# build leaves them out. The plain build uses GCC and the sanitized one clang, so both compilers
# see every line; a build-asan/ configured with another compiler starts afresh.
if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' build-asan/CMakeCache.txt; then
    rm -rf build-asan
fi
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORBEX_SANITIZE=ON -DORBEX_SKIP=bench \
    -DCMAKE_CXX_COMPILER=clang++
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure --timeout 120 -j "$jobs")

# Smoke fuzzing: each target about 30 s, two at a time, when clang++ can build a libFuzzer target.
probe=$(mktemp -d)
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' >"$probe/probe.cpp"
if command -v clang++ >/dev/null 2>&1 &&
    clang++ -fsanitize=fuzzer,address,undefined -fuse-ld=lld "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
    rm -rf "$probe"
    ./scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
else
    rm -rf "$probe"
    echo "test: fuzz smoke run skipped: clang++ with libFuzzer and lld not found"
fi
