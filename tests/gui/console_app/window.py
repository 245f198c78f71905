"""The console window's own actors on the real program: F12 takes the menu bar away and gives it
back, storing the switch as a word; closing the window ends the program with status 0."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, send_close

app = App()
app.keys("F12")
app.line("note {one} reduce [none? gui-console-ctx/win/menu select gui-console-ctx/cfg 'menu-bar?]")
app.keys("F12")
app.line("note {two} reduce [same? gui-console-ctx/win/menu gui-console-ctx/win-menu select gui-console-ctx/cfg 'menu-bar?]")
app.line("note {owned} gui-console-ctx/owned-faces = reduce [gui-console-ctx/console gui-console-ctx/win gui-console-ctx/caret]")
code, lines, notes = app.finish(0)
g.check_equal((notes.get("one"), notes.get("two")), ("[true false]", "[true true]"),
              "F12 twice: no menu bar with the word false, then the menu bar with the word true")
g.check_equal(notes.get("owned"), "true", "the console's own faces")

app = App()
send_close(app.xid)
g.check_equal(app.wait(), 0, "closing the window ends the program with status 0")
g.done()
