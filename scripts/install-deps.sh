#!/bin/sh
# Installs the Debian packages that building, testing, fuzzing and the demo need.
# Idempotent: packages already present are left as they are. Run as root.
set -eu

PACKAGES="build-essential cmake ninja-build pkg-config
qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-tools-dev qt6-tools-dev-tools
libgl-dev libgtest-dev libgmock-dev
xvfb xauth imagemagick fonts-dejavu-core
dpkg-dev desktop-file-utils appstream
mosquitto mosquitto-clients libmosquitto-dev openssl
clang libclang-rt-14-dev lld llvm
ser2net stress-ng valgrind
chromium chromium-driver"
# clang builds the sanitized tests and the fuzz targets; libclang-rt-14-dev holds their
# sanitizer and libFuzzer runtimes, lld links the fuzz targets, and llvm brings the
# llvm-symbolizer that puts function, file and line into a sanitizer's report. libmosquitto-dev
# is the MQTT client of orbex-cli publish; its tests and benchmark start the mosquitto broker
# (mosquitto_passwd is in that package too), and mosquitto-clients brings mosquitto_sub, with
# which the README watches the messages; openssl makes the certificates of the TLS test. ser2net
# is the real serial device server that the network tests and benchmarks put in front of the
# simulated sensor. stress-ng keeps every core busy while scripts/flake-hunt.sh runs the tests.
# valgrind (callgrind) counts the instructions of the cpu benchmark's `profile` window, a figure
# that does not swing with the machine's load.
# chromium and chromium-driver run the plant dashboard's tests and benchmark in
# a headless browser; the dashboard's MQTT client comes from the npm registry, with the
# machine's Node.js and npm, when it is built.
# npm takes the dashboard's MQTT client at build time: Debian's npm, unless the machine has a
# Node.js with an npm of its own (that one would conflict with Debian's).
if ! command -v npm >/dev/null 2>&1; then
    PACKAGES="$PACKAGES npm"
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    echo "install-deps: all packages present"
    exit 0
fi

# Packages are installed with root's rights; everything else runs as the user.
as_root=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "install-deps: missing packages:$missing; run this script as root" >&2
        exit 1
    fi
    echo "install-deps: installing$missing with sudo"
    as_root="sudo"
fi

$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
echo "install-deps: installed$missing"
