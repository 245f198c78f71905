"""A colour glyph at 8,000 and 100,000 points, beside a button and beside plain glyphs of no font
(CJK) and with combining marks at the same size: on every road (the face's font changed and shown,
the window captured, a new window made, a draw block) the button is drawn, the colour glyph shows
inside its own face only, and the program stays within 100 MB of what the same window takes at 100
points. The fonts are DejaVu and the colour emoji font, with the system's rules that scale a bitmap
font to the size asked, as a user's fontconfig has them."""
import os

import guitest as g

CONF = g.tmp_path("fonts.conf")
with open(CONF, "w") as f:
    f.write("""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>/usr/share/fonts/truetype/noto</dir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <include ignore_missing="no">/etc/fonts/conf.d/10-scale-bitmap-fonts.conf</include>
  <include ignore_missing="no">/etc/fonts/conf.d/60-generic.conf</include>
  <alias binding="same"><family>Sans</family><prefer><family>DejaVu Sans</family></prefer></alias>
</fontconfig>
""")
os.environ["FONTCONFIG_FILE"] = CONF
MB = 1024  # kB

s = g.Script("""Zem []
hwm: does [s: find read %/proc/self/status "VmHWM:" to integer! trim copy/part skip s 6 find s "kB"]
emoji: make font! [name: "Noto Color Emoji" size: 100]
plain: make font! [size: 100]
w: view/no-wait layout [
    t: text 200x100 "^(1F600)" font emoji  b: button 80x30 "OK"  c: text 100x100 "^(4E2D)e^(0301)^(0303)" font plain
]
w/text: "huge glyph"
test-drawn w/state/1
test-settle w/state/1
rect: func [f][reduce [f/offset/x f/offset/y f/size/x f/size/y]]
save %capture.png to image! w
draw 200x100 [font emoji text 0x0 "^(1F600)"]
print ["ready" test-xid w/state/1 hwm]
""" + g.EVAL_LOOP)
xid, base = (int(v) for v in s.expect("ready").split())


def rect(face):
    return tuple(int(float(v)) for v in s.eval("rect %s" % face).strip("[]").split())


def dark(data):
    return sum(1 for i in range(0, len(data), 3) if max(data[i:i + 3]) < 100)


def yellow(r, gr, b):
    return r > 200 and gr > 140 and b < 90


def outside(rect_, w, h):
    """The pixels of the whole picture but the rect, as (x, y, w, h) boxes."""
    x, y, rw, rh = rect_
    return [(0, 0, w, y), (0, y + rh, w, h - y - rh), (0, y, x, rh), (x + rw, y, w - x - rw, rh)]


width, height = (int(v) for v in s.eval("reduce [w/size/x w/size/y]").strip("[]").split())
t_rect, b_rect = rect("t"), rect("b")
g.check(g.ink_box(g.tmp_path("capture.png"), t_rect, yellow) is not None, "100 pt: the glyph is drawn in colour")


def check_window(what, xid_, button):
    data = g.region(xid_, button)
    g.check(dark(data) > 20, "%s: the button is drawn on the screen" % what)


for points in (8000, 100000):
    # A font change shown.
    s.eval("emoji/size: plain/size: %d test-settle w/state/1" % points)
    check_window("%d pt shown" % points, xid, b_rect)
    # The window captured: the button in it, and the glyph cut at its face.
    capture = g.tmp_path("capture-%d.png" % points)
    s.eval("save %%capture-%d.png to image! w" % points)
    g.check(g.ink_box(capture, b_rect, lambda r, gr, b: max(r, gr, b) < 100) is not None,
            "%d pt captured: the button is drawn" % points)
    spilled = [box for box in outside(t_rect, width, height) if g.ink_box(capture, box, yellow)]
    g.check(spilled == [], "%d pt captured: the glyph stays in its face" % points)
    # A new window of its own.
    out = s.eval('v: view/no-wait compose [text 200x100 "^(1F600)" font-name "Noto Color Emoji" '
                 'font-size %d n: button 80x30 "OK"] v/text: "new glyph" test-drawn v/state/1 '
                 'test-settle v/state/1 print ["new" test-xid v/state/1 rect n]' % points)
    new = out.splitlines()[0].split(None, 2)
    check_window("%d pt in a new window" % points, int(new[1]),
                 tuple(int(float(v)) for v in new[2].strip("[]").split()))
    s.eval("unview/only v")
    # A draw block.
    g.check_equal(s.eval('image? draw 200x100 [font emoji text 0x0 "^(1F600)"]').splitlines()[-1],
                  "true", "%d pt drawn into an image" % points)
    grown = int(s.eval("hwm").splitlines()[-1]) - base
    g.check(grown < 100 * MB, "%d pt: the peak memory grew %d kB over the window at 100 pt" % (points, grown))

out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status")
complaints = [l for l in err.splitlines() if "Gtk-" in l or "Pango-" in l or "WARNING" in l or "CRITICAL" in l]
g.check_equal(complaints, [], "GTK and Pango complaints")
g.done()
