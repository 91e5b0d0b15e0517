#!/bin/sh
# The include check on a copy of src/: clean as it is; an include that points up, or a widget
# module named in a lower layer, is reported with its file, line and layers, and fails.
# Usage: upward_include_test.sh SOURCE_DIR
set -eu
root=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
check() { python3 "$root/scripts/check-layers.py" "$tmp/src" >"$tmp/out" 2>&1; }
expect_fail() {
    if check; then echo "not reported: $1" >&2; cat "$tmp/out" >&2; exit 1; fi
    grep -qF "$2" "$tmp/out" || { echo "wrong report for $1:" >&2; cat "$tmp/out" >&2; exit 1; }
}

cp -R "$root/src" "$tmp/src"
check || { cat "$tmp/out" >&2; exit 1; }

# protocol -> subsystems: the block reader asks the threshold controls
sed -i '1a #include "acquisition/threshold.h"' "$tmp/src/link/blocks.cpp"
expect_fail "blocks -> threshold" 'src/link/blocks.cpp:2: protocol -> subsystems: "acquisition/threshold.h"'
cp "$root/src/link/blocks.cpp" "$tmp/src/link/blocks.cpp"

# data -> protocol: the parameter record reaches for the serial port
sed -i '1a #include "platform/serial.h"' "$tmp/src/parameters/record.cpp"
expect_fail "record -> serial" 'src/parameters/record.cpp:2: data -> protocol: "platform/serial.h"'
cp "$root/src/parameters/record.cpp" "$tmp/src/parameters/record.cpp"

# subsystems -> shell: a subsystem calls the start-up sequence
sed -i '1a #include "shell/startup.h"' "$tmp/src/acquisition/runloop.cpp"
expect_fail "runloop -> shell" 'src/acquisition/runloop.cpp:2: subsystems -> shell: "shell/startup.h"'
cp "$root/src/acquisition/runloop.cpp" "$tmp/src/acquisition/runloop.cpp"

# a widget module in the protocol layer
sed -i '1a #include <QtWidgets/QWidget>' "$tmp/src/link/exchange.cpp"
expect_fail "exchange -> QtWidgets" 'src/link/exchange.cpp:2: protocol -> widgets: <QtWidgets/QWidget>'
cp "$root/src/link/exchange.cpp" "$tmp/src/link/exchange.cpp"

# a folder the check does not know
mkdir "$tmp/src/extras" && echo '#include "link/frame.h"' >"$tmp/src/extras/x.cpp"
expect_fail "unknown folder" 'src/extras/x.cpp: no layer for this folder'
echo "every upward include reported"
