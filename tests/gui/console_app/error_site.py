"""An error at the prompt names the typed line, not the code of the library, the GUI engine or
the console: "*** Where:" gives the function the line called (split, to-integer, layout) and
"*** Near :" the typed expression; an unset word names no call (the console's own guard is none
of the user's); an error in a function typed at the prompt names its own expression."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App

# typed line, the Where and Near lines printed after it
CASES = [
    ('split "abc" ""', "*** Where: split", '*** Near : [split "abc" ""]'),
    ('n: 1 print to-integer "12x"', "*** Where: to-integer", '*** Near : [print to-integer "12x"]'),
    ("layout [base no-such-word]", "*** Where: layout", "*** Near : [layout [base no-such-word]]"),
    ("x = 5", "*** Where: ???", "*** Near : [x = 5]"),
    ("f: func [a] [a + none] f 1", "*** Where: +", "*** Near : [a + none]"),
]

app = App()
for line, _, _ in CASES:
    app.line(line)
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "the console ran to `dump`")
for line, where, near in CASES:
    at = lines.index(">> " + line) if ">> " + line in lines else -1
    # The terminal keeps the blank that ends a molded line.
    g.check(at >= 0 and [l.rstrip() for l in lines[at + 2:at + 4]] == [where, near],
            "%s prints %r and %r: %r"
            % (line, where, near, lines[at + 1:at + 4] if at >= 0 else None))
g.done()
