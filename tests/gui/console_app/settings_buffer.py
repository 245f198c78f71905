"""The Settings dialog's buffer size on the real program: OK with a size that is no whole number
from 1 to 1000000 stores nothing, keeps the dialog open and says why on a line wide enough for the
whole message; a good one reaches the terminal and the saved file."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, enter_field, read_cfg

SETTINGS = ("Settings", "Right", "Down", "Down", "Return")  # Options > Settings...


def refusal(faces):
    """The dialog's message line."""
    return [f[1] for f in faces if f[0] == "text" and f[1] != "Buffer Lines:"]


MESSAGE = "Buffer Lines: a whole number from 1 to 1000000"


app = App()
app.line("gui-console-ctx/terminal/max-lines: 5000")
d, faces = app.dialog(*SETTINGS)
field = [f for f in faces if f[0] == "field" and f[1] == "10000"][0]
for typed in ["0", "", "abc", "-5", "1.5", "1000001"]:
    enter_field(d, field, typed)
    app.click_face(d, faces, "button", "OK")
    shown = app.faces(d, "Settings")
    g.check_equal(refusal(shown), [MESSAGE], "OK with %r says why and stays" % typed)
room = [f[5] for f in shown if f[0] == "text" and f[1] == MESSAGE]
app.press(d, faces, "Cancel", "Settings")
app.line("note {refused} reduce [gui-console-ctx/terminal/max-lines gui-console-ctx/cfg/buffer-lines]")
d, faces = app.dialog(*SETTINGS)
enter_field(d, field, "500")
app.press(d, faces, "OK", "Settings")
app.line("note {taken} reduce [gui-console-ctx/terminal/max-lines gui-console-ctx/cfg/buffer-lines]")
app.line("note {need} size-text first get in layout [text {%s}] 'pane" % MESSAGE)

code, lines, notes = app.finish(0)
g.check_equal(notes.get("refused"), "[5000 10000]", "refused sizes store nothing")
g.check_equal(notes.get("taken"), "[500 500]", "a good size reaches the terminal and the settings")
need = float(notes.get("need", "(0, 0)").strip("()").split(",")[0])
g.check(room and room[0] >= need, "the message line is as wide as its text: %r for %g" % (room, need))
g.check_equal(read_cfg("cfg/buffer-lines"), "500", "the saved size")
g.done()
