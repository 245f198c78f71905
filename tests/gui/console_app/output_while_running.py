"""What a program prints is on the screen while it goes on computing silently, whatever the shape of
the code that printed it: one print, a print long after the last paint, prin, a function that
prints, probe, the lines after a forced paint, and a script run as `zem script.zem`, whose window
shows its menu bar and text. Each line ends in a loop that runs until the test creates a file, so a
picture taken before that is one of a program still running; the loop then writes another file.
The font colour is pure blue: a print of full blocks twice the console's width is a band of blue
rows no typed text makes."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, CFG, CFG_DIR, blue_rows

HOME = os.environ["HOME"]
GO = os.path.join(HOME, "go")
ENDED = os.path.join(HOME, "ended")
SHOT = os.path.join(HOME, "shot.png")
BOUND = 30  # seconds; a loaded machine is slow, a console that defers the paint never shows it

os.makedirs(CFG_DIR, exist_ok=True)
with open(CFG, "w") as f:
    f.write('Zem [\n\tPurpose: "Zem Console Configuration File"\n]\n\nfont-color: 0.0.255\n')

# `spin` computes silently until GO exists, then writes ENDED.
RUNNER = """
blocks: func [][append/dup copy {} #"^(2588)" 2 * system/console/size/x]
spin: func [][until [exists? %%%s] write %%%s "ended"]
""" % (GO, ENDED)


def fresh():
    for f in (GO, ENDED):
        if os.path.exists(f):
            os.remove(f)


def shown_while_running(xid, what, also=lambda: True):
    """Waits for the band (and `also`) while the program has not ended, then lets it end."""
    g.check(g.wait_for(lambda: blue_rows(xid, SHOT) >= 10 and also(), timeout=BOUND, interval=0.1),
            what + ": shown while the program runs")
    g.check(not os.path.exists(ENDED), what + ": the program had not ended")
    open(GO, "w").close()
    g.check(g.wait_for(lambda: os.path.exists(ENDED), timeout=BOUND), what + ": the program ends")


app = App(RUNNER)
for code, what in [
    ("print blocks spin", "one print"),
    ("print {one} print {two} print blocks spin", "three prints"),
    ("t: now/precise while [(difference now/precise t) < 0:00:00.5][] print blocks spin",
     "a print long after the last paint"),
    ("prin blocks spin print {}", "prin"),
    ("f: func [x][print x] repeat i 2 [f blocks] spin", "a function that prints"),
    ("foreach x reduce [blocks] [probe x] spin", "probe in foreach"),
    ("repeat i 24 [print i] print blocks spin", "the lines after the 21st"),
]:
    app.sync()
    app.keys("ctrl+l")
    app.sync()
    g.check(g.wait_for(lambda: blue_rows(app.xid, SHOT) < 3, timeout=BOUND), what + ": no band before")
    fresh()
    app.line(code)
    shown_while_running(app.xid, what)
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "the console ends")


def menu_bar_drawn():
    """Most of the menu bar's top row is light, as drawn, not the black of a window never painted."""
    g.screenshot(SHOT, script.xid)
    w, _ = g.size_of(SHOT)
    row = subprocess.run(["convert", SHOT, "-crop", "%dx1+0+3" % w, "-depth", "8", "gray:-"],
                         capture_output=True, check=True, timeout=20).stdout
    return sum(v > 128 for v in row) > len(row) // 2


# A script that prints, then computes: its window shows the text and the menu bar meanwhile.
fresh()
script = App(RUNNER + "print blocks spin", catch=False)
shown_while_running(script.xid, "a script run by zem", menu_bar_drawn)
code, lines, notes = script.finish(0)
g.check_equal(code, 0, "the script's console ends")
g.done()
