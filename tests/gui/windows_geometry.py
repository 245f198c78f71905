"""Windows and their children where the X server shows them: a window's client area at the offset
and size asked, children at exactly their rectangles (also below the theme's minimum), a window of
size -1x-1 made 200x200, the z-order of overlapping panels after a raise, the geometry at 144 DPI
through the DPI seam, and the server's picture of a window equal to its in-process dump."""
import subprocess

import guitest as g


def xdotool_geometry(xid):
    out = g.xdotool("getwindowgeometry", "--shell", str(xid))
    v = dict(l.split("=", 1) for l in out.split())
    return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])


def screen_when(x, y, rgb, name):
    """A picture of the screen once the pixel at x, y has the colour (the window is drawn), or the
    last one taken when it never does."""
    shot = g.tmp_path(name)
    g.wait_for(lambda: g.pixel(g.screenshot(shot), x, y) == rgb, interval=0.1)
    return shot


def shown(setup, then=""):
    """Runs a script that makes the window face `w` (and whatever `setup` does before), shows it
    and waits for the test, then runs `then`; answers the script and the window's X id."""
    script = g.Script("Zem []\n" + setup + """
view/no-wait w
test-drawn w/state/1
print ["ready" test-xid w/state/1]
test-wait-line 600000
""" + then)
    return script, int(script.expect("ready"))


RED, GREEN, BLUE, YELLOW = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)

# Children at their rectangles: an 80x15 panel (below any theme minimum), a base face, a panel
# holding a child of its own, and a child partly outside its parent, clipped.
s, xid = shown("""
w: make face! [type: 'window text: "geometry" size: 300x200 offset: 100x50 color: 0.0.255
	pane: reduce [
		make face! [type: 'panel offset: 10x20 size: 80x15 color: 255.0.0]
		make face! [type: 'base offset: 40x60 size: 50x40 color: 0.255.0]
		make face! [type: 'panel offset: 150x100 size: 100x60 color: 255.255.0 pane: reduce [
			make face! [type: 'panel offset: 90x50 size: 30x30 color: 255.0.0]
		]]
	]
]""")
cx, cy, cw, ch = g.client_geometry(xid)
g.check_equal((cx, cy, cw, ch), (100, 50, 300, 200), "client area by xwininfo")
g.check_equal(xdotool_geometry(xid), (100, 50, 300, 200), "client area by xdotool")
shot = g.crop(screen_when(cx + 1, cy + 1, BLUE, "root.png"), cx, cy, cw, ch, g.tmp_path("client.png"))
g.check_equal(g.box_of(shot, GREEN), (40, 60, 50, 40), "base face")
g.check_equal(g.pixel(shot, 10, 20), RED, "small panel, top-left")
g.check_equal(g.pixel(shot, 89, 34), RED, "small panel, bottom-right")
g.check_equal(g.pixel(shot, 90, 34), BLUE, "right of the small panel")
g.check_equal(g.pixel(shot, 89, 35), BLUE, "below the small panel")
g.check_equal(g.box_of(shot, YELLOW), (150, 100, 100, 60), "outer panel (its child covers a corner)")
g.check_equal(g.pixel(shot, 240, 150), RED, "child of the panel, at 90x50 in it")
g.check_equal(g.pixel(shot, 249, 159), RED, "the child clipped at its parent's corner")
g.check_equal(g.pixel(shot, 251, 161), BLUE, "nothing of the child outside its parent")
s.send("go")
s.finish()

# A size of -1x-1 makes a 200x200 window.
s, xid = shown("""w: make face! [type: 'window text: "default size" size: -1x-1 offset: 30x30]""")
g.check_equal(g.client_geometry(xid)[2:], (200, 200), "size -1x-1")
s.send("go")
s.finish()

# Overlapping panels: the later one is on top, until the first is raised.
s, xid = shown("""
a: make face! [type: 'panel offset: 20x20 size: 60x60 color: 255.0.0]
b: make face! [type: 'panel offset: 50x50 size: 60x60 color: 0.255.0]
w: make face! [type: 'window text: "z-order" size: 150x150 offset: 0x0 pane: reduce [a b]]""", """
test-raise a
test-settle w/state/1
print "raised"
test-wait-line 600000
""")
x, y, _, _ = g.client_geometry(xid)
g.check_equal(g.pixel(screen_when(x + 65, y + 65, GREEN, "z1.png"), x + 65, y + 65), GREEN, "the later panel on top")
s.send("go")
s.expect("raised")
g.check_equal(g.pixel(screen_when(x + 65, y + 65, RED, "z2.png"), x + 65, y + 65), RED, "the raised panel on top")
s.send("go")
s.finish()

# 144 DPI through the seam: logical units become 1.5 device pixels; -10 logical is -15 pixels, not
# -14, so a child above and left of its parent's corner shows 15 pixels of its 30.
s, xid = shown("""
test-dpi 144
w: make face! [type: 'window text: "dpi" size: 100x80 offset: 10x10 color: 0.0.255 pane: reduce [
	make face! [type: 'panel offset: -10x-10 size: 20x20 color: 255.0.0]
	make face! [type: 'panel offset: 30x30 size: 10x10 color: 0.255.0]
]]""")
cx, cy, cw, ch = g.client_geometry(xid)
g.check_equal((cx, cy, cw, ch), (15, 15, 150, 120), "window at 144 DPI")
shot = g.crop(screen_when(cx + 100, cy + 100, BLUE, "dpi.png"), cx, cy, cw, ch, g.tmp_path("dpi_client.png"))
g.check_equal(g.box_of(shot, RED), (0, 0, 15, 15), "child at -10x-10, 20x20")
g.check_equal(g.box_of(shot, GREEN), (45, 45, 15, 15), "child at 30x30, 10x10")
s.send("go")
s.finish()

# The server's picture of a shown window is its in-process dump, pixel for pixel.
dump = g.tmp_path("dump.png")
s, xid = shown("""
w: make face! [type: 'window text: "parity" size: 160x120 offset: 40x40 color: 30.120.200 pane: reduce [
	make face! [type: 'panel offset: 10x10 size: 50x30 color: 200.40.40]
	make face! [type: 'base offset: 70x50 size: 60x40 color: 40.200.40]
]]""", """print ["dumped" test-dump-png w/state/1 %s]
""" % ('"' + dump + '"'))
x, y, w, h = g.client_geometry(xid)
shot = g.crop(screen_when(x + 1, y + 1, (30, 120, 200), "parity.png"), x, y, w, h, g.tmp_path("parity_client.png"))
s.send("go")
g.check_equal(s.expect("dumped"), "true", "dumped")
s.finish()
g.check_equal(g.size_of(dump), (w, h), "dump size")
g.check_equal(g.compare_ae(shot, dump), 0, "pixels differing between screen and dump")

g.done()
