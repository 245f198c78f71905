"""The "*** Where:" and "*** Near :" lines of an uncaught error as zem-run prints them: an error
raised inside the library names the function the script called and the script's expression; one
raised in the script's own code names its own call; an unset word at the script's top level names
no call (zem-run's guard, which stands for the console's, is no call of the script's)."""
import tempfile

from support.driver import check, finish, script_file

# script, the lines that end stderr
CASES = [
    ('n: 1\nsplit "abc" ""', ['*** Where: split', '*** Near : [split "abc" ""]']),
    ('print to-integer "12x"', ['*** Where: to-integer', '*** Near : [print to-integer "12x"]']),
    ("save %/nonexistent-dir/x.txt 1",
     ["*** Where: save", "*** Near : [save %/nonexistent-dir/x.txt 1]"]),
    ("cause-error 'user 'message [\"mine\"]",
     ["*** Where: cause-error", "*** Near : [cause-error 'user 'message [\"mine\"]]"]),
    ("x = 5", ["*** Where: ???", "*** Near : [x = 5]"]),
    ("f: func [a] [a + none]\nf 1", ["*** Where: +", "*** Near : [a + none]"]),
]

with tempfile.TemporaryDirectory() as tmp:
    for code, tail in CASES:
        r = script_file(tmp, "case.zem", code, text=True, timeout=60)
        lines = r.stderr.splitlines()
        check(repr(code), r.returncode == 254 and lines[-len(tail):] == tail,
              f"status {r.returncode}, stderr {r.stderr!r}")
finish()
