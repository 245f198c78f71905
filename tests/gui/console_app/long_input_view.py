"""A long input that wraps into many rows, then cleared, recalled or zoomed on the real console: the
view always shows the end of the buffer with the caret's row, `scroll-y` a whole number of rows
inside the buffer, never a blank face. F7 writes the view's state; the font colour is pure blue, so
the drawn prompt is blue ink on the face."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, CFG, CFG_DIR, set_clipboard, written

HOME = os.environ["HOME"]
VIEW = os.path.join(HOME, "view.out")
SHOT = os.path.join(HOME, "shot.png")

os.makedirs(CFG_DIR, exist_ok=True)
with open(CFG, "w") as f:
    f.write('Zem [\n\tPurpose: "Zem Console Configuration File"\n]\n\nfont-color: 0.0.255\n')

# F7: [whole-rows? reaches-end? fills-page? caret-in-view?] of the view once the key is handled.
SCRIPT = """
f7-count: 0
view-state: func [/local t rows n c][
	t: gui-console-ctx/terminal
	rows: t/scroll-y / t/line-h
	n: t/top
	while [n <= length? t/nlines][rows: rows + pick t/nlines n  n: n + 1]
	c: gui-console-ctx/caret
	reduce [
		all [t/scroll-y <= 0  0 = (t/scroll-y // t/line-h)  (negate t/scroll-y / t/line-h) < pick t/nlines t/top]
		rows <= t/page-cnt
		any [rows = t/page-cnt  all [t/top = 1  t/scroll-y = 0]]
		all [c/enabled?  c/offset/y >= 0  c/offset/y + t/line-h <= gui-console-ctx/console/size/y]
	]
]
awake3: :system/view/awake
system/view/awake: func [event /with face][
	if all [not with  event/type = 'key-down  event/key = 'F7][
		f7-count: f7-count + 1
		write %%%s rejoin [f7-count " " mold view-state newline]
	]
	either with [awake3/with event face][awake3 event]
]
""" % VIEW

app = App(SCRIPT)
count = 0
WANT = "[true true true true]"


def view_state():
    global count
    app.sync()
    count += 1
    app.keys("F7")
    text = written(VIEW, "\n", 60, accept=lambda t: int(t.split(" ", 1)[0]) >= count)
    return text.split(" ", 1)[1].strip() if text else None


def blue_ink():
    """Pixels of the console's picture in the font colour: the drawn text."""
    g.screenshot(SHOT, app.xid)
    out = subprocess.run(["convert", SHOT, "-fill", "white", "-opaque", "rgb(0,0,255)", "-fill", "black",
                          "+opaque", "white", "-format", "%[fx:mean*w*h]", "info:"],
                         capture_output=True, text=True, check=True, timeout=60).stdout
    return float(out)


LONG = "x" * 12000
for i in range(3):
    app.line("print {line %d}" % i)
for keys, records, what in [
    (("ctrl+k",), 0, "Ctrl+K"),
    (("ctrl+z",), 0, "Ctrl+Z"),
    (("ctrl+x",), 0, "Ctrl+X with nothing selected"),
    (("shift+Home", "Delete"), 2, "Shift+Home, Delete"),
]:
    set_clipboard(LONG)
    app.keys("ctrl+v")
    app.check_input('[{%s} 12000 1]' % LONG, what + ": the paste is the input")
    app.keys(*keys)
    app.check_input('["" 0 %d]' % records, what + " clears the input")
    g.check_equal(view_state(), WANT, what + ": the view shows the end with the caret's row")
    g.check(g.wait_for(lambda: blue_ink() > 0, timeout=30), what + ": the face shows the prompt")
    app.type("1")
    g.check_equal(view_state(), WANT, what + ", then typing: the view shows the end")
    app.keys("ctrl+k")

# A long history entry recalled on a cleared screen, then left.
set_clipboard('s: "%s"' % ("y" * 12000))
app.keys("ctrl+v", "Return")
app.sync()
app.keys("ctrl+l", "Up")
app.check_input('[{s: "%s"} 12005 0]' % ("y" * 12000), "Up recalls the long entry")
app.keys("Down")
app.check_input('["" 0 0]', "Down comes back to the empty line")
g.check_equal(view_state(), WANT, "Up to a long entry, Down: the view shows the end")
g.check(g.wait_for(lambda: blue_ink() > 0, timeout=30), "Up, Down: the face shows the prompt")

# Zooming with a long wrapped input: whole rows, the caret's row in view at once.
set_clipboard(LONG)
app.keys("ctrl+v")
app.check_input('[{%s} 12000 1]' % LONG, "the paste before zooming")
x, y, w, h = g.client_geometry(app.xid)
for button, what in [(4, "zoom in"), (5, "zoom out"), (5, "zoom out again")]:
    g.xdotool("mousemove", "--window", str(app.xid), str(w // 2), str(h // 2))
    g.xdotool("keydown", "ctrl")
    g.xdotool("click", str(button))
    g.xdotool("keyup", "ctrl")
    g.check_equal(view_state(), WANT, what + " with a long input: whole rows, the end and the caret in view")
app.keys("ctrl+k")
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "status")
g.done()
