"""Common words assigned at the prompt break nothing of the console's own: after `last: 5`,
`skip: 5`, `pick: 5` and others, a typed line is evaluated and printed, and Help > Keyboard
Shortcuts prints its table and submits the line under it. (The words are ones the test's own
prelude does not call: it is user code, and sees the assignments.)"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App

WORDS = ["last", "skip", "pick", "find", "select", "tail", "insert", "unless", "back", "to", "make",
         "index?", "empty?", "do", "load", "switch"]

app = App()
for word in WORDS:
    app.line(f"{word}: 5")
app.line("print 6 * 7")
app.sync()
app.type("1 + 2")
app.menu("Right", "Right", "Down", "Return")
g.check_equal(app.input_state('["" 0 0]'), '["" 0 0]', "the half-typed line was submitted")
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "the console ran to `dump`")
for word in WORDS:
    at = lines.index(f">> {word}: 5") if f">> {word}: 5" in lines else -1
    g.check(at >= 0 and lines[at + 1] == "== 5", f"{word}: 5 is evaluated and its result printed")
at = lines.index(">> print 6 * 7") if ">> print 6 * 7" in lines else -1
g.check(at >= 0 and lines[at + 1] == "42", "print 6 * 7 shows 42 after the assignments")
g.check("\t\tCtrl + C       Copy selected text" in lines, "Keyboard Shortcuts prints its table")
at = lines.index(">> 1 + 2") if ">> 1 + 2" in lines else -1
g.check(at >= 0 and ">> 1 + 2" in lines[at + 1:] and "== 3" in lines[at + 1:],
        "the line under the table is submitted and evaluated")
g.done()
