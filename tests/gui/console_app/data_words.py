"""Data words assigned at the prompt break nothing of the console's own: after `system: "linux"`,
`none: 5`, `true: 5` and `false: 0`, typed as a user types them, the window stays open, later lines
are evaluated and printed, and they see the user's values. (The test's own prelude is user code: its
input reading is given literal logic values, so that it does not read the user's `false`.)"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App

LITERAL_READING = """
gui-console-ctx/terminal/exit-ask-loop: func [/escape][ending?: #(true) either escape [exit-ask*/escape][exit-ask*]]
gui-console-ctx/terminal/ask: func [question hist hide? /local r][r: ask* question hist hide? ending?: #(false) r]
"""

ASSIGNED = [('system: "linux"', '== "linux"'), ("none: 5", "== 5"), ("true: 5", "== 5"), ("false: 0", "== 0")]

app = App(LITERAL_READING)
for line, _ in ASSIGNED:
    app.line(line)
    app.line("print 6 * 7")
app.line("print mold reduce [system none true false]")
app.line("help pad")
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "the console ran to `dump`")
for line, result in ASSIGNED:
    at = lines.index(">> " + line) if ">> " + line in lines else -1
    g.check(at >= 0 and lines[at + 1:at + 4] == [result, ">> print 6 * 7", "42"],
            "%s is evaluated, its result printed, and print 6 * 7 shows 42 after it" % line)
g.check('["linux" 5 5 0]' in lines, "later lines see the user's values")
at = lines.index(">> help pad") if ">> help pad" in lines else -1
g.check(at >= 0 and any(l.startswith("USAGE:") for l in lines[at:]) and
        any("pad" in l for l in lines[at + 1:]), "help prints its page")
g.done()
