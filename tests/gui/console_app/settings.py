"""The Settings dialog on the real program: a swatch colours the console at once and Cancel keeps
it for this run only, the next run starting with the saved colour; OK with the buffer size
unchanged leaves the terminal's max-lines; Dark Mode darkens the windows and is saved."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, read_cfg

SETTINGS = ("Settings", "Right", "Down", "Down", "Return")  # Options > Settings...
SHOT = g.tmp_path("shot.png")


def console_pixel(app, want):
    """A pixel of the console's text area, read again until it is `want` (a slow program paints
    late) or a minute has passed."""
    deadline = g.time.monotonic() + 60
    while True:
        got = g.pixel(g.screenshot(SHOT, app.xid), 320, 400)
        if got == want or g.time.monotonic() > deadline:
            return got
        g.time.sleep(0.2)

app = App()
d, faces = app.dialog(*SETTINGS)
app.click_face(d, faces, "base", color="0.43.54")
app.press(d, faces, "Cancel", "Settings")
g.check_equal(console_pixel(app, (0, 43, 54)), (0, 43, 54), "the swatch colours the console")
app.line("note {cancel} reduce [gui-console-ctx/console/color gui-console-ctx/cfg/background]")

app.line("gui-console-ctx/terminal/max-lines: 5000")
d, faces = app.dialog(*SETTINGS)
app.press(d, faces, "OK", "Settings")
app.line("note {same} reduce [gui-console-ctx/terminal/max-lines gui-console-ctx/cfg/buffer-lines]")

code, lines, notes = app.finish(0)
g.check_equal(notes.get("cancel"), "[0.43.54 252.252.252]", "Cancel: the console dark blue, the setting kept")
typed = [l for l in lines if "max-lines" in l]
g.check_equal(notes.get("same"), "[5000 10000]", "OK with the size unchanged leaves max-lines (lines: %r)" % typed)
g.check_equal(read_cfg("cfg/background"), "252.252.252", "the saved background")

# The next run starts with the saved colour. The theme is left to the settings here, as a user's
# is, so that dark mode can change it.
app = App(env={k: v for k, v in os.environ.items() if k != "GTK_THEME"})
g.check_equal(console_pixel(app, (252, 252, 252)), (252, 252, 252), "the next run's background is the saved one")
d, faces = app.dialog(*SETTINGS)
light = g.pixel(g.screenshot(SHOT, d), 5, 5)
app.click_face(d, faces, "check", "Dark Mode")
dark = light
deadline = g.time.monotonic() + 60
# A slow program shows the theme change in steps: wait for the dark end, not the first change.
while sum(dark) >= sum(light) // 2 and g.time.monotonic() < deadline:
    dark = g.pixel(g.screenshot(SHOT, d), 5, 5)
g.check(sum(dark) < sum(light) // 2, "Dark Mode darkens the dialog: %r then %r" % (light, dark))
app.press(d, faces, "Cancel", "Settings")
app.finish(0)
g.check_equal(read_cfg("cfg/dark-mode?"), "true", "Dark Mode is saved")
g.done()
