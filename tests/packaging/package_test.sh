#!/bin/sh
# Builds the Debian package from the build folder, unpacks it into a clean folder, starts the
# installed program and its command-line companion with --version and validates the desktop
# entry and AppStream metadata.
# Usage: package_test.sh BUILD_DIR
set -eu
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

(cd "$build" && cpack -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; exit 1; }
deb=$(ls "$tmp"/pkg/*.deb)
dpkg-deb -x "$deb" "$tmp/root"
dpkg-deb -f "$deb" Package Depends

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
desktop-file-validate "$tmp/root/usr/share/applications/org.orbexmx.Tracer.desktop"
appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/org.orbexmx.Tracer.metainfo.xml"
echo "package installs into a clean folder and starts"
