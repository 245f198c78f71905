"""A requester opened from the console's menu takes the keys: typed into the console's window while
the dialog is open (as after a click on it, or without a window manager), they reach the dialog
only, never the console's input line. Choose Font... is cancelled by a typed Escape; Run... takes a
typed path and Return, and runs that script."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, gone, script_file, visible_window

HOME = os.environ["HOME"]
RAN = os.path.join(HOME, "ran")
script = script_file('Zem []\nwrite %%%s "ran"\n' % RAN, "run-me.zem")

app = App()
for menu, title, typed, end, what in [
    # The first Escape empties the font search that took "abc", the second cancels.
    (("Right", "Down", "Return"), "Font", "abc", ("Escape", "Escape"), "Options > Choose Font..."),
    (("Down", "Return"), "Open", script, ("Return",), "File > Run..."),
]:
    app.menu(*menu)
    dialog = visible_window(title)
    g.check(dialog is not None, what + " opens its dialog")
    app.type(typed)  # into the console's window, focused first
    app.keys(*end)
    g.check(gone(title), what + ": the keys typed into the console's window closed the dialog")
    app.check_input('["" 0 0]', what + ": none of the keys reached the console's input")
g.check(os.path.exists(RAN), "the path typed went to the file requester, which ran the script")
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "status")
# Keys the console took would have been an input of their own, abandoned or submitted.
g.check_equal([l for l in lines if "abc" in l or l == ">> " + script], [], "no typed key reached the console")
g.done()
