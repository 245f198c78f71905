"""Print routing into the console's terminal: print and prin, the runtime's low-level messages
(NUL-terminated, reused decode string, invalid UTF-8), tracing kept, deep recursion that prints, and
output after the window is closed reaching the standard output."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "support"), os.path.join(HERE, os.pardir, "support")]  # also from pending/
import console_fixture as c  # noqa: E402
import guitest as g  # noqa: E402

c.require_console()

said, r = c.run(r"""
print "first"
prin "a" prin "b" print "c"
test-low-print to binary! "runtime message, whole^/" -1
test-low-print to binary! "low 1^/" -1
test-low-print to binary! "low 2^/" -1
test-low-print #{626164FF20637574E282} -1
test-low-print #{0A} 1
say "lines" copy/part find t/lines "first" 7
seen: none
do/trace [print "traced" seen: tracing?] func [event code offset value ref frame][[end]]
say "tracing" seen
f: func [n][print n f n + 1]
e: try [f 1]
say "recursion" reduce [e/id]
print "after recursion"
say "last" last t/lines
unview ctx/win
say "state" ctx/console/state
print "after close"
prin "open" print " line"
""")
g.check_equal(said.get("lines"),
              '["first" "abc" "runtime message, whole" "low 1" "low 2" "bad\ufffd cut\ufffd" ""]',
              "print, prin and low-level messages in the buffer")
g.check_equal(said.get("tracing"), "true", "tracing stays on after a print")
g.check_equal(said.get("recursion"), "[stack-overflow]", "deep recursion that prints")
g.check_equal(said.get("last"), '"after recursion"', "printing after the overflow")
g.check_equal(said.get("state"), "none", "the closed window's console face has no view")
g.check(r.stdout.endswith("after close\nopen line\n"),
        "output after the window closed reaches the standard output: %r" % r.stdout[-80:])
g.done()
