"""The console's measures against pango-view: the character width of "XXXXXXXXXX" and the line
height of DejaVu Sans Mono 11 at 96 DPI, the columns and rows of the window computed in python3,
hidden input drawn as asterisks (pixel for pixel the same as printed asterisks), and a line twice
the text box's width that takes one visual line once the window is widened."""
import json
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "support"), os.path.join(HERE, os.pardir, "support")]  # also from pending/
import console_fixture as c  # noqa: E402
import guitest as g  # noqa: E402

c.require_console()


def pango_extents(text):
    """Logical width and height in pixels as Pango lays the text out for the back end: 96 DPI, no
    hinting, unhinted metrics, glyph positions rounded."""
    out = g.tmp_path("layout.json")
    subprocess.run(["pango-view", "--font=DejaVu Sans Mono 11", "--dpi=96", "--hinting=none",
                    "--hint-metrics=off", "--margin=0", "-q", "--text=" + text, "--serialize-to=" + out,
                    "-o", g.tmp_path("layout.png")], check=True, timeout=20)
    with open(out, encoding="utf-8") as f:
        o = json.load(f)["output"]
    return o["width"] / 1024, o["height"] / 1024


width, height = pango_extents("XXXXXXXXXX")
char_width = (math.floor(width) + 1) * 0.1
said, _ = c.run("""
say "char-width" t/char-width
say "line-h" t/line-h
say "size" system/console/size
say "caret" ctx/caret/size
""")
g.check(abs(float(said.get("char-width", "0")) - char_width) < 1e-9,
        "char-width %s, from pango-view %.4f" % (said.get("char-width"), char_width))
# Pango rounds the lines of its own pictures to whole pixels; the console truncates the height of
# its layout's first line.
got_h = int(said.get("line-h", "0"))
g.check(abs(got_h - height) <= 1, "line height %d, pango-view's line %.2f" % (got_h, height))
line_h = got_h
cols = math.trunc((640 - 20 - 3) / char_width)
rows = math.trunc(400 / line_h)
g.check_equal(said.get("size"), "%dx%d" % (cols, rows), "columns and rows of a 640x400 console")
g.check_equal(said.get("caret"), "1x%d" % line_h, "the caret is one line high")

# Hidden input and printed asterisks give the same pixels (no caret: the input is not awaited).
shots = {}
for name, body in (("hidden", 'input-line ">> " "" t/set-flag true append t/line "abcde" t/ask?: false'),
                   ("printed", 'print ">> *****"')):
    s = c.script("""
%s
t/refresh/force
test-drawn ctx/win/state/1
say "xid" test-xid ctx/win/state/1
test-wait-line 600000
""" % body)
    xid = s.expect("xid")
    # From x = 2: the disabled caret waits (and blinks) at 0x0 until input starts.
    shots[name] = g.crop(g.screenshot(g.tmp_path(name + ".png"), xid), 2, 0, 300, line_h + 4,
                         g.tmp_path(name + "-line.png"))
    s.send("done")
    s.finish()
g.check_equal(g.compare_ae(shots["hidden"], shots["printed"]), 0, "hidden input drawn as asterisks")

# A line twice as wide as the text box: two visual lines, one after the window is widened.
s = c.script("""
n: 2 * system/console/size/x - 2
print append/dup make string! n #"w" n
t/refresh/force
test-drawn ctx/win/state/1
say "before" reduce [last t/nlines t/line-cnt]
say "xid" test-xid ctx/win/state/1
test-wait-line 600000
; the console takes the new width once the window's size has settled
loop 2400 [test-pump 25 if 1290 < ctx/console/size/x [break]]
t/paint
say "after" reduce [last t/nlines t/line-cnt 1290 < ctx/console/size/x]
""")
g.check_equal(s.expect("before"), "[2 2]", "a line twice the box width")
xid = s.expect("xid")
g.xdotool("windowsize", "--sync", xid, 1300, 400)
s.send("go")
g.check_equal(s.expect("after"), "[1 1 true]", "the same line after widening")
s.finish()
g.done()
