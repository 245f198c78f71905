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
import subprocess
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


def x_windows():
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return sum(1 for line in out.splitlines() if line.strip().startswith("0x"))


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(f.read().split("VmRSS:")[1].split()[0])


def run(body):
    """X windows and resident kB the body added, after a warm-up of the same body."""
    s = guitest.Script("Zem []\nbody: [%s]\ndo body wait 0.2 recycle\nprint \"warm\"\n"
                       "test-wait-line 600000\ndo body\nprint \"done\"\ntest-wait-line 600000\n" % body)
    try:
        s.expect("warm", timeout=600)
        windows, kb = x_windows(), resident_kb(s.proc.pid)
        s.send("go")
        s.expect("done", timeout=3600)
        result = x_windows() - windows, resident_kb(s.proc.pid) - kb, resident_kb(s.proc.pid)
        s.send("go")
        s.finish()
        return result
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
