"""Escape in the console's Settings dialog on the real program: it closes the dialog as Cancel
does, from whichever face holds the focus, and stores nothing that was typed or checked in it; the
console answers a typed line afterwards and sees no Escape of its own."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, gone, send_close, visible_window

SETTINGS = ("Settings", "Right", "Down", "Down", "Return")  # Options > Settings...
STATE = ("reduce [gui-console-ctx/cfg/buffer-lines gui-console-ctx/terminal/max-lines "
         "gui-console-ctx/cfg/font-color gui-console-ctx/cfg/background gui-console-ctx/cfg/mouse-paste?]")


def in_field(app, d, faces, text, typed):
    """Focus in the field that shows `text`, its text replaced by typed keys."""
    f = [f for f in faces if f[0] == "field" and f[1] == text][0]
    g.click(d, f[3] + 10, f[4] + f[6] // 2)
    g.key(d, "End", "shift+Home", "BackSpace")
    g.type_text(d, typed)


def by_alt_o(app):
    """Alt+O in the console, the focus where the dialog puts it."""
    app.sync()
    app.keys("alt+o")
    d = visible_window("Settings")
    g.check(d is not None, "Alt+O opens the Settings window")
    return d


def in_fields(app):
    """The menu; the buffer size and the font colour typed over, the focus in the second."""
    d, faces = app.dialog(*SETTINGS)
    in_field(app, d, faces, "10000", "42")
    in_field(app, d, faces, "0.0.0", "200.0.0")
    typed = [f[1] for f in app.faces(d, "Settings") if f[0] == "field"]
    g.check("42" in typed and "200.0.0" in typed, "the fields show what was typed: %r" % typed)
    return d


def on_check(app):
    """The menu; the mouse mode's check box clicked, the focus on it."""
    d, faces = app.dialog(*SETTINGS)
    app.click_face(d, faces, "check", "Mouse Copy&Paste")
    return d


app = App()
app.line("note {before} " + STATE)
cases = [by_alt_o, in_fields, on_check]
for case in cases:
    d = case(app)
    g.key(d, "Escape")
    closed = gone("Settings")
    g.check(closed, "%s: Escape closes the dialog" % case.__name__)
    if not closed:  # the window manager's close, so that the console is reached again
        send_close(d)
        gone("Settings")
    app.line("note {%s} %s" % (case.__name__, STATE))

code, lines, notes = app.finish(0)
for case in cases:
    g.check_equal(notes.get(case.__name__), notes.get("before"), "%s: the settings after Escape" % case.__name__)
g.check("(escape)" not in lines, "the console saw no Escape of the dialog's: %r" % lines)
g.done()
