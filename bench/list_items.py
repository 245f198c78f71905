#!/usr/bin/env python3
"""A list of many items in each list face type: the time from a change to the window drawn again,
for 1,000, 10,000 and 100,000 items ("item 1", "item 2", ...), on each road a list's rows follow:
the face made (`view/no-wait`), its last item selected (`selected`), its data replaced by a new
block (`data`), one item appended to its data (`append`), and the list opened by a click and
drawn (`open`, drop-list and drop-down). Each case runs in a zem-gui-run of its own under an Xvfb
of its own. Beside each time, its cost per item above the same face with one item, in microseconds.
Goal: each road linear in the items, and 100,000 items in a drop-list or drop-down within 2x the
time a text-list takes. A case that runs past the limit is not run at the longer lengths.

usage: bench/list_items.py [--build DIR] [--limit SECONDS] [--items N,N,...] [TYPE...]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui", "support"))
import guitest  # noqa: E402

TYPES = ["text-list", "drop-list", "drop-down"]
ITEMS = [1000, 10000, 100000]
ROADS = ["view", "selected", "data", "append", "open"]

SCRIPT = """Zem []
ty: to word! system/options/args/1
n: to integer! system/options/args/2
items: func [word][collect [repeat i n [keep rejoin [word " " i]]]]
d: items "item"
d2: items "line"
w: none
timed: func [road code /local t0][
    t0: now/precise
    do code
    test-settle w/state/1
    print [road to float! difference now/precise t0]
]
timed 'view [w: view/no-wait layout compose [f: (ty) 200x100 data d]]
timed 'selected [f/selected: n]
timed 'data [f/data: d2]
timed 'append [append f/data "one more"]
w/text: "list bench"
print ["at" f/offset/x + f/size/x - 8 f/offset/y + (f/size/y / 2)]
""" + guitest.EVAL_LOOP


def run_case(script, face, items, limit):
    """{road: seconds} of one case, or None when it ran past the limit or failed."""
    deadline = time.monotonic() + limit
    s = guitest.Script(script, face, str(items))
    times = {}
    try:
        for road in ROADS[:-1]:
            times[road] = float(s.expect(road, timeout=max(deadline - time.monotonic(), 1)))
        x, y = (int(float(v)) for v in s.expect("at").split())
        if face != "text-list":
            xid = guitest.search("^list bench$")[0]
            guitest.client_geometry(xid)
            s.eval("test-settle w/state/1")
            t0 = time.perf_counter()
            guitest.click(xid, x, y)
            s.eval("test-settle w/state/1")
            times["open"] = time.perf_counter() - t0
            guitest.xdotool("key", "Escape")
        s.finish(timeout=max(deadline - time.monotonic(), 1))
    except AssertionError as e:
        print(f"  {face} {items}: {e}", file=sys.stderr)
        s.kill()
        return None
    return times


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--limit", type=float, default=120, help="seconds a case may take")
    ap.add_argument("--items", default=",".join(map(str, ITEMS)))
    ap.add_argument("types", nargs="*", default=TYPES)
    args = ap.parse_args()
    lengths = [int(v) for v in args.items.split(",")]
    tool = os.path.join(args.build, "zem-gui-run")
    if not os.access(tool, os.X_OK):
        print(f"{tool} not found: build first (make build)", file=sys.stderr)
        return 2
    home = tempfile.mkdtemp(prefix="zem-bench-")
    env = guitest.fixed_env(home)
    env["ZEM_GUI_RUN"] = tool
    os.environ.clear()
    os.environ.update(env)
    server = guitest.XServer(os.environ).start()
    results = {}  # (type, items) -> {road: seconds} or None
    try:
        for face in args.types:
            stopped = False  # a shorter list ran past the limit
            for items in [1] + lengths:
                results[(face, items)] = None if stopped else run_case(SCRIPT, face, items, args.limit)
                stopped = results[(face, items)] is None
                print(f"  {face} {items}: {results[(face, items)]}", file=sys.stderr, flush=True)
    finally:
        server.stop()
        shutil.rmtree(home, ignore_errors=True)

    def cell(face, items, road):
        t = results.get((face, items))
        if t is None or road not in t:
            return f"> {args.limit:g} s" if t is None else "-"
        if items == 1:
            return f"{t[road]:.3f}"
        base = (results.get((face, 1)) or {}).get(road, 0)
        return f"{t[road]:.3f} ({(t[road] - base) / items * 1e6:.1f})"

    last = lengths[-1]
    for road in ROADS:
        print(f"\n{road}: seconds until drawn (microseconds an item above one item)")
        print(f"{'type':<11}{'1':>9}" + "".join(f"{n:>18,}" for n in lengths) + f"{f'{last:,} / text-list':>22}")
        for face in args.types:
            row = f"{face:<11}{cell(face, 1, road):>9}" + "".join(f"{cell(face, n, road):>18}" for n in lengths)
            mine = (results.get((face, last)) or {}).get(road)
            base = (results.get(("text-list", last)) or {}).get(road)
            row += f"{mine / base:>22.1f}" if mine and base else f"{'':>22}"
            print(row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
