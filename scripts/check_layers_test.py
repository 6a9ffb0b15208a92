#!/usr/bin/env python3
"""The layer check on a small tree of the project's folders: clean it
passes; each include that runs up or across the order, in any spelling,
fails it and is named."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).resolve().parent / "check_layers.py"

CLEAN = {
    "shell/shell.h": "#pragma once\n",
    "shell/index.cc": '#include "shell/shell.h"\n#include "runtime/runtime.h"\n#include <vector>\n',
    "address/m01.h": '#include "shell/shell.h"\n',
    "runtime/runtime.h": '#include "runtime/form/form.h"\n#include "runtime/table/tables.h"\n',
    "runtime/value.h": '#include "runtime/text/text.h"\n',
    "runtime/value.cc": '#include "runtime/value.h"\n',
    "runtime/text/text.h": "#pragma once\n",
    "runtime/form/form.h": '#include "runtime/screen/screen.h"\n',
    "runtime/form/form_test.cc": '#include "runtime/runtime.h"\n#include "tests/support/files.h"\n',
    "runtime/screen/screen.h": '#include "runtime/value.h"\n',
    "runtime/screen/screen.cc": '#include "screen.h"\n',
    "runtime/table/tables.h": '#include "runtime/value.h"\n',
    "runtime/table/ntx.cc": '#include "runtime/table/tables.h"\n#include "runtime/clock.h"\n',
    "runtime/clock.h": '#include "runtime/value.h"\n',
    "tests/support/files.h": "#pragma once\n",
    "tools/mkdata.cc": '#include "address/m01.h"\n',
}

# (file, include line, what the check must name)
PLANTED = [
    ("runtime/value.cc", '#include "runtime/../shell/shell.h"', "shell/shell.h (against the layer order)"),
    ("shell/index.cc", "#include <address/m01.h>", "<address/m01.h> (against the layer order)"),
    ("runtime/table/ntx.cc", '#include "runtime/form/form.h"', "table does not build on form"),
    ("runtime/screen/screen.cc", '#include "runtime/table/tables.h"', "screen does not build on table"),
    ("runtime/table/ntx.cc", '#include "../../shell/shell.h"', "= shell/shell.h (against the layer order)"),
    ("runtime/table/ntx.cc", '#include "../screen/screen.h"', "table does not build on screen"),
    ("runtime/table/ntx.cc", "#  include   <runtime/screen/screen.h>", "table does not build on screen"),
    ("shell/index.cc", '#include "tests/support/files.h"', "is no folder of the layer order"),
    ("shell/index.cc", "#include HEADER", "no literal path"),
    ("runtime/value.cc", '#include "runtime/clock.h"', "value does not build on clock"),
    ("runtime/network/net.cc", '#include "runtime/value.h"', "runtime part network is not"),
    ("cloud/cloud.cc", '#include "runtime/value.h"', "a folder the layer order does not name"),
]


def run(tree: dict) -> tuple:
    with tempfile.TemporaryDirectory() as d:
        for name, text in tree.items():
            p = pathlib.Path(d, name)
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_text(text, encoding="utf-8")
        r = subprocess.run([sys.executable, str(CHECK), d], capture_output=True, text=True)
        return r.returncode, r.stdout


def main() -> int:
    fails = 0
    code, out = run(CLEAN)
    if code != 0:
        print(f"FEHLER: clean tree refused:\n{out}")
        fails += 1
    for name, line, why in PLANTED:
        tree = dict(CLEAN)
        tree[name] = tree.get(name, "") + line + "\n"
        code, out = run(tree)
        if code == 1 and f"{name}:" in out and why in out:
            print(f"ok: {name}: {line} refused")
        else:
            print(f"FEHLER: {name}: {line} not refused as '{why}' (code {code}):\n{out}")
            fails += 1
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
