"""Lines read one by one from standard input, each loaded with load/all and done under the guard
the console puts around a typed line: later lines use the words, functions and case variants that
earlier lines defined, operators included, and an error ends only its own line."""
import os
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from driver import ZEM_RUN, check, finish  # noqa: E402

LOOP = """Zem []
forever [
	if none? line: ask "" [break]
	set/any 'result try/all [catch/name [do load/all line] 'console]
	case [
		error? :result [print ["***" result/id]]
		unset? :result []
		'else [print ["==" mold/flat :result]]
	]
]
"""

# Each typed line and what it prints.
LINES = [
    ("x: 10", "== 10"),
    ("x * 2 + 1", "== 21"),
    ("Sq: func [n] [n * n]", "== func [n][n * n]"),
    ("sq x - 1", "== 81"),
    ("blk: [1 2 3] blk/2: blk/1 + blk/3 blk", "== [1 4 3]"),
    ("if x > 5 [print \"big\"]", "big"),
    ("SQ 3", "== 9"),
    ("undefined-thing + 1", "*** no-value"),
    ("o: object [a: 1 b: a + 1] o/b * 10", "== 20"),
    ("X: x + 1 x // 4", "== 3"),
]

with tempfile.TemporaryDirectory() as tmp:
    script = os.path.join(tmp, "lines.zem")
    with open(script, "w", encoding="utf-8") as f:
        f.write(LOOP)
    typed = "".join(line + "\n" for line, _ in LINES)
    r = subprocess.run([os.path.abspath(ZEM_RUN), script], cwd=tmp, input=typed.encode(),
                       capture_output=True, timeout=60)
    check("status", r.returncode == 0, r.stderr.decode(errors="replace"))
    got = r.stdout.decode("utf-8").splitlines()
    want = [printed for _, printed in LINES]
    for i, (line, printed) in enumerate(LINES):
        seen = got[i] if i < len(got) else "(nothing)"
        check(f"line {i + 1} {line!r}", seen == printed, f"printed {seen!r}, want {printed!r}")
    check("extra output", len(got) == len(want), repr(got[len(want):]))

finish()
