"""Real input through system/view/awake, and halt inside an actor: xdotool clicks and keys reach
the face's actors and bubble to the window; a halt in an actor ends only the innermost event loop
(a nested do-events), and the outer loop goes on handling input."""
import guitest as g

s = g.Script("""Zem []
clicks: 0
say: func [x][print x]
b: make face! [
	type: 'base offset: 10x10 size: 180x130 color: 0.120.0
	actors: make object! [
		on-down: func [face event][
			clicks: clicks + 1
			say ["down" clicks event/offset]
			switch clicks [
				1 [say "nested-start" do-events say "nested-ended"]
				2 [halt say "not reached"]
				3 [unview/all]
			]
			none
		]
	]
]
w: make face! [
	type: 'window text: "loops" size: 200x150 offset: 100x100 pane: reduce [b]
	actors: make object! [
		on-down: func [face event][say ["window-down" clicks]]
		on-key: func [face event][say ["key" mold event/key]]
	]
]
view w
say "outer-ended"
""")
xid = g.search("loops", timeout=60)
g.check_equal(len(xid), 1, "the window is mapped")
xid = xid[0]
g.click(xid, 50, 40)
g.check_equal(s.read_line(), "down 1 (40, 30)", "the click reaches the face's actor at its own offset")
g.check_equal(s.read_line(), "nested-start", "the actor starts a nested loop")
g.click(xid, 60, 50)
g.check_equal(s.read_line(), "down 2 (50, 40)", "the nested loop handles the next click")
# halt ends the halted actor and its loop: the event bubbles on, the nested loop ends and the
# actor that started it finishes, its own click bubbling last
g.check_equal([s.read_line() for _ in range(3)], ["window-down 2", "nested-ended", "window-down 2"],
              "halt ends the nested loop only")
g.key(xid, "a")
g.check_equal(s.read_line(), 'key #"a"', "a key reaches the window through the outer loop")
g.click(xid, 70, 60)
g.check_equal(s.read_line(), "down 3 (60, 50)", "the outer loop still runs")
g.check_equal(s.expect("outer-"), "ended", "unview/all ends the outer loop")
out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "status (%s)" % err.strip())
g.done()
