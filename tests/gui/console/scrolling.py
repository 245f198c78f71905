"""Scrolling and zoom with real input (xdotool): a wheel notch scrolls three lines, Ctrl with the
wheel changes the font size by one and never below 6, and the scroll bar's trough pages and its
thumb drags the view."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "support"), os.path.join(HERE, os.pardir, "support")]  # also from pending/
import console_fixture as c  # noqa: E402
import guitest as g  # noqa: E402

c.require_console()

s = c.script("""
repeat i 200 [print i]
t/refresh/force
test-drawn ctx/win/state/1
test-settle ctx/win/state/1
report: does [say "at" reduce [ctx/scroller/position t/top t/box/font/size]]
say "xid" test-xid ctx/win/state/1
say "page" t/page-cnt
say "thumb" test-slider ctx/console
report
while [test-wait-line 600000][test-settle ctx/win/state/1 report]
""")
xid = s.expect("xid")
page = int(s.expect("page"))
thumb = sum(map(int, s.expect("thumb").strip("[]").split())) // 2
position, top, size = map(int, s.expect("at").strip("[]").split())


def after(*actions):
    for a in actions:
        a()
    s.send("go")
    return tuple(map(int, s.expect("at").strip("[]").split()))


moves = [0]


def over_console():
    # A synchronous move to where the pointer already is waits for a motion that never comes.
    moves[0] += 1
    g.xdotool("mousemove", "--sync", "--window", xid, 300 + moves[0] % 2, 200)


def wheel(button, ctrl=False):
    def act():
        over_console()
        if ctrl:
            g.xdotool("keydown", "ctrl")
        g.xdotool("click", button)
        if ctrl:
            g.xdotool("keyup", "ctrl")
    return act


p, t, _ = after(wheel(4))
g.check_equal(position - p, 3, "one notch up scrolls three lines")
g.check_equal(top, t + 3, "the top line moves with it")
p2, _, _ = after(wheel(5))
g.check_equal(p2, position, "one notch down scrolls back")

# The scroll bar at the console's right edge: with the view at the end the thumb is at the bottom;
# dragging it to the top shows the first line, then a click in the trough below it pages down.
_, t1, _ = after(lambda: (g.xdotool("mousemove", "--sync", "--window", xid, 640 - 4, thumb),
                          g.xdotool("mousedown", 1),
                          g.xdotool("mousemove", "--sync", "--window", xid, 640 - 4, 0),
                          g.xdotool("mouseup", 1)))
g.check_equal(t1, 1, "dragging the thumb to the top shows the first line")
p1, _, _ = after()
p2, _, _ = after(lambda: g.click(xid, 640 - 4, 370))
g.check_equal(p2 - p1, page, "a click in the trough below the thumb pages down")
_, _, z = after(wheel(4, ctrl=True))
g.check_equal(z, size + 1, "Ctrl with the wheel up makes the font larger")
for _ in range(size + 2):
    _, _, z = after(wheel(5, ctrl=True))
g.check_equal(z, 6, "Ctrl with the wheel down stops at 6 points")

s.kill()
g.done()
