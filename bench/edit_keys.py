#!/usr/bin/env python3
"""Keys typed into a long text: the CPU the GUI process spends on each key (XTEST keys through
xdotool into a real window under an Xvfb of its own; process CPU time from /proc over the keys)
for an area of 60-character lines, an area that is one paragraph, a field, and the console's input
line, each holding 100, 10,000 and 50,000 characters. In a face each key makes a `change` that
reads the text into the face (and, in the field, loads it into its data); the keys are in once
the change actor has seen the last one. The console's line is pasted and a few keys typed first;
its keys are in once the process has used no CPU for half a second. Goal: within xdotool's pace
(2 ms a key), or the X events queue up behind the keys. Medians of the runs.

usage: bench/edit_keys.py [--build DIR] [--runs N] [--keys N] [--core N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui", "support"))
import guitest  # noqa: E402

CASES = [("area, lines", "area 500x300", 60), ("area, one paragraph", "area 500x300", 0),
         ("field", "field 500", 0)]
LENGTHS = [100, 10000, 50000]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def per_key(face, line, length, keys, core):
    """Milliseconds of CPU a key, typed at the end of the text."""
    piece = "x" * (line - 1) + "^/" if line else "abcdefghi "
    script = guitest.Script("""Zem []
n: 0
t: make string! %d
while [(length? t) < %d][append t "%s"]
w: layout [x: %s on-change [n: n + 1]]
x/text: head clear skip t %d
w/text: "edit keys"
view/no-wait w
set-focus x
print "ready"
""" % (length + 100, length, piece, face, length) + guitest.EVAL_LOOP)
    try:
        if core is not None:
            os.sched_setaffinity(script.proc.pid, {core})
        script.expect("ready")
        xid = guitest.search("^edit keys$")[0]
        guitest.client_geometry(xid)
        guitest.key(xid, "ctrl+End")

        def changes():
            return int(script.eval("test-settle w/state/1 n").splitlines()[-1])

        before = changes()
        start = cpu_seconds(script.proc.pid)
        guitest.xdotool("type", "--delay", 1, ("abcdefghij" * (keys // 10 + 1))[:keys])
        guitest.wait_for(lambda: changes() >= before + keys, timeout=600, interval=0.2)
        spent = cpu_seconds(script.proc.pid) - start
        if changes() != before + keys:
            raise SystemExit("%s: %d changes for %d keys" % (face, changes() - before, keys))
        return spent * 1000 / keys
    finally:
        script.kill()


def console_per_key(zem, length, keys, core):
    """Milliseconds of CPU a key typed at the end of the console's input line."""
    home = tempfile.mkdtemp(prefix="zem-bench-console-")
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"))
    proc = subprocess.Popen([zem], env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if core is not None:
            os.sched_setaffinity(proc.pid, {core})
        xid = guitest.search("^Zem Console$")[0]
        guitest.client_geometry(xid)

        def still():
            before = cpu_seconds(proc.pid)
            time.sleep(0.5)
            return cpu_seconds(proc.pid) == before

        guitest.wait_for(still, timeout=600, interval=0)
        guitest.paste_text(xid, ("abcdefghi " * (length // 10 + 1))[:length])
        guitest.wait_for(still, timeout=600, interval=0)
        # The first keys after the paste cut the line's layout into pieces, once.
        guitest.focus(xid)
        guitest.xdotool("type", "--delay", 1, "warm up ")
        guitest.wait_for(still, timeout=600, interval=0)
        start = cpu_seconds(proc.pid)
        guitest.xdotool("type", "--delay", 1, ("abcdefghi " * (keys // 10 + 1))[:keys])
        guitest.wait_for(still, timeout=600, interval=0)
        return (cpu_seconds(proc.pid) - start) * 1000 / keys
    finally:
        proc.kill()
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--keys", type=int, default=200)
    ap.add_argument("--core", type=int, help="the CPU to run the GUI process on")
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
        print(f"ms of CPU a key, median of {args.runs} runs of {args.keys} keys; goal 2 ms")
        print(f"{'':<22}" + "".join(f"{n:>12,}" for n in LENGTHS))
        for label, face, line in CASES:
            cells = [statistics.median(per_key(face, line, n, args.keys, args.core) for _ in range(args.runs))
                     for n in LENGTHS]
            print(f"{label:<22}" + "".join(f"{c:>12.2f}" for c in cells), flush=True)
        zem = os.path.join(args.build, "zem")
        cells = [statistics.median(console_per_key(zem, n, args.keys, args.core) for _ in range(args.runs))
                 for n in LENGTHS]
        print(f"{'console input line':<22}" + "".join(f"{c:>12.2f}" for c in cells), flush=True)
    finally:
        server.stop()
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
