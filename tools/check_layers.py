#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers, lowest first (a file may include its own layer and those below):
  0 base       runtime/, and the platform primitives the runtime stands on:
               services/output.*, services/escape.*, services/os/services.*
  1 datatypes  datatypes/: the values, their actions and what they stand on (the stacks, action
               dispatch, number text, random numbers, libraries bound on first use)
  2 services   services/ (the rest): files, HTTP, processes, checksums, compression, images, Zembin
  3 evaluator  evaluator/: interpreter, natives, lexer, parse, tracing
  4 library    library/
  5 face       gui/face/: facet indices, reading faces, colour words, records values hold
  6 text       gui/text/: fonts, paras and text layout (Pango)
  7 draw       gui/draw/: the draw engine and its device layer (Cairo)
  8 backend    gui/backend/: windows, controls and input (GTK)
  9 engine     gui/ (the rest)
 10 console    console/
The face, text and draw layers never include a GTK or GDK header (<gtk/...>, <gdk/...>): they can
be tested on image surfaces without a display.
runtime/startup.cpp is the one place that wires the layers together: it may include any layer below
the GUI. tests/, bench/, fuzz/ and tools/ stand above the layers: they may include any of them.
A call that closes a real cycle between two layers either goes through runtime/wiring.h or is an
include listed in CYCLES below, with its reason. Every file names what it includes from the source
root: a relative include ("../x.h", "./x.h") fails too, so that the rule sees every include by its
folder.

usage: check_layers.py SOURCE_ROOT [STAMP]   (writes STAMP when the tree is clean)
"""
import os
import re
import sys

BASE_FILES = ("services/output.", "services/escape.", "services/os/services.")
LAYERS = (
    (0, ("runtime/",)),
    (1, ("datatypes/",)),
    (2, ("services/",)),
    (3, ("evaluator/",)),
    (4, ("library/",)),
    (5, ("gui/face/",)),
    (6, ("gui/text/",)),
    (7, ("gui/draw/",)),
    (8, ("gui/backend/",)),
    (9, ("gui/",)),
    (10, ("console/",)),
)
NAMES = ("base", "datatypes", "services", "evaluator", "library", "face", "text", "draw", "backend", "engine",
         "console")
# The layers that stand on Cairo and Pango only.
NO_TOOLKIT = ("gui/face/", "gui/text/", "gui/draw/")
TOOLKIT = re.compile(r'\s*#\s*include\s+(<(?:gtk|gdk)/[^>]*>)')
COMPOSITION_ROOT = ("runtime/startup.cpp", 4)

# The upward includes that close a real cycle: (including file or folder, included header, why).
CYCLES = (
    ("datatypes/block.cpp", "evaluator/interpreter.h", "sort calls a function comparator"),
    ("datatypes/block.cpp", "evaluator/lexer.h", "to block! of text scans it as source"),
    ("datatypes/function.cpp", "evaluator/interpreter.h", "a function's words read through the word cache"),
    ("datatypes/map.cpp", "evaluator/natives.h", "a map's foreach sets its words as the loop natives do"),
    ("datatypes/native.cpp", "evaluator/interpreter.h", "a native's argument cache"),
    ("datatypes/native.cpp", "evaluator/natives.h", "native! and action! values are made from the natives table"),
    ("datatypes/port.cpp", "evaluator/interpreter.h", "a port calls its actor functions"),
    ("datatypes/port.cpp", "evaluator/natives.h", "a port raises its actor's error value"),
    ("datatypes/pair.cpp", "evaluator/rt_entries.h", "make from text scans it as source"),
    ("datatypes/point.cpp", "evaluator/rt_entries.h", "make from text scans it as source"),
    ("datatypes/tuple.cpp", "evaluator/rt_entries.h", "make from text scans it as source"),
    ("datatypes/stack.cpp", "evaluator/trace.h", "a raised error is reported to the tracer"),
    ("datatypes/image.", "services/image/", "image! keeps its pixels in the image store and codes them"),
    ("datatypes/image.cpp", "services/os/files.h", "load and save of images read and write files"),
    ("datatypes/url.cpp", "services/http.h", "url! reads and writes go through HTTP"),
    ("datatypes/url.cpp", "services/os/files.h", "url! file schemes read and write files"),
    ("services/zembin/", "evaluator/natives.h", "native! and action! values are written by their table index"),
)
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')
OUTSIDE = ("tests", "bench", "fuzz", "tools")


def layer(path):
    if path.startswith(BASE_FILES):
        return 0
    for level, prefixes in LAYERS:
        if path.startswith(prefixes):
            return level
    return None


def allowed_cycle(path, target):
    return any(path.startswith(source) and target.startswith(header) for source, header, _ in CYCLES)


def main():
    root = sys.argv[1]
    faults = []
    used = set()
    for top in ("runtime", "datatypes", "evaluator", "services", "library", "gui", "console") + OUTSIDE:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".cc", ".inc", ".def")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                if path.startswith(OUTSIDE):
                    own = len(NAMES)
                elif path == COMPOSITION_ROOT[0]:
                    own = COMPOSITION_ROOT[1]
                else:
                    own = layer(path)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        toolkit = path.startswith(NO_TOOLKIT) and TOOLKIT.match(line)
                        if toolkit:
                            faults.append(f"{path}:{number}: the {NAMES[own]} layer includes a GTK header "
                                          f"{toolkit.group(1)}")
                            continue
                        m = INCLUDE.match(line)
                        if m and m.group(1).startswith(("../", "./")):
                            faults.append(f"{path}:{number}: a relative include {m.group(1)}")
                            continue
                        target = m and layer(m.group(1))
                        if target is None or own is None or target <= own:
                            continue
                        if allowed_cycle(path, m.group(1)):
                            used.update(c for c in CYCLES if path.startswith(c[0]) and m.group(1).startswith(c[1]))
                            continue
                        faults.append(f"{path}:{number}: the {NAMES[layer(path)]} layer includes "
                                      f"{m.group(1)} ({NAMES[target]})")
    # A listed cycle that no include needs any more is stale: the list names only real ones.
    for source, header, _ in CYCLES:
        if (source, header, _) not in used:
            faults.append(f"check_layers.py: the listed cycle {source} -> {header} is no longer used")
    if faults:
        print("layering rule broken (see tools/check_layers.py):", *faults, sep="\n  ", file=sys.stderr)
        return 1
    if len(sys.argv) > 2:
        open(sys.argv[2], "w").close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
