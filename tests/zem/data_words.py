"""A script's assignment to a word holding data never reaches the system's own code: after
`W: 5`, `W: "linux"` or `W: none` for every global word that holds data when start-up ends (the
list is read from the running system), library calls give what they give without the assignment.
Each case runs in a fresh process by both start-up routes and is compared line by line with a run
that assigns nothing; a line that names W itself is left out (it sees the user's value, as it
should). The typeset words stay live by design and are not assigned."""
import concurrent.futures
import os
import re
import subprocess
import tempfile

from support.driver import check, environment, finish, script_file

LIST = """_out: copy []
foreach _w words-of system/words [
\tif all [value? _w  not any-function? get/any _w  not typeset? get/any _w][append _out _w]
]
print mold _out"""

LINES = [
    'pad "a" 3', 'rejoin ["a" 1 #"b" none]', 'split-path %/a/b/c.txt', 'replace/all "a,b,c" "," ";"',
    'split "a,b,,c" ","', 'to-json [1 "a" #[k: #(none)] #(true)]', 'load-json {{"a": [1, 2.5, null, true]}}',
    'to-csv [["a" "b"] [1 2]]', 'load-csv "a,b^/1,2^/"', 'collect [keep 1 keep [2 3]]',
    'decode-url http://u:p@host:8080/a/b?q=1#f', 'clean-path %/a/../b/./c', 'help-string pad',
    'help pad', 'help append', 'source pad', 'dir? what-dir', 'make-dir %out/x/', 'exists? %out/x/',
    'expand-directives [#if 1 = 1 [1] #either 1 = 2 [2] [3]]', 'alter [1 2] 3', 'alter [1 2] 2',
    'load "[1 2 #(none)]"', 'load "1-Jan-2020"', 'save %out/s.zem [a 1 "b"] read %out/s.zem',
    'print 1-Jan-2020', 'form 1-Jan-2020/10:00', 'print $1234.5', 'mold/all #(false)',
    'r: make reactor! [a: 1 b: #(none)] react [r/b: r/a + 1] r/a: 5 r/b',
    'o: make deep-reactor! [x: [1]] o/x', 'sort/compare [3 1 2] func [a b][a > b]', 'math [1 + 2 * 3]',
    'attempt [1 / 0]', 'round/to 3.14159 0.01', 'probe [1]', 'do "1 + 2"', 'write %out/t.zem "Zem [] 1 + 2" do %out/t.zem',
    'to-local-file %/a/b', 'a-an "apple"', 'ellipsize-at "abcdefgh" 5', 'trim/lines " a ^/ b "',
    'enbase/base "ab" 16', 'e: try [cause-error \'user \'message ["x"]] reduce [e/type e/id e/arg1]', 'charset "abc"',
    'parse "aab" [some "a" "b"]', 'to-hex 255', 'uppercase "abc"',
]

HARNESS = """_do: :do _try: :try _print: :print _mold: :mold _foreach: :foreach
_lines: [{lines}]
{assign}
_foreach _line _lines [_print _mold/all _try [_do _line] _print "@@"]
"""


def names(line, word):
    """Whether the line names the word where a value can stand (not as a refinement or a file)."""
    return any(t.lower() == word.lower()
               for t in re.findall(r"(?:^|[\s\[(/])([A-Za-z][\w?!*~-]*)", line.replace("%", " %")))


def results(folder, assign, route):
    os.makedirs(os.path.join(folder, "out"), exist_ok=True)
    quoted = " ".join("{" + line.replace("^", "^^") + "}" for line in LINES)
    try:
        r = script_file(folder, "case.zem", HARNESS.format(lines=quoted, assign=assign), text=True,
                        timeout=300, env=environment(ZEM_BOOT=route))
    except subprocess.TimeoutExpired:
        return None, []
    # What a line prints, then its result, then "@@".
    return r, r.stdout.split("@@\n")[:-1]


def case(route, assign):
    with tempfile.TemporaryDirectory() as tmp:
        return results(tmp, assign, route)


with tempfile.TemporaryDirectory() as tmp:
    listed = script_file(tmp, "list.zem", LIST, text=True, timeout=300)
    words = [w for w in listed.stdout.strip()[1:-1].split() if not w.startswith("_")]
    check("the data words are listed", listed.returncode == 0 and {"system", "none", "true", "lf"} <= set(words),
          f"status {listed.returncode}, {listed.stdout[:300]!r} {listed.stderr[:300]!r}")

# Under collector stress (the sanitizer build, where a start-up costs seconds) each word takes one of
# the three values in turn, by the image route only: the release build runs the whole table.
stress = bool(os.environ.get("ZEM_GC_STRESS"))
VALUES = ("5", '"linux"', "none")
for route in ("image",) if stress else ("image", "source"):
    base_run, base = case(route, "")
    check(f"{route}: baseline", base_run.returncode == 0 and len(base) == len(LINES) and "make error!" not in base_run.stdout,
          f"status {base_run.returncode}, {len(base)} results, {base_run.stdout[-500:]!r} {base_run.stderr[:300]!r}")
    assigns = ([f"{word}: {VALUES[i % 3]}" for i, word in enumerate(words)] if stress
               else [f"{word}: {value}" for word in words for value in VALUES])
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        runs = pool.map(lambda a: case(route, a), assigns)
        for assign, (r, got) in zip(assigns, runs):
            word = assign.split(":")[0]
            if not check(f"{route}: {assign}", r is not None and r.returncode == 0 and len(got) == len(LINES),
                         "no end in 300 s" if r is None else
                         f"status {r.returncode}, {len(got)} results, stderr {r.stderr[:300]!r}"):
                continue
            for line, want, have in zip(LINES, base, got):
                if not names(line, word):
                    check(f"{route}: {assign}, then {line}", have == want, f"{have[:300]!r}, want {want[:300]!r}")

finish()
