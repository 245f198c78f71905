"""An input method on the real console: GTK's simple context composes a character from its hex
code (Ctrl+Shift+U, the digits, space) and the console inserts the committed character at the
caret as typed text, one undo record."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App

env = dict(os.environ, GTK_IM_MODULE="gtk-im-context-simple")
app = App(env=env)
app.input_state('["" 0 0]')
app.type("ab")
app.keys("Left", "ctrl+shift+u", "e", "9", "space")
app.check_input('["a\u00e9b" 2 3]', "the composed character at the caret")
app.keys("ctrl+z")
app.check_input('["ab" 1 2]', "undone as one character")
app.keys("Escape")
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "status")
g.done()
