"""A disabled caret is not drawn: before input starts the caret face waits at 0x0, disabled, and the
console shows its background there. (Waits for the back end to show and hide a caret face with its
enabled? facet.)"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "support"), os.path.join(HERE, os.pardir, "support")]  # also from pending/
import console_fixture as c  # noqa: E402
import guitest as g  # noqa: E402

c.require_console()

s = c.script("""
ctx/caret/rate: none
t/refresh/force
test-drawn ctx/win/state/1
say "state" reduce [test-xid ctx/win/state/1 ctx/caret/enabled? to pair! ctx/caret/offset]
test-wait-line 600000
""")
xid, enabled, offset = s.expect("state").strip("[]").split()
g.check_equal((enabled, offset), ("false", "0x0"), "the caret waits disabled at 0x0")
shot = g.screenshot(g.tmp_path("start.png"), xid)
g.check(min(g.pixel(shot, 0, 5)) > 200, "no caret drawn at 0x0: %r" % (g.pixel(shot, 0, 5),))
s.send("end")
s.finish()
g.done()
