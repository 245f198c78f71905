"""The terminal paints lines without styles through one routine call (gui-console-ctx/paint-lines);
without the routine its own loop does every line. Both roads must give the same results: visual line
counts and heights (stale ones after a narrowing too), the view, the scroller and the caret after a
dry and a drawn paint, over a full buffer whose series have advanced, wrapped lines, hidden input and
a partly scrolled-out top line; and the same picture on the screen."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "support"), os.path.join(HERE, os.pardir, "support")]  # also from pending/
import console_fixture as c  # noqa: E402
import guitest as g  # noqa: E402

c.require_console()

SETUP = r"""
ctx/console/rate: none
ctx/caret/rate: none
t/resize 300x300 t/adjust-console-size 300x300 ctx/console/size: 300x300
t/max-lines: 40
repeat i 95 [print append/dup make string! i // 130 #"w" i // 130]
print "a^/bb^/ccc"
input-line ">> " "" t/set-flag true append t/line "secret"
t/calc-top
"""

STATE = r"""
state: does [reduce [copy t/nlines copy t/heights t/line-cnt t/top t/scroll-y t/screen-cnt
	t/screen-cnt-saved t/line-y ctx/scroller/position ctx/scroller/max-size to pair! ctx/caret/offset]]
t/resize 250x300 t/adjust-console-size 250x300 ctx/console/size: 250x300
t/paint/dry
say "dry" state
t/scroll-lines 5
t/scroll-y: negate t/line-h
t/paint/dry
say "scrolled" state
t/refresh/force
test-drawn ctx/win/state/1
say "drawn" state
"""

ZEM_ROAD = "ctx/paint-lines: none\n"

routine, _ = c.run(SETUP + STATE)
loop, _ = c.run(ZEM_ROAD + SETUP + STATE)
for label in ("dry", "scrolled", "drawn"):
    g.check(routine.get(label) is not None, "the terminal reports its state: " + label)
    g.check_equal(routine.get(label), loop.get(label), "the routine and the loop, " + label)

# One picture with each road, the second painted over the first from the same state.
s = c.script(SETUP + r"""
t/paint/dry
t/reset-top
t/refresh/force
test-drawn ctx/win/state/1
say "xid" test-xid ctx/win/state/1
test-wait-line 600000
ctx/paint-lines: none
t/refresh/force
test-drawn ctx/win/state/1
say "again" true
test-wait-line 600000
""")
xid = s.expect("xid")
first = g.screenshot(g.tmp_path("routine.png"), xid)
s.send("again")
s.expect("again")
second = g.screenshot(g.tmp_path("loop.png"), xid)
s.send("end")
s.finish()
diff = subprocess.run(["compare", "-metric", "AE", first, second, "null:"], capture_output=True, text=True,
                      timeout=20)
g.check_equal(diff.stderr.strip(), "0", "the same pixels from both roads")
dark = subprocess.run(["convert", first, "-threshold", "50%", "-negate", "-format", "%[fx:mean]", "info:"],
                      capture_output=True, text=True, timeout=20).stdout.strip()
g.check(float(dark or 0) > 0.01, "the picture shows text (%s of it dark)" % dark)
g.done()
