"""Tab with every kind of prompt the read-eval loop allows (a word, a number, a function that gives
no string): the completion's listing line starts with the prompt as shown and the input goes on
taking keys. A buffer line that cannot be drawn is told once, and the console goes on."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App

app = App()
ROWS = [
    ('my-p: "$ " system/console/prompt: quote my-p', "$ "),
    ("system/console/prompt: 12", "12"),
    ("system/console/prompt: does [%here/]", "here/"),
]
for setup, shown in ROWS:
    app.line(setup)
    app.type("pri")
    app.keys("Tab")
    app.type("t 7")
    app.check_input('["print 7" 7 7]', "prompt %r: Tab completes and the input takes keys" % shown)
    app.keys("Return")
app.line('system/console/prompt: ">> "')
app.line("note {strings} parse gui-console-ctx/terminal/lines [some string!]")

# A line that is no text: the others are drawn, the fault is told once, and typing goes on.
app.line("poke gui-console-ctx/terminal/lines 2 12")
app.line("6 * 7")
app.line("8 * 7")
app.line("poke gui-console-ctx/terminal/lines 2 {mended}")
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "status")
for setup, shown in ROWS:
    g.check(shown + "prin print" in lines, "prompt %r: the listing line starts with the prompt as shown" % shown)
    g.check("%sprint 7" % shown in lines, "prompt %r: the completed line submitted" % shown)
g.check_equal(lines.count("7"), len(ROWS), "each completed line ran")
g.check_equal(notes.get("strings"), "true", "every buffer line is text")
g.check("== 42" in lines and "== 56" in lines, "the lines after the bad one ran and were printed")
faults = [l for l in lines if l.startswith("*** ") and " Error: " in l]
g.check_equal(len(faults), 1, "the line that cannot be drawn is told once: %r" % faults[:4])
g.done()
