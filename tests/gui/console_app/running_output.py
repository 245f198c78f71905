"""What code shows while it runs, no event loop turning: a printing loop's lines, by print (every 20
lines or so) and by prin (every 1000), and a face of a `view` window changed and redrawn, by `show`
of its window or the `redraw` routine. Each loop runs until the test creates a file, so a picture
taken before that is one of a loop still running; the loop then writes another file, saying whether
any actor ran meanwhile (painting runs none). The font colour is pure blue: a print of full blocks
twice the console's width is a band of blue rows no typed text makes."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, CFG, CFG_DIR, blue_rows

HOME = os.environ["HOME"]
GO = os.path.join(HOME, "go")
ENDED = os.path.join(HOME, "ended")
SHOT = os.path.join(HOME, "shot.png")
BOUND = 30  # seconds; a loaded machine is slow, the unmended console never shows the output

os.makedirs(CFG_DIR, exist_ok=True)
with open(CFG, "w") as f:
    f.write('Zem [\n\tPurpose: "Zem Console Configuration File"\n]\n\nfont-color: 0.0.255\n')

# The probe window counts its timer's ticks: none may come while a loop runs.
app = App('ticks: 0 tick: func [][ticks: ticks + 1]')


def ended():
    """What the loop wrote once it ended (whether the ticks stayed as they were), or None."""
    try:
        with open(ENDED) as f:
            text = f.read()
    except FileNotFoundError:
        return None
    return text if text in ("true", "false") else None


def running(code, shown, what):
    """Types `code` (a loop that ends once GO exists, then writes ENDED), waits for `shown()` while it
    runs, then ends it."""
    for f in (GO, ENDED):
        if os.path.exists(f):
            os.remove(f)
    app.line("t0: ticks %s write %%%s mold t0 = ticks" % (code % {"go": "%" + GO}, ENDED))
    g.check(g.wait_for(shown, timeout=BOUND, interval=0.1), what + ", while the loop runs")
    g.check(not os.path.exists(ENDED), what + ": the loop had not ended")
    open(GO, "w").close()
    g.check_equal(g.wait_for(ended, timeout=BOUND), "true", what + ": no actor ran during the loop")


# The console is cleared (Ctrl+L) before each loop: only its output can make the band.
app.line("blocks: append/dup copy {} #\"^(2588)\" 2 * system/console/size/x")
for code, what in [
    ("forever [print blocks if exists? %(go)s [break]]", "print shows its lines"),
    ("forever [prin #\"^(2588)\" if exists? %(go)s [break]] print {}", "prin shows its text"),
]:
    app.sync()
    app.keys("ctrl+l")
    app.sync()
    g.check(g.wait_for(lambda: blue_rows(app.xid, SHOT) < 3, timeout=BOUND), what + ": no band before the loop")
    running(code, lambda: blue_rows(app.xid, SHOT) >= 10, what)

# A window beside the console, whose face turns from red to another colour.
x, y, w, h = g.client_geometry(app.xid)
app.line("win: view/no-wait/options [title \"probe\" b: base 120x90 255.0.0 rate 20 on-time [tick]] [offset: %dx%d]"
         % (x + w + 10 if x + w + 140 < g.SCREEN[0] else 0, 0))
probe = g.search("^probe$")[0]
centre = lambda: g.pixel(g.screenshot(SHOT, probe), 60, 45)
g.check(g.wait_for(lambda: centre() == (255, 0, 0)), "the probe shows red")
for road, colour in [("show win", (0, 0, 255)), ("system/view/platform/redraw b", (0, 255, 0))]:
    change = "b/color: %d.%d.%d %s until [exists? %%(go)s]" % (colour + (road,))
    running(change, lambda: centre() == colour, "%s shows the face's new colour" % road)

code, lines, notes = app.finish(0)
g.check_equal(code, 0, "the console ends")
g.done()
