"""The input line stays inside the window once the buffer holds more than a page: with the menu bar,
after F12 takes it away and gives it back, after Ctrl+wheel zooms the font, after the window is
resized; and output printed before a wait shows by its end. Read from the window's picture: with
the font colour pure blue, a run of full blocks is a band of blue rows, every row of it on screen."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, CFG, CFG_DIR

HOME = os.environ["HOME"]
GEO = os.path.join(HOME, "geo.out")
SHOT = os.path.join(HOME, "shot.png")
BLOCKS = "\u2588" * 12

# F7 writes [line-h char-width]; the console never sees the key, whose handling would bring the
# view to the end.
SCRIPT = """
awake-f7: :system/view/awake
system/view/awake: func [event /with face /local t][
	if all [not with  find [key-down key] event/type  event/key = 'F7][
		t: gui-console-ctx/terminal
		if event/type = 'key-down [write %%%s mold/flat reduce [t/line-h t/char-width]]
		return none
	]
	either with [awake-f7/with event face][awake-f7 event]
]
""" % GEO

os.makedirs(CFG_DIR, exist_ok=True)
with open(CFG, "w") as f:
    f.write('Zem [\n\tPurpose: "Zem Console Configuration File"\n]\n\nfont-color: 0.0.255\n')


def metrics():
    if os.path.exists(GEO):
        os.remove(GEO)
    app.keys("F7")
    # The block is whole once its closing bracket is written.
    deadline = time.monotonic() + 60
    text = ""
    while not text.endswith("]"):
        if time.monotonic() > deadline:
            raise AssertionError("no metrics")
        time.sleep(0.02)
        if os.path.exists(GEO):
            with open(GEO) as f:
                text = f.read().strip()
    line_h, cw = text[1:-1].split()
    return int(line_h), float(cw)


def band_rows(png, width):
    """How many pixel rows of the picture hold a run of blue as wide as the blocks (taken as the
    row's count of pure blue pixels), and whether the lowest is the picture's last row."""
    _, h = g.size_of(png)
    out = subprocess.run(["convert", png, "-fill", "black", "+opaque", "rgb(0,0,255)", "-fill", "white",
                          "-opaque", "rgb(0,0,255)", "-colorspace", "gray", "-scale", "1x%d!" % h,
                          "-depth", "16", "txt:-"], capture_output=True, text=True, check=True,
                         timeout=60).stdout
    wide = []
    pic_w, _ = g.size_of(png)
    for line in out.splitlines()[1:]:
        where, _, rest = line.partition(":")
        level = float(rest.split("(")[1].split(")")[0].split(",")[0]) / 65535.0
        if level * pic_w >= width:
            wide.append(int(where.split(",")[1]))
    return len(wide), bool(wide) and max(wide) == h - 1


def blocks_shown(what, line_h, cw, timeout=60):
    """Waits until a run of the blocks shows whole in the window, then checks that it does."""
    # The blocks need most of a line's height and most of their width on screen.
    need_rows, need_width = int(line_h * 0.75), int(len(BLOCKS) * cw * 0.8)
    deadline = time.monotonic() + timeout
    while True:
        g.screenshot(SHOT, app.xid)
        rows, at_edge = band_rows(SHOT, need_width)
        if (rows >= need_rows and not at_edge) or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    g.check(rows >= need_rows and not at_edge, "%s (%d rows of it, %d wanted%s)" %
            (what, rows, need_rows, ", cut by the bottom edge" if at_edge else ""))


def check_visible(what, change=None):
    """Types the blocks, makes the change, then looks without another key: a key's own handling
    brings the view to the end."""
    app.type(BLOCKS)
    app.sync()
    if change:
        change()
    line_h, cw = metrics()
    blocks_shown(what + ": the typed input is on screen", line_h, cw)
    app.keys("ctrl+k")
    app.sync()


def zoom_in():
    g.xdotool("mousemove", "--sync", "--window", app.xid, 200, 200)
    g.xdotool("keydown", "ctrl")
    g.xdotool("click", "--delay", 100, "--repeat", 3, 4)
    g.xdotool("keyup", "ctrl")


app = App(SCRIPT)
app.line("repeat i 60 [print i]")
check_visible("with the menu bar")
check_visible("after F12 took the menu bar away", lambda: app.keys("F12"))
check_visible("after F12 gave the menu bar back", lambda: app.keys("F12"))
check_visible("after zooming in with Ctrl+wheel", zoom_in)
check_visible("after the window was made smaller", lambda: g.xdotool("windowsize", "--sync", app.xid, 520, 300))
check_visible("after the window was made larger", lambda: g.xdotool("windowsize", "--sync", app.xid, 700, 520))

# Output printed before a wait is on screen by the end of that wait: the picture is taken while a
# second wait sleeps, handling nothing.
line_h, cw = metrics()
MARK = os.path.join(HOME, "printed.out")
app.line('print append/dup copy "" to-char 9608 %d write %%%s "" wait 0.3 wait 30' % (len(BLOCKS), MARK))
deadline = time.monotonic() + 300
while not os.path.exists(MARK) and time.monotonic() < deadline:
    time.sleep(0.05)
blocks_shown("the line printed before a wait is on screen after it", line_h, cw)
app.kill()

# A script that prints and then waits shows a painted window by the end of its first wait.
app = App('print "shown" wait 0.3 wait 30', catch=False)
deadline = time.monotonic() + 60
while True:
    g.screenshot(SHOT, app.xid)
    w, h = g.size_of(SHOT)
    corner = g.pixel(SHOT, w - 40, h - 10)
    if corner == (252, 252, 252) or time.monotonic() > deadline:
        break
    time.sleep(0.2)
g.check_equal(corner, (252, 252, 252), "the window of a script that waits is painted")
app.kill()
g.done()
