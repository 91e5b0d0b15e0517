#!/usr/bin/env python3
"""Reports every include under src/ that points up between the layers.

Each source file belongs to one layer: by its module (folder/name without the extension) when
the table names it, else by its folder. A file may include headers of its own layer and of the
layers it is allowed to use; anything else is printed as `file:line: layer -> layer: include`
and the exit status is 1. Lower layers may not name a widget or GUI Qt module either.
"""
from __future__ import annotations

import pathlib
import re
import sys

# Which layers each layer may use (its own included).
USES = {
    "data": {"data"},
    "protocol": {"data", "protocol"},
    "platform": {"platform"},
    "subsystems": {"data", "protocol", "platform", "subsystems"},
    "shell": {"data", "protocol", "platform", "subsystems", "shell"},
    "cli": {"data", "protocol", "cli"},
}

FOLDERS = {
    "link": "protocol",
    "parameters": "subsystems",
    "acquisition": "subsystems",
    "procedures": "subsystems",
    "recorder": "subsystems",
    "display": "subsystems",
    "panels": "subsystems",
    "platform": "platform",
    "platform/graphs": "platform",
    "shell": "shell",
    "cli": "cli",
}

MODULES = {
    "link/commands": "data",
    "link/frame": "data",
    "link/identify": "data",
    "link/status": "data",
    "link/variants": "data",
    "link/connpopup": "subsystems",
    "parameters/filestore": "data",
    "parameters/inifile": "data",
    "parameters/parafile": "data",
    "parameters/record": "data",
    "acquisition/curves": "data",
    "acquisition/measurement": "data",
    "acquisition/runstate": "data",
    "procedures/linfile": "data",
    "recorder/recfile": "data",
    "platform/serial": "protocol",
    "platform/serialdevices": "protocol",
    "platform/ui": "protocol",
}

LOWER = {"data", "protocol", "cli"}
WIDGET_QT = re.compile(r"<(QtWidgets|QtGui|QtOpenGL|QtSvg)/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def layer_of(rel: pathlib.PurePosixPath) -> str | None:
    module = str(rel.with_suffix(""))
    if module in MODULES:
        return MODULES[module]
    return FOLDERS.get(str(rel.parent))


def target_of(src: pathlib.Path, path: pathlib.Path, name: str) -> str | None:
    if name.startswith("ui_"):
        return "platform"  # the panels' forms
    for base in (src, path.parent):
        candidate = base / name
        if candidate.is_file():
            return layer_of(pathlib.PurePosixPath(candidate.resolve().relative_to(src.resolve()).as_posix()))
    return None


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    failures = 0
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        rel = pathlib.PurePosixPath(path.relative_to(src).as_posix())
        own = layer_of(rel)
        if own is None:
            print(f"src/{rel}: no layer for this folder (add it to scripts/check-layers.py)")
            failures += 1
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            if kind == "<":
                if own in LOWER and WIDGET_QT.match(f"<{name}"):
                    print(f"src/{rel}:{number}: {own} -> widgets: <{name}>")
                    failures += 1
                continue
            other = target_of(src, path, name)
            if other is not None and other not in USES[own]:
                print(f"src/{rel}:{number}: {own} -> {other}: \"{name}\"")
                failures += 1
    if failures:
        print(f"{failures} include(s) point up between the layers")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
