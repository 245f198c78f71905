"""The console's menu bar on the real program: F12 takes it away and brings it back, and the
configuration keeps it on; Help > Keyboard Shortcuts prints the table and submits a half-typed line
under it, wherever the caret stands and whatever part of it is selected; File > Quit ends the
program and writes the configuration."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, CFG, read_cfg

SHORTCUTS = [
    "",
    "\t\tCtrl + C       Copy selected text",
    "\t\tCtrl + V       Paste",
    "\t\tCtrl + X       Cut selected text",
    "\t\tCtrl + A       Go to beginning of line",
    "\t\tCtrl + E       Go to end of line",
    "\t\tCtrl + H       Backspace",
    "\t\tCtrl + Z       Undo",
    "\t\tCtrl + Y       Redo",
    "\t\tCtrl + L       Clear screen",
    "\t\tCtrl + K       Delete line",
    "\t\tAlt + A        Select all the text",
    "\t\tAlt + O        Open settings dialog",
    "\t\tF12            Toggle menu bar",
    "\t\t",
]


# A half-typed line, the keys that place the caret or select part of it, what it prints.
PENDING = [
    ("1 + 2", (), "== 3", "the caret at the end"),
    ("print 1003", ("shift+Home",), "1003", "the whole line selected"),
    ("print 1004", ("Left", "Left", "shift+Left", "shift+Left"), "1004", "part selected, the caret inside"),
    ("1 + 5", ("Home",), "== 6", "the caret at the start"),
]

app = App()
app.keys("F12")
app.line("note {off} reduce [gui-console-ctx/win/menu gui-console-ctx/cfg/menu-bar?]")
app.keys("F12")
app.sync()
# The bar is back: Help > Keyboard Shortcuts is reached through it.
for typed, keys, _, what in PENDING:
    app.type(typed)
    app.sync()
    if keys:
        app.keys(*keys)
    # The keys reach the console before the click on the menu bar: X delivers them in order.
    app.menu("Right", "Right", "Down", "Return", sync=False)
    g.check_equal(app.input_state('["" 0 0]'), '["" 0 0]', what + ": a new prompt waits once the line was submitted")
code, lines, notes = app.finish(0)
g.check_equal(notes.get("off"), "[none false]", "F12 takes the menu bar away")
for typed, _, result, what in PENDING:
    at = lines.index(">> " + typed) if ">> " + typed in lines else 0
    g.check_equal(lines[at:at + len(SHORTCUTS) + 3], [">> " + typed] + SHORTCUTS + [">> " + typed, result],
                  what + ": the table under the line as it stood, then the line submitted and evaluated once")
g.check_equal(lines[-1], ">> dump 0", "nothing else was submitted")
g.check_equal(read_cfg("cfg/menu-bar?"), "true", "F12 twice saves the menu bar on")

# File > Quit ends the program and writes the configuration with the line typed before.
os.remove(CFG)
app = App()
app.line("1 + 1")
app.sync()
app.menu("Down", "Down", "Return")
g.check_equal(app.wait(), 0, "File > Quit ends with status 0")
g.check_equal(read_cfg("first cfg/history"), '"1 + 1"', "File > Quit wrote the configuration")
g.done()
