#!/usr/bin/env python3
"""Writes tools/code-order.ld, the linker script that places the functions the console runs
ahead of the rest of the program's code.

The kernel maps a program's code in 64 KB blocks as it is first run, so code spread over the
whole text keeps most of it resident although a session runs about a quarter of it. This runs the
console under callgrind (Xvfb, a fresh HOME): start-up, a typed line, an error, a printed flood,
then `quit`; every function of the program that ran goes into the script, the most run first.
Functions it does not name keep their place after these; a stale name matches nothing.
Run it again after large changes to what the console runs: it takes about a minute.

usage: tools/code_order.py [--build DIR] [--out FILE]
"""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# What a session does; a line that writes a marker file is waited for, the others get a moment.
# The flood runs past the scroll-back's size twice (buffer-lines: 10,000 by default), so that
# dropping and compacting lines runs too; the last line makes memory frames and returns them.
SESSION = [
    'write %m1 ""',
    '1 + 2 write %m2 ""',
    'attempt [1 / 0] 1.5 * 2 write %m3 ""',
    '1 / 0',
    'repeat i 25000 [print i] write %m4 ""',
    'loop 40 [make block! 20000] recycle recycle write %m5 ""',
]


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=60).stdout


def wait_file(path, timeout=300):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise SystemExit("timed out waiting for " + path)
        time.sleep(0.05)


def profile(zem, out):
    """Runs the session under callgrind; the profile goes to `out`."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    display = ":" + os.read(r, 16).decode().strip()
    os.close(r)
    home = tempfile.mkdtemp(prefix="zem-order-")
    env = {k: v for k, v in os.environ.items() if not k.startswith(("GTK_", "XDG_", "WAYLAND"))}
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.update(DISPLAY=display, LANG="C.UTF-8", GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1",
               GDK_BACKEND="x11", HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"))
    # The configuration the benchmark uses (bench/console.py): its colour reading runs too.
    os.makedirs(os.path.join(home, ".zem", "Zem-Console"))
    with open(os.path.join(home, ".zem", "Zem-Console", "console-cfg.zem"), "w") as f:
        f.write('Zem [\n\tPurpose: "Zem Console Configuration File"\n]\n\nfont-color: 0.0.255\n')
    os.environ["DISPLAY"] = display
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        p = subprocess.Popen(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, zem],
                             env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        xid = ""
        while not xid:
            if p.poll() is not None:
                raise SystemExit("the console ended before its window showed (status %d)" % p.returncode)
            xid = xdotool("search", "--name", "^Zem Console$").split("\n")[0]
            time.sleep(0.2)
        # Real input: GTK ignores the events xdotool sends to a window by its id.
        xdotool("windowfocus", "--sync", xid)
        for line in SESSION:
            xdotool("type", "--delay", "30", line)
            xdotool("key", "Return")
            marker = re.search(r"write %(m\d)", line)
            if marker:
                wait_file(os.path.join(home, marker.group(1)))
            else:
                time.sleep(3)
        xdotool("type", "--delay", "30", "quit")
        xdotool("key", "Return")
        p.wait(timeout=600)
    finally:
        wm.terminate()
        xvfb.terminate()
        wm.wait()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


def run_functions(path, program):
    """Self cost of each function of `program` in a callgrind profile, by demangled name."""
    objects, names, cost = {}, {}, collections.Counter()
    ob = fn = None
    call = False  # the cost line after calls= is the call's, not the function's own
    for line in open(path, errors="replace"):
        m = re.match(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if m:
            kind, key, name = m.groups()
            table = objects if kind.endswith("ob") else names
            if name:
                table[key] = name
            if kind == "ob":
                ob = objects[key]
            elif kind == "fn":
                # Code placed by an earlier order is outside the section valgrind takes for the
                # program's text: it shows as an unknown object, its names are good.
                fn = re.sub(r"'\d+$", "", names[key]) if ob in (program, "???") else None
        elif line.startswith("calls="):
            call = True
        elif line[:1].isdigit() or line[:1] in "+-*":
            if fn and not call and len(line.split()) >= 2:
                cost[fn] += int(line.split()[1])
            call = False
    return cost


def section_names(program):
    """Demangled name -> the mangled names of the program's functions at its address: identical
    functions are folded into one, whose section is named after one of them."""
    def nm(*flags):
        out = subprocess.run(["nm", "--defined-only", *flags, program], capture_output=True, text=True).stdout
        return out.splitlines()
    at = collections.defaultdict(set)
    named = collections.defaultdict(set)
    for a, b in zip(nm(), nm("-C")):
        pa, pb = a.split(" ", 2), b.split(" ", 2)
        if len(pa) == 3 and pa[1] in "tTwW":
            at[pa[0]].add(pa[2])
            named[pb[2]].add(pa[0])
    return {name: set().union(*(at[address] for address in addresses)) for name, addresses in named.items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--out", default=os.path.join(ROOT, "tools", "code-order.ld"))
    args = ap.parse_args()
    zem = os.path.abspath(os.path.join(args.build, "zem"))
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        profile(zem, out)
        cost = run_functions(out, zem)
    names = section_names(zem)
    rows = []
    for fn, _ in sorted(cost.items(), key=lambda kv: (-kv[1], kv[0])):
        rows += ["    *(.text.%s)" % mangled for mangled in sorted(names.get(fn, ()))]
    rows = list(dict.fromkeys(rows))
    with open(args.out, "w") as f:
        f.write("/* Written by tools/code_order.py: the functions a console session runs, the most run first,\n"
                "   ahead of the rest of the code (see that script). */\n")
        f.write("SECTIONS\n{\n  .text.run :\n  {\n")
        f.write("\n".join(rows) + "\n")
        f.write("  }\n}\nINSERT BEFORE .text;\n")
    print("%d functions run; %s written" % (len(rows), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
