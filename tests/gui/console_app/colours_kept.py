"""The colours chosen in the Settings dialog stay on the real console when its font changes: after a
Ctrl+wheel zoom and after a font chosen with Choose Font..., the console is drawn in both, its text
colour and its background (the font chosen has no colour of its own), and the console's colours
say so."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, gone, visible_window
from ink import Picture

SETTINGS = ("Settings", "Right", "Down", "Down", "Return")  # Options > Settings...
CHOOSE_FONT = ("Right", "Down", "Return")  # Options > Choose Font...
SHOT = g.tmp_path("shot.png")
BACK, TEXT = (0, 43, 54), (203, 75, 22)  # swatches #002b36 and #cb4b16
COLOURS = "reduce [gui-console-ctx/console/color gui-console-ctx/terminal/foreground " \
          "gui-console-ctx/console/font/color gui-console-ctx/console/font/size]"


def drawn(app):
    """Waits until the console's text area shows the background and text pixels in the text colour
    (a slow program paints late), or a minute has passed: what it shows, (background?, text?)."""
    def near(p, c):
        return all(abs(a - b) <= 8 for a, b in zip(p, c))
    got = None

    def shows():
        nonlocal got
        data = Picture(app.xid, SHOT).data
        pixels = {tuple(data[o:o + 3]) for o in range(0, len(data), 3)}
        got = (g.pixel(SHOT, 320, 400) == BACK, any(near(p, TEXT) for p in pixels))
        return all(got)
    g.wait_for(shows, timeout=60, interval=0.2)
    return got


def zoom_in():
    g.xdotool("mousemove", "--sync", "--window", app.xid, 200, 200)
    g.xdotool("keydown", "ctrl")
    g.xdotool("click", 4)
    g.xdotool("keyup", "ctrl")


def choose_font():
    app.menu(*CHOOSE_FONT)
    dialog = visible_window("Font")
    g.check(dialog is not None, "Choose Font... opens its dialog")
    g.font_chooser_row(dialog, "DejaVu Sans Mono Bold", 0)
    g.check(gone("Font"), "the chosen font closes the dialog")


app = App()
d, faces = app.dialog(*SETTINGS)
app.click_face(d, faces, "base", color="0.43.54")
app.click_face(d, faces, "base", color="203.75.22")
app.press(d, faces, "OK", "Settings")
app.line('print "%s"' % ("M" * 40))
STAGES = [
    ("the settings", None, "[0.43.54 203.75.22 203.75.22 11]"),
    ("a font chosen with Choose Font...", choose_font, "[0.43.54 203.75.22 203.75.22 11]"),
    ("a Ctrl+wheel zoom", zoom_in, "[0.43.54 203.75.22 203.75.22 12]"),
]
for n, (what, change, _) in enumerate(STAGES):
    if change:
        change()
    g.check_equal(drawn(app), (True, True), "after %s: the background and the text colour drawn" % what)
    app.line("note {colours%d} %s" % (n, COLOURS))
app.line("note {font} reduce [gui-console-ctx/font/name gui-console-ctx/font/style]")
code, lines, notes = app.finish(0)
for n, (what, _, colours) in enumerate(STAGES):
    g.check_equal(notes.get("colours%d" % n), colours, "after %s: the console's colours" % what)
g.check_equal(notes.get("font"), '["DejaVu Sans Mono" bold]', "the font chosen")
g.done()
