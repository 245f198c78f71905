"""The scroll bars of a scrollable face: update-scroller gives the bar the range 1..max-size with
the page and the position of the face's scroller (read back from the bar's GtkAdjustment), max-size
1 is a one-step range, visible? hides the bar; clicks (xdotool) on the arrows step and in the
trough page, as `scroll` events with `up`, `down` and `page-down`. The arrows are drawn without
the SVG loader (which costs a process 11 MiB)."""
import guitest as g

s = g.Script("""Zem []
log: copy []
r: make face! [type: 'rich-text offset: 0x0 size: 200x150 flags: [scrollable] color: 255.255.255
	actors: make object! [on-scroll: func [face event][append log event/key]]]
w: make face! [type: 'window text: "scrolling" size: 200x150 offset: 0x0 pane: reduce [r]]
view/no-wait w
sc: make scroller! [parent: r vertical?: true]
report: func [name][test-settle w/state/1 print [name mold test-adjustment r true]]
sc/max-size: 10 sc/page-size: 3 report "range"
sc/position: 5 report "position"
sc/position: 1
print ["ready" test-xid w/state/1]
test-wait-line 600000
loop 2400 [if 3 <= length? log [break] test-pump 25]
print ["log" mold log]
test-dump-png w/state/1 %arrows.png
print ["svg-loader" to logic! find read %/proc/self/maps "svg"]
sc/max-size: 1 report "one-step"
sc/visible?: false test-settle w/state/1
test-dump-png w/state/1 %hidden.png
print "hidden"
""")
g.check_equal(s.expect("range"), "[1 11 3 1]", "range 1..10 with a page of 3 (lower upper page value)")
g.check_equal(s.expect("position"), "[1 11 3 5]", "position")
xid = int(s.expect("ready"))
# The vertical bar is 14 px wide at the right edge, 136 px long above the horizontal one.
for x, y in ((193, 129), (193, 100), (193, 5)):
    g.click(xid, x, y)
s.send("go")
g.check_equal(s.expect("log"), "[down page-down up]", "arrow, trough and arrow")
# Arrow tips 2 px from each stepper's middle, the bar 14 px wide: inside the triangle, the bar's
# own grey beside it.
for y, beside in ((8, 2), (128, 132)):
    inside, outside = g.pixel(g.tmp_path("arrows.png"), 193, y), g.pixel(g.tmp_path("arrows.png"), 193, beside)
    g.check(sum(inside) + 60 < sum(outside), "arrow at y %d: %s, beside it %s" % (y, inside, outside))
g.check_equal(s.expect("svg-loader"), "false", "the arrows are drawn without the SVG loader")
g.check_equal(s.expect("one-step"), "[1 2 1 1]", "max-size 1")
s.expect("hidden")
g.check_equal(g.pixel(g.tmp_path("hidden.png"), 193, 60), (255, 255, 255), "the hidden bar leaves the face")
out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status (%s)" % err.strip())
g.done()
