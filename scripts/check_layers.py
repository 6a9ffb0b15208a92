#!/usr/bin/env python3
"""Fails when an #include runs up or across the layer order.

Every header is included as "folder/file.h" from the project root. Both
include forms are read ("..." and <...>), and each path is resolved as the
compiler would find it (beside the including file first for "...", then
from the project root) and normalised, so "runtime/../shell/shell.h" counts
as shell/shell.h. An include that names no literal path is refused too.

The program's folders stand in LAYERS; inside runtime/ its parts stand in
RUNTIME (a unit test of a runtime part may use the whole runtime). Tests
may also include tests/support/; the folders in OUTSIDE may
include anything. A source file in a folder neither list names fails the
check, so that a new folder cannot slip past it.
"""
import os
import pathlib
import re
import sys

# The program's folders, top to bottom. Folders on one line stand side by
# side and never include each other; a folder includes itself and the
# folders on the lines below it. A new folder goes in at its place here.
LAYERS = [
    ["app"],
    ["sync"],
    ["startup", "exchange"],
    ["address", "selection"],
    ["shell"],
    ["frame"],
    ["screen"],
    ["names"],
    ["runtime"],
]

# Inside runtime/: each part (a subfolder, or a header with its .cc at the
# top of runtime/) and the parts it builds on directly. A part includes
# itself and whatever it builds on, directly or further down: the table and
# the screen both stand on value and text and never see each other.
RUNTIME = {
    "runtime": ["form", "printer", "table", "vars", "procs"],  # the runtime as one
    "form": ["keyboard", "screen", "clock"],
    "printer": ["screen", "os_reason", "file_into_place"],
    "keyboard": ["terminal"],
    "terminal": ["screen"],
    "screen": ["value"],
    "table": ["clock", "os_reason", "file"],
    "file_into_place": ["file", "os_reason"],
    "file": [],
    "vars": ["value"],
    "procs": [],
    "clock": ["value"],
    "os_reason": [],
    "value": ["text"],
    "text": [],
}

# Outside the order: they may include any folder.
OUTSIDE = {"tests", "tools", "bench", "data"}

RANK = {folder: rank for rank, line in enumerate(LAYERS) for folder in line}
INCLUDE = re.compile(r"^\s*#\s*include\b\s*(.*)$")
LITERAL = re.compile(r'^(?:"([^"]+)"|<([^>]+)>)')


def below(part: str) -> set:
    """The runtime parts a part may include: itself and all it builds on."""
    seen, todo = set(), [part]
    while todo:
        p = todo.pop()
        if p not in seen:
            seen.add(p)
            todo.extend(RUNTIME.get(p, []))
    return seen


def runtime_part(rel: pathlib.PurePosixPath) -> str:
    """runtime/table/ntx.h -> table; runtime/value_test.cc -> value."""
    if len(rel.parts) > 2:
        return rel.parts[1]
    stem = rel.name.split(".")[0]
    return stem[: -len("_test")] if stem.endswith("_test") else stem


def resolve(root: pathlib.Path, src: pathlib.PurePosixPath, quoted: bool, target: str):
    """The included file relative to the root (normalised), or None for a
    header from outside the project (the system's, a library's)."""
    if quoted:
        beside = os.path.normpath(os.path.join(str(src.parent), target))
        if not beside.startswith("..") and (root / beside).is_file():
            return pathlib.PurePosixPath(beside)
    norm = os.path.normpath(target)
    if norm.startswith("..") or os.path.isabs(norm):
        return pathlib.PurePosixPath(norm) if quoted else None
    first = pathlib.PurePosixPath(norm).parts[0]
    if first in RANK or first in OUTSIDE or (root / norm).is_file():
        return pathlib.PurePosixPath(norm)
    return pathlib.PurePosixPath(norm) if quoted else None


def judge(src: pathlib.PurePosixPath, target: pathlib.PurePosixPath):
    """None when src may include target, else why not."""
    here, there = src.parts[0], target.parts[0]
    if here in OUTSIDE:
        return None
    if src.name.endswith("_test.cc") and target.parts[:2] == ("tests", "support"):
        return None
    if there == "..":
        return "lies outside the project"
    if there not in RANK:
        return "is no folder of the layer order"
    if here != there:
        return None if RANK[there] > RANK[here] else "against the layer order"
    if here != "runtime":
        return None
    if src.name.endswith("_test.cc"):
        return None  # a unit test may drive its part through the whole runtime
    mine, theirs = runtime_part(src), runtime_part(target)
    if mine not in RUNTIME:
        return f"runtime part {mine} is not in the runtime's order"
    if theirs not in RUNTIME:
        return f"runtime part {theirs} is not in the runtime's order"
    if theirs not in below(mine):
        return f"against the runtime's order ({mine} does not build on {theirs})"
    return None


def sources(root: pathlib.Path):
    for path in sorted(root.rglob("*")):
        rel = path.relative_to(root)
        if rel.parts[0].startswith(("build", ".")) or path.suffix not in (".h", ".cc"):
            continue
        if path.is_file():
            yield path, pathlib.PurePosixPath(rel.as_posix())


def main() -> int:
    # the project root: this script's parent folder, or the one named (tests)
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else __file__).resolve()
    if len(sys.argv) <= 1:
        root = root.parent.parent
    bad = []
    for path, rel in sources(root):
        if rel.parts[0] not in RANK and rel.parts[0] not in OUTSIDE:
            bad.append(f"{rel}: lies in a folder the layer order does not name")
            continue
        for n, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            lit = LITERAL.match(m.group(1))
            if not lit:
                if rel.parts[0] not in OUTSIDE:
                    bad.append(f"{rel}:{n}: includes {m.group(1).strip()} (no literal path)")
                continue
            quoted = lit.group(1) is not None
            written = lit.group(1) if quoted else lit.group(2)
            target = resolve(root, rel, quoted, written)
            if target is None:
                continue
            why = judge(rel, target)
            if why:
                shown = f'"{written}"' if quoted else f"<{written}>"
                if str(target) != written:
                    shown += f" = {target}"
                bad.append(f"{rel}:{n}: includes {shown} ({why})")
    for b in bad:
        print(b)
    if bad:
        print("Layers, top to bottom: " + " > ".join("/".join(l) for l in LAYERS))
        print("runtime/: " + "; ".join(f"{p} on {', '.join(d) or 'nothing'}" for p, d in RUNTIME.items()))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
