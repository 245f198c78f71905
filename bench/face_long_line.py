#!/usr/bin/env python3
"""One long paragraph in a face of each type (a log line, a JSON blob: "word and text " repeated,
no line end): the time from a change to the window drawn again, for 35 KB, 140 KB, 280 KB and
1 MB, on each road a face's text is laid out (those of bench/face_text.py: made, text, font, size,
para changed, captured, measured). Each face is 300x200; each case runs in a zem-gui-run of its own
under an Xvfb of its own. Beside each time, its cost per KB above the same face with an empty text,
in milliseconds.
Goal: each road linear in the length, and 1 MB in each face type within 3x the time an area takes.
A case that runs past the limit is not run at the longer lengths.

usage: bench/face_long_line.py [--build DIR] [--limit SECONDS] [--kb N,N,...] [TYPE...]
"""
import argparse
import os
import shutil
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui", "support"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import face_text  # noqa: E402
import guitest  # noqa: E402

KB = [35, 140, 280, 1000]
WORDS = "word and text "
# face_text's script with a paragraph of n bytes for its lines.
SCRIPT = face_text.SCRIPT.replace(
    """s: append/dup make string! n * 13 "line of text^/" n
s2: append/dup make string! n * 13 "text of line^/" n""",
    """s: append/dup make string! n "%s" to integer! n / %d
s2: append/dup make string! n "text and word " to integer! n / %d""" % (WORDS, len(WORDS), len(WORDS)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--limit", type=float, default=120, help="seconds a case may take")
    ap.add_argument("--kb", default=",".join(map(str, KB)))
    ap.add_argument("types", nargs="*", default=face_text.TYPES)
    args = ap.parse_args()
    lengths = [int(v) for v in args.kb.split(",")]
    tool = os.path.join(args.build, "zem-gui-run")
    if not os.access(tool, os.X_OK):
        print(f"{tool} not found: build first (make build)", file=sys.stderr)
        return 2
    home = tempfile.mkdtemp(prefix="zem-bench-")
    env = guitest.fixed_env(home)
    os.environ.clear()
    os.environ.update(env)
    script = os.path.join(home, "face_long_line.zem")
    with open(script, "w") as f:
        f.write(SCRIPT)
    server = guitest.XServer(os.environ).start()
    results = {}  # (type, KB) -> {road: seconds} or None
    try:
        for face in args.types:
            stopped = False  # a shorter text ran past the limit
            for kb in [0] + lengths:
                results[(face, kb)] = None if stopped else face_text.run_case(tool, script, face, kb * 1000, args.limit)
                stopped = results[(face, kb)] is None
                print(f"  {face} {kb} KB: {results[(face, kb)]}", file=sys.stderr, flush=True)
    finally:
        server.stop()
        shutil.rmtree(home, ignore_errors=True)

    def cell(face, kb, road):
        t = results.get((face, kb))
        if t is None or road not in t:
            return f"> {args.limit:g} s" if t is None else "-"
        if kb == 0:
            return f"{t[road]:.3f}"
        base = (results.get((face, 0)) or {}).get(road, 0)
        return f"{t[road]:.3f} ({(t[road] - base) / kb * 1e3:.2f})"

    last = lengths[-1]
    for road in face_text.ROADS:
        print(f"\n{road}: seconds until drawn (milliseconds a KB above the empty text)")
        print(f"{'type':<11}{'empty':>9}" + "".join(f"{f'{n:,} KB':>18}" for n in lengths) + f"{f'{last:,} KB / area':>18}")
        for face in args.types:
            row = f"{face:<11}{cell(face, 0, road):>9}" + "".join(f"{cell(face, n, road):>18}" for n in lengths)
            mine = (results.get((face, last)) or {}).get(road)
            area = (results.get(("area", last)) or {}).get(road)
            row += f"{mine / area:>18.1f}" if mine and area else f"{'':>18}"
            print(row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
