"""A script's own words never reach the system's code: after `W: 5` for a common word W, library
functions that call W give what they give without the assignment. Each word runs in a fresh process;
its lines are compared with a run that assigns nothing. A line that calls W itself is left out: its
result changes, as it should. The harness reaches the natives it needs through words of its own."""
import os
import re
import subprocess
import tempfile

from support.driver import check, finish, script_file

WORDS = """last find head tail pick length? index? back to make either all any reduce append insert skip
select empty? do load unless first next copy form mold join trim sort if while foreach func type?
string? change remove clear at none? print not rejoin parse case switch""".split()

LINES = [
    'pad "a" 3', 'pad/left "ab" 4', 'rejoin ["a" 1 #"b"]', 'rejoin [%a "/" \'b]',
    'split-path %/a/b/c.txt', 'replace/all "a,b,c" "," ";"', 'replace [1 2 1] 1 3',
    'replace/all/deep [1 [1]] 1 0', 'split "a,b,,c" ","', 'to-json [1 "a" #[k: none]]',
    'load-json {{"a": [1, 2.5, null]}}', 'to-csv [["a" "b"] [1 2]]', 'load-csv "a,b^/1,2^/"',
    'load-csv/trim "a , b"', 'collect [keep 1 keep [2 3]]', 'extract [1 2 3 4] 2',
    'decode-url http://u:p@host:8080/a/b?q=1#f', 'suffix? %a/b.txt', 'dirize %a',
    'clean-path %/a/../b/./c', 'to-local-file %/a/b', 'help-string pad', 'help pad',
    'make-dir %out/x/', 'exists? %out/x/', 'expand-directives [#if true [1] #if false [2]]',
    'alter [1 2] 3', 'a-an "apple"', 'ellipsize-at "abcdefgh" 5',
    'r: make reactor! [a: 1 b: none] react [r/b: r/a + 1] r/a: 5 r/b', 'load "[1 2 #(none)]"',
    'parse "aab" [some "a" "b"]', 'sort/compare [3 1 2] func [a b][a > b]', 'also 1 2',
    'math [1 + 2 * 3]', 'attempt [1 / 0]', 'round/to 3.14159 0.01', 'probe [1]',
]

HARNESS = """_do: :do _try: :try _print: :print _mold: :mold _foreach: :foreach
lines: [{lines}]
{assign}
_foreach _line lines [_print _mold/all _try [_do _line] _print "@@"]
"""


def calls(line, word):
    """Whether the line names the word where a call can stand (not as a refinement or a file)."""
    return any(t == word for t in re.findall(r"(?:^|[\s\[(])([A-Za-z][\w?!*~-]*)", line))


def results(tmp, assign):
    os.makedirs(os.path.join(tmp, "out"), exist_ok=True)
    if os.path.isdir(os.path.join(tmp, "out", "x")):
        os.rmdir(os.path.join(tmp, "out", "x"))
    quoted = " ".join("{" + line.replace("^", "^^") + "}" for line in LINES)
    try:
        r = script_file(tmp, "case.zem", HARNESS.format(lines=quoted, assign=assign), text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return None, []
    # What a line prints, then its result, then "@@".
    out = r.stdout.split("@@\n")[:-1]
    return r, out


with tempfile.TemporaryDirectory() as tmp:
    base_run, base = results(tmp, "")
    check("baseline", base_run.returncode == 0 and len(base) == len(LINES) and "make error!" not in base_run.stdout,
          f"status {base_run.returncode}, {len(base)} results, stderr {base_run.stderr[:300]!r}")
    for word in WORDS:
        r, got = results(tmp, f"{word}: 5")
        if not check(word, r is not None and r.returncode == 0 and len(got) == len(LINES),
                     "no end in 120 s" if r is None else
                     f"status {r.returncode}, {len(got)} results, stderr {r.stderr[:300]!r}"):
            continue
        for line, want, have in zip(LINES, base, got):
            if not calls(line, word):
                check(f"{word}: 5, then {line}", have == want, f"{have[:300]!r}, want {want[:300]!r}")

finish()
