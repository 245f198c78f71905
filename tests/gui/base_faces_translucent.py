"""gui-wm: a borderless window whose colour turns transparent takes the screen's 32-bit visual
(xwininfo reads the depth off the X server, no compositor needed): it gets a new X window, keeps its
handle, place, size and place below the window that was above it, and its faces still take clicks
and draw. A window with a border keeps its visual and its X window."""
import re
import subprocess

import guitest as g

s = g.Script("""Zem []
hits: 0
b: make face! [type: 'base offset: 10x10 size: 60x40 color: 0.0.255 actors: make object! [
	on-down: func [face event][hits: hits + 1 none]
]]
w: make face! [type: 'window text: "see-through" flags: [no-border] offset: 100x100 size: 200x120
	color: 255.0.0 pane: reduce [b]]
framed: make face! [type: 'window text: "framed" offset: 400x100 size: 100x80 color: 255.0.0]
top: make face! [type: 'window text: "above" offset: 250x150 size: 100x100 color: 0.255.0]
view/no-wait w
view/no-wait framed
view/no-wait top
test-settle w/state/1 test-settle framed/state/1 test-settle top/state/1
handle: w/state/1
print ["ids" test-xid w/state/1 test-xid framed/state/1 test-xid top/state/1]
""" + g.EVAL_LOOP)


def xwininfo(xid):
    r = subprocess.run(["xwininfo", "-id", str(xid)], capture_output=True, text=True, timeout=20)
    return r.stdout if r.returncode == 0 else ""


def depth(xid):
    m = re.search(r"Depth: (\d+)", xwininfo(xid))
    return int(m.group(1)) if m else None


def stacking():
    """The window manager's client windows, bottom first."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True,
                         text=True, timeout=20).stdout
    return [int(x, 16) for x in re.findall(r"0x[0-9a-f]+", out)]


old, framed, top = (int(x) for x in s.expect("ids").split())
g.check_equal((depth(old), depth(framed)), (24, 24), "both windows start with the 24-bit visual")
before = g.client_geometry(old)

s.eval("w/color: 255.0.0.128 framed/color: 255.0.0.128 test-drawn w/state/1 test-drawn framed/state/1")
new = int(s.eval("test-xid w/state/1"))
g.check(new not in (0, old), "the borderless window has a new X window: %d, was %d" % (new, old))
g.check_equal(depth(new), 32, "its visual has alpha")
g.check_equal(xwininfo(old), "", "the old X window is gone")
g.check_equal(s.eval("same? handle w/state/1"), "true", "the face keeps its handle")
g.check_equal((int(s.eval("test-xid framed/state/1")), depth(framed)), (framed, 24),
              "a window with a border keeps its X window and visual")
g.check_equal(g.client_geometry(new), before, "place and size kept")
order = stacking()
g.check(new in order and top in order and order.index(new) < order.index(top),
        "still below the window that was above it: %s (new %x, above %x)" % (order, new, top))

# The faces inside work on the new window: a click reaches the base face's actor, and a new draw
# block is drawn on the X server's window.
g.click(new, 30, 30)
# (under the window manager a click waits for it: test-settle's marker passes through it)
g.check_equal(s.eval("test-settle w/state/1 hits"), "1", "a click reaches the face in the new window")
s.eval("b/draw: [pen off fill-pen 255.255.0 box 0x0 60x40] test-drawn w/state/1")
shot = g.screenshot(g.tmp_path("translucent.png"), new)
g.check_equal(g.pixel(shot, 40, 30), (255, 255, 0), "the face draws on the new window")

s.finish()
g.done()
