"""wait sleeps, then handles the window messages pending by then: a window shown before it is
painted by its end, and a face timer due meanwhile has ticked. Nothing is handled during the sleep:
the picture is taken while a second, long wait sleeps."""
import os

import guitest as g

SHOT = g.tmp_path("wait.png")

s = g.Script("""Zem []
ticks: 0
w: layout [size 160x100 backdrop 255.0.0 base 10x10 rate 50 on-time [ticks: ticks + 1]]
view/no-wait w
print ["shown" test-xid w/state/1 ticks]
wait 0.5
print ["waited" ticks]
wait 60
""")
xid = int(s.expect("shown", timeout=300).split()[0])
ticks = int(s.expect("waited", timeout=300))
g.check(ticks >= 1, "a face timer due during the wait ticked after it (%d ticks)" % ticks)
g.screenshot(SHOT, xid)
g.check_equal(g.pixel(SHOT, 120, 70), (255, 0, 0), "the window is painted once the wait has ended")
s.kill()
g.done()
