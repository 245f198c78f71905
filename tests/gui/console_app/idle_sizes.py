"""The console at hostile window sizes on the real program: squeezed to one pixel wide or high,
without its menu bar and with the Settings dialog open, it draws nothing while no input comes;
resized back, it answers a typed line.

The console's own 10-per-second timer is the clock: draws are counted over its ticks."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, gone, send_close, visible_window

COUNTS = g.tmp_path("counts.out")
SCRIPT = """
draws: 0
ticks: 0
awake-counted: :system/view/awake
system/view/awake: func [event /with face][
	if all [not with  same? event/face gui-console-ctx/console][
		switch event/type [
			drawing [draws: draws + 1]
			time [
				ticks: ticks + 1
				write %%%s rejoin [ticks " " draws newline]
			]
		]
	]
	either with [awake-counted/with event face][awake-counted event]
]
""" % COUNTS
SETTLE, SPAN, AT_MOST = 10, 30, 3


def counts(after):
    """(ticks, draws) once the console's timer has ticked more than `after` times."""
    def read():
        try:
            with open(COUNTS) as f:
                parts = f.read().split()
        except FileNotFoundError:
            return None
        if len(parts) == 2 and all(p.isdigit() for p in parts) and int(parts[0]) > after:
            return int(parts[0]), int(parts[1])
        return None
    got = g.wait_for(read, timeout=300, interval=0.1)
    if got is None:
        raise AssertionError("the console's timer stopped after %d ticks" % after)
    return got


def sized(app, w, h):
    g.xdotool("windowsize", app.xid, w, h)
    g.check(g.wait_for(lambda: g.client_geometry(app.xid)[2:] == (w, h)), "the window is %dx%d" % (w, h))


app = App(SCRIPT)
app.keys("F12")  # no menu bar: nothing holds the window wider than a pixel
app.sync()
for w, h in [(1, 1100), (1, 1), (1100, 1)]:
    sized(app, w, h)
    app.keys("alt+o")
    d = visible_window("Settings")
    g.check(d is not None, "%dx%d: Alt+O opens the Settings window" % (w, h))
    t0, _ = counts(0)
    t1, d1 = counts(t0 + SETTLE)
    t2, d2 = counts(t1 + SPAN)
    g.check(d2 - d1 <= AT_MOST, "%dx%d: %d draws in %d ticks without input" % (w, h, d2 - d1, t2 - t1))
    g.key(d, "Escape")
    if not gone("Settings"):
        send_close(d)
        gone("Settings")

sized(app, 640, 480)
app.line("note {after} 1 + 2")
code, lines, notes = app.finish(0)
g.check_equal(notes.get("after"), "3", "resized back, the console answers a line")
g.done()
