"""A colour of 5 or more values in the configuration file (font-color, background) is refused on the
real console: the default takes its place, the text shows in the window, the console says once
which value it ignored, and the file saved at quit holds a colour the next start draws with,
without a word. The Settings dialog refuses such a colour too, saying which, and stores nothing."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, enter_field, read_cfg
from cfg_files import BASE, fresh
from ink import Picture

SHOT = os.path.join(os.environ["HOME"], "shot.png")
SETTINGS = ("Settings", "Right", "Down", "Down", "Return")  # Options > Settings...


def text_shown(app, fg, bg):
    """Waits until the window shows pixels of the text colour and of its background (a row of M
    is printed first), then says whether it does."""
    def near(p, c):
        return all(abs(a - b) <= 8 for a, b in zip(p, c))
    deadline = time.monotonic() + 30
    while True:
        data = Picture(app.xid, SHOT).data
        pixels = {tuple(data[o:o + 3]) for o in range(0, len(data), 3)}
        ok = any(near(p, fg) for p in pixels) and any(near(p, bg) for p in pixels)
        if ok or time.monotonic() > deadline:
            return ok
        time.sleep(0.2)


for key, value, default, other in [
    ("font-color", "1.2.3.4.5", "0.0.0", (230, 230, 200)),
    ("font-color", "10.20.30.40.50.60", "0.0.0", (230, 230, 200)),
    ("background", "1.2.3.4.5", "252.252.252", (0, 0, 128)),
]:
    what = "%s: %s" % (key, value)
    old = [l for l in BASE.split(b"\n") if l.startswith(key.encode() + b":")][0]
    fresh(BASE.replace(old, ("%s: %s" % (key, value)).encode()))
    for run in ("first start", "next start"):
        app = App()
        app.line('print "%s"' % ("M" * 40))
        app.sync()
        d = tuple(int(v) for v in default.split("."))
        fg, bg = (d, other) if key == "font-color" else (other, d)
        g.check(text_shown(app, fg, bg), "%s, %s: the text shows in %r on %r" % (what, run, fg, bg))
        code, lines, notes = app.finish(0)
        said = [l for l in lines if l.startswith("Console ")]
        want = ["Console configuration: %s %s is no colour; the default %s is used" % (key, value, default)] \
            if run == "first start" else []
        g.check_equal(said, want, "%s, %s: what the console says" % (what, run))
        g.check_equal(read_cfg("cfg/%s" % key), default, "%s, %s: the colour saved" % (what, run))

# ---- the Settings dialog


fresh()
app = App()
for shown, typed, message in [("0.0.0", "1.2.3.4.5", "Font color: a colour such as 0.0.0"),
                              ("252.252.252", "1.2.3.4.5.6", "Background color: a colour such as 252.252.252")]:
    d, faces = app.dialog(*SETTINGS)
    field = [f for f in faces if f[0] == "field" and f[1] == shown][0]
    enter_field(d, field, typed)
    app.click_face(d, faces, "button", "OK")
    after = app.faces(d, "Settings")
    g.check_equal([f[1] for f in after if f[0] == "text" and f[1] != "Buffer Lines:"], [message],
                  "Settings with %s %s says which value is refused and stays open" % (shown, typed))
    app.press(d, faces, "Cancel", "Settings")
app.line("note {colours} reduce [gui-console-ctx/cfg/font-color gui-console-ctx/cfg/background "
         "gui-console-ctx/terminal/foreground]")
code, lines, notes = app.finish(0)
g.check_equal(notes.get("colours"), "[0.0.0 252.252.252 0.0.0]", "the refused colours are not stored")
g.check(not any(l.startswith("*** Draw") or "DRAW" in l for l in lines), "no drawing errors printed")
g.done()
