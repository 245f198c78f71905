"""An input method on the real console: GTK's simple context composes a character from its hex
code (Ctrl+Shift+U, the digits, space). Each `ime` event shows the composition in place at the
caret (the input and caret after it are logged); the committed character replaces it as typed
text, one undo record."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App

SCRIPT = """
ime-log: copy []
awake-ime: :system/view/awake
system/view/awake: func [event /with face /local r t][
	set/any 'r either with [awake-ime/with event face][awake-ime event]
	if all [not with  event/type = 'ime] [
		t: gui-console-ctx/terminal
		append ime-log reduce [event/picked copy t/line t/pos]
	]
	get/any 'r
]
"""

env = dict(os.environ, GTK_IM_MODULE="gtk-im-context-simple")
app = App(SCRIPT, env=env)
app.input_state('["" 0 0]')
app.type("ab")
app.keys("Left", "ctrl+shift+u", "e", "9", "space")
app.check_input('["a\u00e9b" 2 3]', "the composed character at the caret")
app.keys("ctrl+z")
app.check_input('["ab" 1 2]', "undone as one character")
app.keys("Escape")
app.line("note {ime} ime-log")
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "status")
g.check_equal(notes.get("ime"), '["u" "aub" 2 "ue" "aueb" 3 "ue9" "aue9b" 4 "" "ab" 1]',
              "[picked input caret] after each ime event: the composition shown in place, then gone")
g.done()
