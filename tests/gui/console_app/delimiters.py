"""The read-eval loop's check for input that more lines may complete: which openers stay open, and
which errors no further line can mend (the input is then loaded at once and the error shown)."""
import os

import guitest as g

RUN = os.path.join(os.path.dirname(g.zem_gui_run()), "zem-console-run")

# input (a line feed is added), complete-or-mendable?, openers left
ROWS = [
    ("1 + 2", True, ""),
    ("[", True, "["),
    ("[a (b", True, "[("),
    ("[\n]", True, ""),
    ("]", False, ""),
    ("[a]]", False, ""),
    ("(", True, "("),
    ("a/(b", True, "/("),
    ("{abc", True, "{"),
    ("[ {a", True, "[{"),
    ("x {} y {a} z", True, ""),
    ("a {]}", True, ""),
    ('"abc', False, ""),
    ("%%{abc", True, "{"),
    ("%%{abc}%%", True, ""),
    ("x: %{ab", False, ""),
    ("#{0A", True, "{"),
    ("<a", True, "<"),
    ("m: #[a: 1", True, "("),
    ("#[a: [1", True, "(["),
    ("16#{0A", True, "{"),
    ("2#{0101", True, "{"),
    ("x: 64#{AAAA", True, "{"),
]


def zem_string(s):
    return '"' + s.replace("^", "^^").replace('"', '^"').replace("\n", "^/") + '"'


script = "Zem []\nc: system/console\n" + "".join(
    'print [c/check-delimiters %s mold append copy "" c/delimiters]\n' % zem_string(s + "\n") for s, _, _ in ROWS)
script += 'print [c/count "%%%ab" #"%" c/count/reverse at "ab%%" 4 #"%" c/count/reverse "%" #"%"]\n'
path = os.path.join(os.environ["HOME"], "delimiters.zem")
with open(path, "w", encoding="utf-8") as f:
    f.write(script)
import subprocess
r = subprocess.run([RUN, path], capture_output=True, text=True, timeout=60)
out = r.stdout.splitlines()
g.check_equal(r.returncode, 0, "status (%s)" % r.stderr.strip()[:300])
for (s, ok, left), got in zip(ROWS, out):
    g.check_equal(got, "%s %s" % ("true" if ok else "false", zem_string(left)), "check of %r" % s)
g.check_equal(out[len(ROWS):], ["3 2 1"], "count forwards, backwards, and at the head")
g.done()
