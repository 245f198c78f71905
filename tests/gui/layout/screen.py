"""A laid-out form on the screen: the window that view shows of a layout of solid-colour faces, grabbed
with import -window, has each face where the dialect's arithmetic puts it (boxes of one colour found
in the picture) and the client size the layout computed."""
import guitest as g

SCRIPT = """Zem []
w: view/no-wait layout [
	backdrop 255.255.255
	base 40x30 255.0.0 base 20x20 0.255.0 return
	below base 30x10 0.0.255 base 10x10 255.0.255
	panel 255.255.0 [base 10x10 0.255.255]
]
test-drawn w/state/1
print ["xid" test-xid w/state/1 w/size]
test-wait-line 600000
"""

# With origin and spacing 10x10: the first row at y 10 (red, then green one gap after it); return
# starts the next row at 10 + max(10, 10 + 30) = 50; below stacks blue, magenta one gap under it,
# then the panel, whose own pane puts cyan at its origin 10x10. The window is the faces' extent
# (80x120) plus the origin.
EXPECTED = [
    ("red", (255, 0, 0), (10, 10, 40, 30)),
    ("green", (0, 255, 0), (60, 10, 20, 20)),
    ("blue", (0, 0, 255), (10, 50, 30, 10)),
    ("magenta", (255, 0, 255), (10, 70, 10, 10)),
    ("yellow panel", (255, 255, 0), (10, 90, 30, 30)),
    ("cyan in the panel", (0, 255, 255), (20, 100, 10, 10)),
]

s = g.Script(SCRIPT)
rec = s.expect("xid").split()
xid = int(rec[0])
g.check_equal(rec[1], "90x130", "window size from the layout")
g.check_equal(g.client_geometry(xid)[2:], (90, 130), "client size on the screen")
pic = g.screenshot(g.tmp_path("form.png"), xid)
for name, rgb, box in EXPECTED:
    g.check_equal(g.box_of(pic, rgb), box, name)
s.send("go")
out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status (%s)" % err.strip())
g.done()
