"""A rich-text face made by rtd-layout, with a bold red word, on the screen (import -window) against
pango-view's rendering of the same text as markup in the same font."""
import os
import subprocess

import guitest as g

FONT = "DejaVu Sans 12"
MARKUP = 'Hello <b><span foreground="#FF0000">big</span></b> world'
# Under the sanitizers with collector stress a script runs many times slower.
SLOW = 10 if os.environ.get("ZEM_GC_STRESS", "0") != "0" else 1

s = g.Script("""Zem []
rt: rtd-layout ["Hello " b/red ["big"] " world"]
rt/font: make font! [name: "DejaVu Sans" size: 12 color: 0.0.0]
rt/size: 300x40
rt/color: 255.255.255
w: make face! [type: 'window text: "rtd" offset: 20x20 size: 300x40 pane: reduce [rt]]
view/no-wait w
test-drawn w/state/1
print ["data" mold/flat rt/data]
print ["xid" test-xid w/state/1]
test-wait-line 600000
""")
g.check_equal(s.expect("data", 20 * SLOW), "[7x3 255.0.0 bold]", "the style block of the face")
xid = s.expect("xid", 20 * SLOW)
shot = g.screenshot(g.tmp_path("face.png"), xid)
s.send("end")
s.finish(20 * SLOW)

ref = g.tmp_path("pango.png")
subprocess.run(["pango-view", "--font=" + FONT, "--dpi=96", "--hinting=none", "--hint-metrics=off",
                "--antialias=gray", "--margin=0", "--background=#FFFFFF", "--foreground=#000000", "-q",
                "--markup", "--text=" + MARKUP, "-o", ref], check=True, timeout=20)
w, h = g.size_of(ref)
ours = g.crop(shot, 0, 0, w, h, g.tmp_path("face_text.png"))
g.check_equal(g.compare_ae(ours, ref, fuzz=10), 0, "pixels that differ by more than 10%% from pango-view's %dx%d" % (w, h))
red = g.box_of(ours, (255, 0, 0))
g.check(red is not None, "the word is drawn in red")
g.done()
