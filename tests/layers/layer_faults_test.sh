#!/bin/sh
# The layer check on a copy of src/: clean as it is; each fault below is reported with its
# file, line and layers (or its circle), and fails the check. Each case changes one thing in
# the copy and puts it back afterwards.
# Usage: layer_faults_test.sh SOURCE_DIR
set -eu
root=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
check() { python3 "$root/scripts/check-layers.py" "$tmp/src" >"$tmp/out" 2>&1; }
expect_fail() {
    if check; then echo "not reported: $1" >&2; cat "$tmp/out" >&2; exit 1; fi
    grep -qF "$2" "$tmp/out" || { echo "wrong report for $1:" >&2; cat "$tmp/out" >&2; exit 1; }
}
restore() { cp "$root/src/$1" "$tmp/src/$1"; }
# Adds an include as the second line of a file under src/.
include() { sed -i "1a #include $2" "$tmp/src/$1"; }

cp -R "$root/src" "$tmp/src"
check || { cat "$tmp/out" >&2; exit 1; }

# Includes that point up, and a widget module below the widgets: file, line and both layers.
while read -r file header report; do
    include "$file" "$header"
    expect_fail "$file -> $header" "src/$file:2: $report: $header"
    restore "$file"
done <<'CASES'
protocol/exchange/blocks.cpp "subsystems/parameters/threshold.h" protocol -> subsystems
data/parameters/record.cpp "protocol/serial/serial.h" data -> protocol
subsystems/acquisition/runloop.cpp "shell/startup.h" subsystems -> shell
widgets/controls.cpp "data/link/status.h" widgets -> data
cli/orbex-cli.cpp "subsystems/panels/panels.h" cli -> subsystems
protocol/exchange/exchange.cpp <QtWidgets/QWidget> protocol -> widgets
data/link/frame.cpp <QtGui/QColor> data -> widgets
CASES

# Circles inside a layer: between two modules of one folder, between subsystem folders, in
# the shell. The circle is printed from its first module, with the include of each step.
include subsystems/acquisition/runloop.cpp '"subsystems/acquisition/video.h"'
include subsystems/acquisition/video.cpp '"subsystems/acquisition/runloop.h"'
expect_fail "runloop <-> video" 'circle of includes between modules in subsystems: subsystems/acquisition/runloop -> subsystems/acquisition/video -> subsystems/acquisition/runloop (src/subsystems/acquisition/runloop.cpp:2, src/subsystems/acquisition/video.cpp:2)'
restore subsystems/acquisition/runloop.cpp
check || { cat "$tmp/out" >&2; exit 1; } # one include alone makes no circle
restore subsystems/acquisition/video.cpp

include subsystems/display/bargraph.cpp '"subsystems/procedures/calibration.h"'
expect_fail "bargraph -> calibration" 'circle of includes between modules in subsystems: subsystems/acquisition/runloop -> subsystems/display/bargraph -> subsystems/procedures/calibration -> subsystems/acquisition/runloop'
expect_fail "display -> procedures" 'circle of includes between folders in subsystems: subsystems/acquisition -> subsystems/display -> subsystems/procedures -> subsystems/acquisition'
restore subsystems/display/bargraph.cpp

include shell/connpopup.cpp '"shell/program.h"'
expect_fail "connpopup <-> program" 'circle of includes between modules in shell: shell/connpopup -> shell/program -> shell/connpopup (src/shell/connpopup.cpp:2, src/shell/program.cpp:'
restore shell/connpopup.cpp

# A folder's CMakeLists.txt that builds another layer's library, or lists another layer's file.
sed -i 's/orbex_data/orbex_subsystems/' "$tmp/src/data/recorder/CMakeLists.txt"
expect_fail "recfile in orbex_subsystems" 'src/data/recorder/CMakeLists.txt:2: data folder adds sources to orbex_subsystems, not to orbex_data'
restore data/recorder/CMakeLists.txt
printf 'target_sources(orbex_data PRIVATE ../../protocol/exchange/blocks.cpp)\n' >>"$tmp/src/data/recorder/CMakeLists.txt"
expect_fail "blocks listed in data" 'data folder lists src/protocol/exchange/blocks.cpp of protocol'
restore data/recorder/CMakeLists.txt

# A source file that no CMakeLists.txt lists.
echo '#include "protocol/exchange/blocks.h"' >"$tmp/src/protocol/exchange/stray.cpp"
expect_fail "unlisted source" 'src/protocol/exchange/stray.cpp: listed by no CMakeLists.txt'
rm "$tmp/src/protocol/exchange/stray.cpp"

# A frame built or written, or an exchange started, above the protocol layer: every command is
# an operation of the sensor API.
while read -r file call; do
    printf 'void stray() { %s; }\n' "$call" >>"$tmp/src/$file"
    line=$(wc -l <"$tmp/src/$file")
    layer=${file%%/*}
    name=${call%%(*}
    expect_fail "$call in $file" "src/$file:$line: $layer frames: $name"
    restore "$file"
done <<'CASES'
subsystems/acquisition/runloop.cpp FillTxBuf(8, 0, pp)
shell/connpopup.cpp WriteFrame(rs232port)
cli/orbex-cli.cpp ComWrt(1, "", 0)
widgets/controls.cpp ComWrt(1, "", 0)
subsystems/recorder/recorder.cpp Transact(18, 0, pp)
cli/clicommands.cpp Transact(6, 0, pp)
CASES

# A folder the check does not know.
mkdir "$tmp/src/extras" && echo '#include "data/link/frame.h"' >"$tmp/src/extras/x.cpp"
expect_fail "unknown folder" 'src/extras/x.cpp: no layer for this folder'
rm -r "$tmp/src/extras"

check || { echo "the copy is not clean again:" >&2; cat "$tmp/out" >&2; exit 1; }
echo "every fault reported"
