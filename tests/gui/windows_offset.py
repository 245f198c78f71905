"""gui-wm: a window's offset round-trips under a window manager (openbox), with and without a menu
bar: the offset read after the window is shown is the one it was made with, and an offset read
back (after a script's move or the window manager's) and set again leaves the window where it is
on the screen (xwininfo). The offset stays a point2D! whatever moved the window, and reads where
the window stands after a move the window manager refuses."""
import guitest as g

WINDOWS = [
    ("plain", "size: 200x100 offset: 100x120", (100, 120)),
    ("menu", 'size: 200x100 offset: 420x140 menu: ["File" ["Quit" quit]]', (420, 140)),
]

s = g.Script("Zem []\n" + "\n".join(
    "%s: make face! [type: 'window text: \"%s\" %s]\nview/no-wait %s" % (name, name, spec, name)
    for name, spec, _ in WINDOWS) + """
; what the window manager and GTK do with a request has reached both windows when this returns
settle: does [""" + " ".join("test-settle %s/state/1" % name for name, _, _ in WINDOWS) + """]
""" + "\n".join("test-drawn %s/state/1" % name for name, _, _ in WINDOWS) + """
settle
print ["ready" """ + " ".join("test-xid %s/state/1" % name for name, _, _ in WINDOWS) + """]
while [line: test-wait-line 600000][
	set/any 'r try [do line]
	settle
	either error? :r [print ["error" r/type r/id]][print mold/flat :r]
	print "end"
]
""")
xids = dict(zip((name for name, _, _ in WINDOWS), map(int, s.expect("ready").split())))


def place(xid):
    return g.client_geometry(xid)[:2]


def settled(xid):
    """The client area's place by xwininfo once the window manager has done what it was asked."""
    s.eval("settle")
    return place(xid)


def set_back(name, xid, what):
    """Moves the window elsewhere by the script, then sets the offset read before: the window
    must stand where it stood."""
    before = settled(xid)
    s.eval("o: %s/offset" % name)
    s.eval("%s/offset: 300x300" % name)
    g.check(g.wait_for(lambda: place(xid) != before), "%s: %s: the script's move moves the window" % (name, what))
    s.eval("%s/offset: o" % name)
    g.check_equal(g.wait_for(lambda: place(xid) == before and before) or place(xid), before,
                  "%s: %s: the offset set back" % (name, what))
    g.check_equal(s.eval("point2D? %s/offset" % name), "true", "%s: %s: a point2D!" % (name, what))


for name, _, made in WINDOWS:
    xid = xids[name]
    settled(xid)
    want = "%dx%d" % made
    g.check_equal(g.wait_for(lambda: s.eval("to pair! %s/offset" % name) == want and want)
                  or s.eval("to pair! %s/offset" % name), want, name + ": the offset it was made with")
    set_back(name, xid, "as shown")
    g.xdotool("windowmove", "--sync", xid, made[0] + 60, made[1] + 50)
    set_back(name, xid, "after the window manager's move")
    g.check(g.wait_for(lambda: s.eval("to pair! %s/offset" % name) != want),
            name + ": the window manager's move reached the face")

# A move far off the screen is the window manager's to refuse: the offset reads where it put the
# window, also when a second refusal leaves the window there (no move to report).
def offset():
    return s.eval("to pair! plain/offset")


xid = xids["plain"]
for far, farther in (("30000x30000", "31000x31000"), ("-30000x-30000", "-31000x-31000")):
    before = settled(xid)
    s.eval("plain/offset: " + far)
    g.wait_for(lambda: place(xid) != before)
    settled(xid)
    put = g.wait_for(lambda: offset() != far and offset()) or offset()
    x, y = map(int, put.split("x"))
    g.check(abs(x) < g.SCREEN[0] and abs(y) < g.SCREEN[1], "plain: the offset after a move to %s: %s" % (far, put))
    s.eval("plain/offset: " + farther)
    settled(xid)
    g.check_equal(g.wait_for(lambda: offset() == put and put) or offset(), put,
                  "plain: the offset after a move to " + farther)

s.finish()
g.done()
