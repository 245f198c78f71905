"""The terminal sets its text box's text without the face's change handler and marks the layout
stale itself; with the box's own change handler instead (the plain road) every observable result
must be the same: buffer lines, visual line counts and heights, the scroller, the view, redraws."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "support"), os.path.join(HERE, os.pardir, "support")]  # also from pending/
import console_fixture as c  # noqa: E402
import guitest as g  # noqa: E402

c.require_console()

# Output is painted at a safe point once it has waited 50 ms, which under load may fall anywhere in
# the work: the work runs as a method of the terminal, as the console's own changes do, which the
# painter leaves alone, so that the redraws counted are the two roads' own.
WORK = r"""
own: :t/clean
t/clean: func [][
redraws: 0
redraw: :system/view/platform/redraw
system/view/platform/redraw: func [face [object!]][redraws: redraws + 1 redraw face]
t/max-lines: 50
repeat i 120 [print append/dup make string! i // 150 #"w" i // 150]
print "a^/bb^/ccc" prin "open " prin "line" print ""
t/resize 300x400 t/adjust-console-size 300x400
t/paint/dry
input-line ">> " "typed" t/calc-top
t/scroll-lines 7 t/paint/dry
say "state" reduce [t/lines t/nlines t/heights t/line-cnt t/top t/scroll-y t/screen-cnt t/line-y
	ctx/scroller/position ctx/scroller/max-size ctx/scroller/page-size redraws]
]
t/clean
t/clean: :own
"""

quiet, _ = c.run(WORK)
plain, _ = c.run("t/lay-out: func [str [string!]][t/box/text: str]\n" + WORK)
g.check(quiet.get("state") is not None, "the terminal reports its state")
g.check_equal(quiet.get("state"), plain.get("state"), "the quiet road and the change handler's road")
g.done()
