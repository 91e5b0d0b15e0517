#!/bin/sh
# Follows the README's install section on a clone of the repository: runs its package command
# (reusing the build folder, so nothing is compiled twice), checks that the package file is the
# one the README's install line names, unpacks it into a clean folder, checks that its binaries
# are stripped, starts the installed program and its command-line companion with --version,
# validates the desktop entry and AppStream metadata, and ends the installed program run as
# root with SIGTERM: its settings land in the user's folder, nothing beside the program.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
tmp=$(mktemp -d)
app=""
trap 'if [ -n "$app" ]; then kill -9 "$app" 2>/dev/null || true; fi; rm -rf "$tmp"' EXIT

# A clone as a new user makes it; a source tree without git history is copied.
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    git clone --quiet --local --no-hardlinks "$src" "$tmp/clone"
    # What is about to be committed counts too.
    (cd "$src" && git diff HEAD --binary) | (cd "$tmp/clone" && git apply --allow-empty 2>/dev/null || true)
else
    cp -a "$src" "$tmp/clone"
fi

# The commands of the README's install section, in its first fenced block.
awk '/^## Installing/ { section = 1; next }
     /^## / { section = 0 }
     section && /^```/ { if (inblock) exit; inblock = 1; next }
     section && inblock { print }' "$tmp/clone/README.md" >"$tmp/steps"
cat "$tmp/steps"
package_cmd=$(grep -v '^sudo apt install' "$tmp/steps")
install_line=$(grep '^sudo apt install' "$tmp/steps")
[ -n "$package_cmd" ] && [ -n "$install_line" ] || { echo "README: no install section steps" >&2; exit 1; }

mkdir -p "$tmp/pkg"
(cd "$tmp/clone" && ORBEX_BUILD_DIR="$build" ORBEX_PACKAGE_DIR="$tmp/pkg" sh -c "$package_cmd") >"$tmp/package.log" 2>&1 ||
    { cat "$tmp/package.log"; exit 1; }
deb=$(ls "$tmp"/pkg/*.deb)
named=$(basename "${install_line#sudo apt install ./build/}")
arch=$(dpkg --print-architecture)
expected=$(echo "$named" | sed "s/_amd64\.deb\$/_$arch.deb/")
if [ "$(basename "$deb")" != "$expected" ]; then
    echo "package $(basename "$deb") is not the README's $named" >&2
    exit 1
fi
echo "package file $(basename "$deb") as the README names it"
dpkg-deb -x "$deb" "$tmp/root"
dpkg-deb -f "$deb" Package Depends

for b in orbex-mx-tracer orbex-cli orbex-sensor-sim; do
    if readelf -S "$tmp/root/usr/bin/$b" | grep -q -e '\.debug_info' -e '\.symtab'; then
        echo "$b is not stripped" >&2
        exit 1
    fi
done
echo "binaries stripped"

version=$("$tmp/root/usr/bin/orbex-mx-tracer" --version)
echo "$version"
case "$version" in
"ORBEX-MX-Tracer Version 3.16"*) ;;
*) echo "unexpected version line" >&2; exit 1 ;;
esac
"$tmp/root/usr/bin/orbex-mx-tracer" --help | grep -q -- "--version"
"$tmp/root/usr/bin/orbex-sensor-sim" --help >/dev/null
"$tmp/root/usr/bin/orbex-cli" --version | grep -qx "orbex-cli 3.16"
"$tmp/root/usr/bin/orbex-cli" --help | grep -q -- "--port N"
test -f "$tmp/root/usr/share/icons/hicolor/scalable/apps/orbex-mx-tracer.svg"
# The plant dashboard, with the MQTT client it loads beside it.
for f in index.html dashboard.css dashboard.js mqtt.min.js; do
    test -s "$tmp/root/usr/share/orbex-mx-tracer/dashboard/$f" || { echo "dashboard/$f is not in the package" >&2; exit 1; }
done
desktop-file-validate "$tmp/root/usr/share/applications/org.orbexmx.Tracer.desktop"
appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/org.orbexmx.Tracer.metainfo.xml"

# The installed program, as whoever runs the test (root here), started and ended with SIGTERM.
# Port 1 is an adapter that is not plugged in, so no serial port of this machine is touched.
mkdir -p "$tmp/home/.config/ORBEX-MX-Tracer/ports"
ln -s "$tmp/ttyUSB-gone" "$tmp/home/.config/ORBEX-MX-Tracer/ports/COM1"
HOME="$tmp/home" XDG_CONFIG_HOME= QT_QPA_PLATFORM=offscreen "$tmp/root/usr/bin/orbex-mx-tracer" >"$tmp/app.log" 2>&1 &
app=$!
# Its signal handlers are in place once the kernel lists SIGTERM (bit 15) as caught.
i=0
caught() {
    mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$app/status" 2>/dev/null)
    [ -n "$mask" ] && [ $((0x${mask#????????} & 16384)) -ne 0 ]
}
until caught; do
    i=$((i + 1))
    [ "$i" -lt 600 ] || { echo "the installed program did not start" >&2; cat "$tmp/app.log"; exit 1; }
    sleep 0.05
done
kill -TERM "$app"
status=0
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || { echo "the installed program ended with $status on SIGTERM" >&2; cat "$tmp/app.log"; exit 1; }
test -f "$tmp/home/.config/ORBEX-MX-Tracer/MX-Tracer.ini" || { echo "no settings in the user's folder" >&2; exit 1; }
if ls "$tmp/root/usr/bin" | grep -v -x -e orbex-mx-tracer -e orbex-cli -e orbex-sensor-sim; then
    echo "the installed program wrote into its own folder" >&2
    exit 1
fi
echo "package installs into a clean folder, starts, and keeps its files in the user's folders"
