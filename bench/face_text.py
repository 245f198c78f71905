#!/usr/bin/env python3
"""A long text in a face of each type: the time from a change to the window drawn again, for a text
of 1,000, 5,000, 20,000 and 100,000 lines ("line of text"), on each road a face's text is laid out:
the face made (`view/no-wait`), its text, font, size and para changed (`show` through the facet),
the window captured (`to image!`) and the face measured (`size-text`). Each face is 300x200; each
case runs in a zem-gui-run of its own under an Xvfb of its own. Beside each time, its cost per line
above the same face with an empty text, in microseconds.
Goal: 20,000 lines in each face type within 3x the time an area takes for the same text, and the
cost per line flat from 1,000 to 100,000 lines. A case that runs past the limit is not run at the
longer lengths.

usage: bench/face_text.py [--build DIR] [--limit SECONDS] [--lines N,N,...] [TYPE...]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui", "support"))
import guitest  # noqa: E402

TYPES = ["area", "text", "button", "toggle", "check", "radio", "field", "drop-down", "base",
         "rich-text", "group-box", "h1"]
LINES = [1000, 5000, 20000, 100000]
ROADS = ["view", "text", "font", "size", "para", "image", "size-text"]

SCRIPT = """Zem []
ty: to word! system/options/args/1
n: to integer! system/options/args/2
s: append/dup make string! n * 13 "line of text^/" n
s2: append/dup make string! n * 13 "text of line^/" n
w: none
timed: func [road code /local t0][
    t0: now/precise
    do code
    test-settle w/state/1
    print [road to float! difference now/precise t0]
]
timed 'view [w: view/no-wait layout compose [f: (ty) 300x200 s]]
timed 'text [f/text: s2]
timed 'font [f/font: make font! [name: "DejaVu Sans" size: 11]]
timed 'size [f/size: 310x210]
timed 'para [f/para: make para! [align: 'right]]
timed 'image [to image! w]
timed 'size-text [size-text f]
"""


def run_case(tool, script, face, lines, limit):
    """{road: seconds} of one case, or None when it ran past the limit or failed."""
    try:
        r = subprocess.run([tool, script, face, str(lines)], capture_output=True, text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return None
    if r.returncode != 0:
        print(f"  {face} {lines}: status {r.returncode}: {r.stderr.strip()[:300]}", file=sys.stderr)
        return None
    times = {}
    for line in r.stdout.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] in ROADS:
            times[parts[0]] = float(parts[1])
    return times


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--limit", type=float, default=120, help="seconds a case may take")
    ap.add_argument("--lines", default=",".join(map(str, LINES)))
    ap.add_argument("types", nargs="*", default=TYPES)
    args = ap.parse_args()
    lengths = [int(v) for v in args.lines.split(",")]
    tool = os.path.join(args.build, "zem-gui-run")
    if not os.access(tool, os.X_OK):
        print(f"{tool} not found: build first (make build)", file=sys.stderr)
        return 2
    home = tempfile.mkdtemp(prefix="zem-bench-")
    env = guitest.fixed_env(home)
    os.environ.clear()
    os.environ.update(env)
    script = os.path.join(home, "face_text.zem")
    with open(script, "w") as f:
        f.write(SCRIPT)
    server = guitest.XServer(os.environ).start()
    results = {}  # (type, lines) -> {road: seconds} or None
    try:
        for face in args.types:
            stopped = False  # a shorter text ran past the limit
            for lines in [0] + lengths:
                results[(face, lines)] = None if stopped else run_case(tool, script, face, lines, args.limit)
                stopped = results[(face, lines)] is None
                print(f"  {face} {lines}: {results[(face, lines)]}", file=sys.stderr, flush=True)
    finally:
        server.stop()
        shutil.rmtree(home, ignore_errors=True)

    def cell(face, lines, road):
        t = results.get((face, lines))
        if t is None or road not in t:
            return f"> {args.limit:g} s" if t is None else "-"
        if lines == 0:
            return f"{t[road]:.3f}"
        base = (results.get((face, 0)) or {}).get(road, 0)
        return f"{t[road]:.3f} ({(t[road] - base) / lines * 1e6:.1f})"

    for road in ROADS:
        print(f"\n{road}: seconds until drawn (microseconds a line above the empty text)")
        print(f"{'type':<11}{'empty':>9}" + "".join(f"{n:>18,}" for n in lengths) + f"{'20,000 / area':>15}")
        for face in args.types:
            row = f"{face:<11}{cell(face, 0, road):>9}" + "".join(f"{cell(face, n, road):>18}" for n in lengths)
            mine = (results.get((face, 20000)) or {}).get(road)
            area = (results.get(("area", 20000)) or {}).get(road)
            row += f"{mine / area:>15.1f}" if mine and area else f"{'':>15}"
            print(row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
