"""Rows of text in the real console are one line height apart, at 11 and 14 points and after Ctrl+wheel
zooms 11 to 14: the rows of a long printed line and of the line printed after it (no line drawn over
another), and of an input of 12,000 pasted characters at the prompt and inside `ask`, whose last row,
the caret's, shows whole at the bottom of the window. Read from the window's picture: the text is rows
of X in pure blue, each row a band of pixel rows as high as an X."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App
from ink import Picture, blue_console

HOME = os.environ["HOME"]
SHOT = os.path.join(HOME, "shot.png")
LONG = "X" * 12000

# F7 notes [line-h scroll-bar-width]; the console never sees the key.
SCRIPT = """
awake-f7: :system/view/awake
system/view/awake: func [event /with face][
	if all [not with  find [key-down key] event/type  event/key = 'F7][
		if event/type = 'key-down [write %metrics.out mold/flat reduce [gui-console-ctx/terminal/line-h 20]]
		return none
	]
	either with [awake-f7/with event face][awake-f7 event]
]
change-dir %{home}/
""".format(home=HOME)


def line_h(app):
    path = os.path.join(HOME, "metrics.out")
    if os.path.exists(path):
        os.remove(path)
    app.keys("F7")
    text = g.wait_for(lambda: os.path.exists(path) and open(path).read().strip().endswith("]") and
                      open(path).read().strip(), timeout=60)
    return int(text[1:-1].split()[0])


def problems(pic, lh, input_last):
    """What is wrong with the rows of X in the picture: the bands from the first as high as an X
    (the commonest height) to the last such band are all that high, one line height apart; with
    `input_last`, the last of them is the picture's last band, whole, in its last two line heights
    (the rows fill the view from its top)."""
    bands = pic.bands(width=pic.w - 25)
    heights = [b - t for t, b in bands]
    x_height = max(set(heights), key=heights.count)
    xs = [i for i, hh in enumerate(heights) if hh == x_height]
    if len(xs) < 3:
        return "too few rows of X: %r" % bands
    run = bands[xs[0]:xs[-1] + 1]
    if any(b - t != x_height for t, b in run):
        return "a row that is no row of X among them (rows drawn over each other): %r" % run
    steps = sorted({run[i + 1][0] - run[i][0] for i in range(len(run) - 1)})
    if steps != [lh]:
        return "rows %r apart, the line height is %d" % (steps, lh)
    if input_last:
        last = bands[-1]
        if xs[-1] != len(bands) - 1 or last[1] >= pic.h - 1 or last[1] < pic.h - 1 - 2 * lh:
            return "the last row %r is not whole at the bottom of a picture %d high" % (last, pic.h)
    return None


def check_rows(app, what, input_last):
    lh = line_h(app)
    deadline = time.monotonic() + 30
    while True:
        pic = Picture(app.xid, SHOT)
        wrong = problems(pic, lh, input_last)
        if wrong is None or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    g.check(wrong is None, "%s: %s" % (what, wrong))


def zoom_in(app):
    app.sync()
    g.xdotool("mousemove", "--sync", "--window", app.xid, 200, 200)
    g.xdotool("keydown", "ctrl")
    g.xdotool("click", "--delay", 100, "--repeat", 3, 4)
    g.xdotool("keyup", "ctrl")
    app.sync()


for size, font_size, zoom in [("11 points", 11, False), ("14 points", 14, False),
                              ("11 zoomed to 14", 11, True)]:
    blue_console("font-size: %d" % font_size)
    app = App(SCRIPT)
    if zoom:
        zoom_in(app)
    app.line('loop 2 [print append/dup copy "" #"X" 1560]')
    app.sync()
    check_rows(app, size + ": two printed lines of 1,560 characters", False)
    g.set_clipboard(LONG)
    app.keys("ctrl+v")
    app.sync()
    check_rows(app, size + ": a pasted input of 12,000 characters", True)
    app.keys("ctrl+k")
    app.line('x: ask "? "')
    g.set_clipboard(LONG)
    app.keys("ctrl+v")
    app.sync()
    check_rows(app, size + ": 12,000 characters pasted into ask", True)
    app.keys("Return")
    code, lines, notes = app.finish(0)
    g.check_equal(code, 0, size + ": status")
g.done()
