#!/usr/bin/env python3
"""Checks that Ovrix's lower layers include nothing from its top layer.

    check_layers.py [repository root]

Ovrix's folders are its layers: the table files and conversions
(ovrix/tables), the run's records and services (ovrix/run) and the link
layers (ovrix/link) lie below the transfer control (ovrix/control). A file
of a lower layer that includes a header of ovrix/control would tie it to
the layer above, so every such include fails this check. The one folder
under ovrix/control that lower layers may use is the console routines
(ovrix/control/console), which the layout keeps there but which depend on
nothing of Ovrix: the run holds the console, so ovrix/run may include it,
and the check makes sure the console stays a leaf.

An include names a header by a path relative to the including file's
folder or to an include folder; it is resolved to every file of the tree
whose path ends with it, the including file's own folder first. Exits 1
and lists each offending include when the rule is broken.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent).resolve()
ovrix = root / "ovrix"
SOURCES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)

CONTROL = ovrix / "control"
CONSOLE = CONTROL / "console"
# Layer folder -> folders under ovrix/control it may include from.
LOWER = {
    ovrix / "tables": [],
    ovrix / "link": [],
    ovrix / "run": [CONSOLE],
}


def inside(path, folder):
    return folder == path or folder in path.parents


files = [p for p in ovrix.rglob("*") if p.is_file() and p.suffix in SOURCES]
by_name = {}
for p in files:
    by_name.setdefault(p.name, []).append(p)


def resolve(includer, name):
    """The files of ovrix/ an include may name (empty for other folders)."""
    local = (includer.parent / name).resolve()
    if local.is_file():
        return [local]
    tail = pathlib.PurePosixPath(name)
    return [p.resolve() for p in by_name.get(tail.name, [])
            if p.as_posix().endswith("/" + tail.as_posix())]


def layer_of(path):
    for folder in LOWER:
        if inside(path, folder):
            return folder
    return None


failures = []
for f in files:
    f = f.resolve()
    layer = layer_of(f)
    in_console = inside(f, CONSOLE.resolve())
    if layer is None and not in_console:
        continue
    for name in INCLUDE.findall(f.read_text(errors="replace")):
        targets = resolve(f, name)
        if not targets:
            continue  # a header of another part of the suite
        # A name that the including layer itself holds resolves there.
        own = [t for t in targets if inside(t, (layer or CONSOLE).resolve())]
        if own:
            continue
        for t in targets:
            if in_console:
                bad = not inside(t, CONSOLE.resolve())
                why = "the console routines must include nothing of Ovrix"
            else:
                allowed = LOWER[layer]
                bad = inside(t, CONTROL.resolve()) and not any(inside(t, a.resolve()) for a in allowed)
                why = f"{layer.relative_to(root)} lies below ovrix/control"
            if bad:
                failures.append(f"{f.relative_to(root)}: #include \"{name}\" "
                                f"names {t.relative_to(root)} ({why})")
                break

for line in failures:
    print(line)
if failures:
    print(f"{len(failures)} include(s) point from a lower layer of Ovrix into a higher one")
    sys.exit(1)
print("Ovrix layers: no include points into a higher layer")
