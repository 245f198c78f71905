"""A line built by prin is cut into hard lines of one console width once it reaches 30 widths, as a
long print is, and nothing of it is lost; a buffer bound of 0 set by code keeps one line and the
console goes on."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App

app = App()
app.line("note {cols} system/console/size/x")
app.line('loop 250 [prin "0123456789"] print "" loop 3 [prin "abc"] print ""')
app.line('d: charset "0123456789" note {pieces} collect [foreach l gui-console-ctx/terminal/lines [if parse l [some d] [keep l]]]')
app.line('note {after} last collect [foreach l gui-console-ctx/terminal/lines [if find/match l "abc" [keep l]]]')
app.line('gui-console-ctx/terminal/max-lines: 0 print "kept"')
app.line("note {bound} reduce [gui-console-ctx/terminal/max-lines length? gui-console-ctx/terminal/lines]")
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "the console lives on after a buffer bound of 0")
cols = int(notes["cols"])
pieces = [p.strip('"{}') for p in notes.get("pieces", "[]")[1:-1].split()]
g.check(len(pieces) > 1 and all(len(p) == cols for p in pieces[:-1]) and len(pieces[-1]) < 30 * cols,
        "the prin line is cut into lines of %d characters, the open one under 30 widths: %r" %
        (cols, [len(p) for p in pieces]))
g.check("".join(pieces) == "0123456789" * 250, "and holds every character in order")
g.check_equal(notes.get("after"), '"abcabcabc"', "the next prin line is a line of its own")
g.check_equal(notes.get("bound"), "[1 1]", "a bound of 0 keeps one line")
g.done()
