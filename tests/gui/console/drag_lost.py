"""A selection drag whose button release never reaches the console: the left button is pressed in
the text and the pointer taken below the window (the selection then scrolls at each timer tick);
the window is unmapped while the button is down, which ends the pointer grab, and the release goes
to the root window. Once the button is up the drag ends: the selection it made stays, and the
console's timer stops repainting. With no timer running, the pointer's next move over the window
ends it."""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "support"), os.path.join(HERE, os.pardir, "support")]  # also from pending/
import console_fixture as c  # noqa: E402
import guitest as g  # noqa: E402

c.require_console()

s = c.script("""
repeat i 200 [print i]
t/refresh/force
ticks: paints: 0
a: ctx/console/actors
tick: :a/on-time
a/on-time: func [face event][ticks: ticks + 1 tick face event]
draw: :a/on-drawing
a/on-drawing: func [face event][paints: paints + 1 draw face event]
test-drawn ctx/win/state/1
test-settle ctx/win/state/1
report: does [say "at" reduce [t/mouse-up? t/scrolling length? t/selects ticks paints]]
say "xid" test-xid ctx/win/state/1
report
while [line: test-wait-line 600000][do line test-settle ctx/win/state/1 report]
""")
xid = s.expect("xid")
s.expect("at")


def state(code="0"):
    s.send(code)
    up, scrolling, selects, ticks, paints = s.expect("at").strip("[]").split()
    return up == "true", int(scrolling), int(selects), int(ticks), int(paints)


def poll(condition, what, bound=60.0):
    """The first state that meets the condition, polling; fails the test after the bound."""
    end = time.monotonic() + bound * c.SLOW
    while True:
        st = state()
        if condition(st):
            return st
        if time.monotonic() > end:
            g.check(False, "%s (state %r)" % (what, st))
            g.done()
        time.sleep(0.05)



def lose_release():
    """A drag from the text to below the window whose release goes to the root window."""
    g.xdotool("mousemove", "--sync", "--window", xid, 300, 200)
    g.xdotool("mousedown", 1)
    g.xdotool("mousemove", "--sync", "--window", xid, 300, 460)
    poll(lambda st: not st[0] and st[1] == -1, "a drag below the window scrolls the selection")
    g.xdotool("windowunmap", "--sync", xid)
    g.xdotool("mouseup", 1)
    g.xdotool("windowmap", "--sync", xid)


lose_release()
up, scrolling, selects, _, _ = poll(lambda st: st[0], "the drag ends once the button is up")
g.check_equal(scrolling, 0, "the selection no longer scrolls")
g.check_equal(selects, 4, "the selection the drag made stays")

_, _, _, ticks, paints = state()
after = poll(lambda st: st[3] >= ticks + 3, "the console's timer goes on ticking")
g.check_equal(after[4], paints, "three ticks later the console has painted nothing")

state("ctx/console/rate: none")
lose_release()
g.xdotool("mousemove", "--sync", "--window", xid, 300, 200)
poll(lambda st: st[0], "a move over the window ends the drag")

s.finish()
g.done()
