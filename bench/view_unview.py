#!/usr/bin/env python3
"""Windows opened and closed with no turn of the loop between: the X windows left on the server
and the resident memory the process grew by, after N cycles of `view/no-wait` and `unview` of a
few layouts, and after a script that opens and closes 2,000 windows holding timers, facet changes
and `to image!`. Under an Xvfb of its own. Goal: the X windows back to where they were, the
memory within 5 MB of the start after 300 cycles, the long script under 100 MB.

usage: bench/view_unview.py [--build DIR] [--cycles N]
"""
import argparse
import os
import shutil
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui", "support"))
import guitest  # noqa: E402

LAYOUTS = [("button", '[button "x"]'),
           ("text-list", '[text-list data ["a" "b" "c"]]'),
           ("tab-panel", '[tab-panel ["a" [button "x"] "b" [field "y"]]]'),
           ("form", '[field "a" area "b" check "c" drop-list data ["a" "b"] base 40x40 draw [box 0x0 9x9]]')]

LONG = """
loop 2000 [
    w: view/no-wait layout [
        t: text "tick" rate 100 on-time [t/text: form now/precise]
        f: field "a" b: base 40x40 draw [pen red box 0x0 20x20]
        l: text-list data ["a" "b"]
    ]
    f/text: "changed" b/color: 0.0.255 l/data: ["c" "d" "e"] t/font: make font! [size: 14]
    i: to image! w
    unview
]
"""


# Counted by the script itself, so that the loop does not turn between the body and the count.
COUNT = """
counts: function [][
    out: copy "" call/wait/output "xwininfo -root -tree" out
    n: 0 foreach line split out newline [if find/match trim copy line "0x" [n: n + 1]]
    s: find read %/proc/self/status "VmRSS:"
    reduce [n load copy/part skip s 6 find s "kB"]
]
"""


def run(body):
    """X windows the body added (counted before the loop turns), resident kB it added (once the
    script has collected and waited a second, as a user's script would), after a warm-up of the
    same body, and the kB resident at its end. The wait comes after the collection: the loop then
    turns and gives back the free room the collection left in the series frames, which a count
    taken at once would weigh as megabytes more or less from one run to the next."""
    s = guitest.Script("Zem []\n%s\nbody: [%s]\ndo body recycle wait 1\nbefore: counts\n"
                       "do body\nafter: counts\nrecycle wait 1\nlater: counts\n"
                       "print [after/1 - before/1 later/2 - before/2 later/2]\n" % (COUNT, body))
    try:
        line = s.read_line(timeout=3600)
        s.finish()
        return tuple(int(v) for v in line.split())
    finally:
        s.kill()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--cycles", type=int, default=300)
    args = ap.parse_args()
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
    try:
        print(f"{args.cycles} cycles of view/no-wait and unview, no wait: X windows left, kB grown")
        for label, spec in LAYOUTS:
            windows, kb, _ = run("loop %d [view/no-wait layout %s unview]" % (args.cycles, spec))
            print(f"  {label:<12}{windows:>8}{kb:>10,}", flush=True)
        windows, kb, total = run(LONG)
        print(f"2,000 windows with timers, facet changes and to image!: {windows} X windows left, "
              f"{kb:,} kB grown, {total / 1024:.0f} MB resident")
    finally:
        server.stop()
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
