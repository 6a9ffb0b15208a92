#!/usr/bin/env python3
"""Fails when an #include runs up or across the layer list.

Every header is included as "folder/file.h" from the project root. A folder
of the program may include itself and the folders below it; address/ and
selection/ stand side by side and never include each other; runtime/table
never includes runtime/screen. Tests may also include tests/support/, and
folders outside the list (tests, tools, bench, data) may include anything.
"""
import pathlib
import re
import sys

# Top to bottom; folders on one line are siblings.
LAYERS = [["app"], ["sync"], ["startup", "exchange"], ["address", "selection"], ["shell"], ["frame"], ["screen"],
          ["runtime"]]
RANK = {folder: rank for rank, line in enumerate(LAYERS) for folder in line}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def allowed(src: pathlib.Path, target: str) -> bool:
    here, there = src.parts[0], target.split("/")[0]
    if here not in RANK:
        return True
    if src.name.endswith("_test.cc") and target.startswith("tests/support/"):
        return True
    if there not in RANK:
        return False
    if here == there:
        if here == "runtime" and len(src.parts) > 1 and src.parts[1] == "table":
            return not target.startswith("runtime/screen/")
        return True
    return RANK[there] > RANK[here]


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    bad = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cc") or not path.is_file():
            continue
        rel = path.relative_to(root)
        if rel.parts[0].startswith("build"):
            continue
        for n, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if m and not allowed(rel, m.group(1)):
                bad.append(f"{rel}:{n}: includes {m.group(1)} (against the layer order)")
    for b in bad:
        print(b)
    if bad:
        print("Layers, top to bottom: " + " > ".join("/".join(l) for l in LAYERS))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
