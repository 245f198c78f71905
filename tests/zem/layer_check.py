"""The build's layer check (tools/check_layers.py) on a copy of the source tree with one file added
or changed per case: upward and relative includes fail and name the file, the listed cycles and
the composition root pass, and a listed cycle that no include needs any more fails too."""
import os
import shutil
import subprocess
import sys
import tempfile

from support.driver import SOURCE, check, finish

FOLDERS = ("runtime", "datatypes", "evaluator", "services", "library", "gui", "console", "tests")
CHECK = os.path.join(SOURCE, "tools", "check_layers.py")


def copy_tree(into):
    for folder in FOLDERS:
        shutil.copytree(os.path.join(SOURCE, folder), os.path.join(into, folder),
                        ignore=shutil.ignore_patterns("*.zem", "*.png", "*.py", "*.txt", "data"))


def run(root):
    r = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return r.returncode, r.stderr


# (case, file written, its text or None to drop the line `drop`, the fault expected or None)
CASES = [
    ("datatypes up to the evaluator", "datatypes/extra.cpp", '#include "evaluator/interpreter.h"\n',
     "datatypes/extra.cpp:1: the datatypes layer includes evaluator/interpreter.h (evaluator)"),
    ("datatypes up to services", "datatypes/extra.cpp", '#include "services/http.h"\n',
     "datatypes/extra.cpp:1: the datatypes layer includes services/http.h (services)"),
    ("services up to the evaluator", "services/extra.cpp", '\n#include "evaluator/lexer.h"\n',
     "services/extra.cpp:2: the services layer includes evaluator/lexer.h (evaluator)"),
    ("the base up to the datatypes", "runtime/extra.h", '#include "datatypes/block.h"\n',
     "runtime/extra.h:1: the base layer includes datatypes/block.h (datatypes)"),
    ("a base file among services", "services/os/services.cpp", '#include "services/os/files.h"\n',
     "services/os/services.cpp:1: the base layer includes services/os/files.h (services)"),
    ("the evaluator up to the library", "evaluator/extra.cpp", '#include "library/boot.h"\n',
     "evaluator/extra.cpp:1: the evaluator layer includes library/boot.h (library)"),
    ("a relative include", "datatypes/extra.cpp", '#include "../runtime/cell.h"\n',
     "datatypes/extra.cpp:1: a relative include ../runtime/cell.h"),
    ("a relative include in a test", "tests/unit/extra.cpp", '#include "./memory_fixture.h"\n',
     "tests/unit/extra.cpp:1: a relative include ./memory_fixture.h"),
    ("a listed cycle", "services/zembin/extra.cpp", '#include "evaluator/natives.h"\n', None),
    ("the evaluator down to services", "evaluator/extra.cpp", '#include "services/http.h"\n', None),
    ("the composition root", "runtime/startup.cpp", '#include "library/boot.h"\n', None),
    ("the composition root above the library", "runtime/startup.cpp", '#include "gui/backend/window/window.h"\n',
     "runtime/startup.cpp:1: the base layer includes gui/backend/window/window.h (backend)"),
    ("a test above every layer", "tests/unit/extra.cpp", '#include "console/console.h"\n', None),
    ("GTK under the text layer", "gui/text/extra.cpp", '#include <gtk/gtk.h>\n',
     "gui/text/extra.cpp:1: the text layer includes a GTK header <gtk/gtk.h>"),
    ("GDK under the draw layer", "gui/draw/extra.h", '\n# include <gdk/gdkx.h>\n',
     "gui/draw/extra.h:2: the draw layer includes a GTK header <gdk/gdkx.h>"),
    ("GTK under the face layer", "gui/face/extra.cpp", '#include <gtk/gtk.h>\n',
     "gui/face/extra.cpp:1: the face layer includes a GTK header <gtk/gtk.h>"),
    ("GTK in the back end", "gui/backend/window/extra.cpp", '#include <gtk/gtk.h>\n', None),
    ("text up to draw", "gui/text/extra.cpp", '#include "gui/draw/draw.h"\n',
     "gui/text/extra.cpp:1: the text layer includes gui/draw/draw.h (draw)"),
    ("draw up to the back end", "gui/draw/extra.cpp", '#include "gui/backend/window/window.h"\n',
     "gui/draw/extra.cpp:1: the draw layer includes gui/backend/window/window.h (backend)"),
    ("the face layer up to text", "gui/face/extra.cpp", '#include "gui/text/font.h"\n',
     "gui/face/extra.cpp:1: the face layer includes gui/text/font.h (text)"),
    ("draw down to text", "gui/draw/extra.cpp", '#include "gui/text/font.h"\n', None),
    ("a stale cycle", "datatypes/stack.cpp", None,
     "the listed cycle datatypes/stack.cpp -> evaluator/trace.h is no longer used"),
]

with tempfile.TemporaryDirectory() as tmp:
    root = os.path.join(tmp, "src")
    copy_tree(root)
    code, err = run(root)
    check("the tree as it is", code == 0, err)
    for name, path, text, fault in CASES:
        full = os.path.join(root, path)
        kept = open(full).read() if os.path.exists(full) else None
        if text is None:
            open(full, "w").write("".join(l for l in kept.splitlines(True) if "evaluator/trace.h" not in l))
        else:
            open(full, "w").write(text + (kept or ""))
        code, err = run(root)
        if fault is None:
            check(name, code == 0, err)
        else:
            check(name, code == 1 and fault in err, f"exit {code}: {err}")
        if kept is None:
            os.remove(full)
        else:
            open(full, "w").write(kept)

finish()
