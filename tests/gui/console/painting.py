"""Painting the console: three printed lines on the screen (import -window), each where pango-view
puts the ink of the same line in the console's font (moved right by the left margin of 3), and the
caret at the input position, one line high, alternating between its colour and the background."""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "support"), os.path.join(HERE, os.pardir, "support")]  # also from pending/
import console_fixture as c  # noqa: E402
import guitest as g  # noqa: E402

c.require_console()

LINES = ["Zem console", "== 42", ">> print [1 + 2 \"x\"]"]
s = c.script("""
%s
t/refresh/force
test-drawn ctx/win/state/1
say "xid" test-xid ctx/win/state/1
say "metrics" reduce [t/line-h t/background]
test-wait-line 600000
input-line ">> " "ab" t/pos: 2
t/refresh/force
test-drawn ctx/win/state/1
;-- The blink stops for the pictures (the console's timer would restart it); the caret's own on-time
;-- makes its other phase.
blink: ctx/caret/rate
ctx/console/rate: none
ctx/caret/rate: none
ctx/caret/color: ctx/caret-clr
test-drawn ctx/win/state/1
say "caret" reduce [to pair! ctx/caret/offset to pair! ctx/caret/size ctx/caret/enabled? ctx/caret/color blink]
test-wait-line 600000
ctx/caret/actors/on-time ctx/caret make event! [type: time]
test-drawn ctx/win/state/1
say "blink" ctx/caret/color
test-wait-line 600000
""" % "\n".join("print %s" % '"%s"' % line.replace('"', '^"') for line in LINES))
xid = s.expect("xid")
line_h, background = s.expect("metrics").strip("[]").split()
line_h = int(line_h)
bg = "#%02X%02X%02X" % tuple(int(v) for v in background.split("."))
shot = g.screenshot(g.tmp_path("lines.png"), xid)


def ink(path):
    """The bounding box of what is not background: (width, height, x, y)."""
    out = subprocess.run(["convert", path, "-fuzz", "10%", "-format", "%@", "info:"], capture_output=True,
                         text=True, check=True, timeout=20).stdout.strip()
    return tuple(int(v) for v in re.match(r"(\d+)x(\d+)([+-]\d+)([+-]\d+)$", out).groups())


# Lines are cropped from x = 2: the caret face waits at 0x0, disabled, until input starts.
for i, line in enumerate(LINES):
    ours = ink(g.crop(shot, 2, i * line_h, 320, line_h, g.tmp_path("line%d.png" % i)))
    ref = g.tmp_path("pango%d.png" % i)
    subprocess.run(["pango-view", "--font=DejaVu Sans Mono 11", "--dpi=96", "--hinting=none",
                    "--hint-metrics=off", "--antialias=gray", "--margin=0", "--background=" + bg,
                    "--foreground=#000000", "-q", "--text=" + line, "-o", ref], check=True, timeout=20)
    theirs = ink(ref)
    g.check(ours[:3] == (theirs[0], theirs[1], theirs[2] + 3 - 2) and abs(ours[3] - theirs[3]) <= 1,
            "line %d %r: ink %s, pango-view's %s moved right by the margin of 3" % (i + 1, line, ours, theirs))

s.send("caret")
offset, size, enabled, colour, rate = s.expect("caret").strip("[]").split()
x, y = map(int, offset.split("x"))
g.check_equal(size, "1x%d" % line_h, "the caret is one pixel wide and one line high")
g.check_equal((enabled, colour), ("true", "0.0.0.1"), "the caret shows in its colour")
g.check(rate != "none", "the caret blinks on its own timer")
g.check_equal(y, 3 * line_h, "the caret is on the input line")
shot = g.screenshot(g.tmp_path("caret.png"), xid)
g.check(max(g.pixel(shot, x, y + line_h // 2)) < 64, "the caret is drawn at %d,%d" % (x, y))

s.send("blink")
g.check_equal(s.expect("blink"), "255.255.255.254", "the other phase of the blink")
shot = g.screenshot(g.tmp_path("caret2.png"), xid)
g.check(min(g.pixel(shot, x, y + line_h // 2)) > 200, "the caret's other phase shows the background")
s.send("end")
s.finish()
g.done()
