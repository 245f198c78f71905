"""Events of window faces as awake sees them (a test awake records them): a resize or move the back
end asks for gives its events at once with the client geometry; a resize from outside (xdotool)
is an interactive one, `resizing` per step and one `resize` once it settles; a close answered by
`stop` keeps the window and ends the blocking loop that waits on it; a scroll bar's requests
become `scroll` events with their words."""
import subprocess

import guitest as g

# Every event reaches this awake: its type, offset, the face's offset and size, and the key of a
# scroll. A close is answered as the test says.
AWAKE = """
log: copy []
answer-close: none
system/view/awake: func [event /with face][
	append/only log reduce [event/type event/offset event/face/offset event/face/size]
	if event/type = 'close [return answer-close]
	if event/type = 'scroll [append last log reduce [event/key event/orientation]]
	none
]
print-log: does [foreach e log [print ["event" mold e]] print "end" clear log]
count-of: func [type /local n][n: 0 foreach e log [if e/1 = type [n: n + 1]] n]
; pumps GTK's loop until `n` events of the type came (at most a minute), then until what the
; server and GTK owe the window came too: an event that should not come is logged by then
wait-for-n: func [type n][
	loop 2400 [test-pump 25 if n <= count-of type [break]]
	test-settle w/state/1
]
wait-for: func [type][wait-for-n type 1]
"""


def events(script):
    out = []
    while True:
        line = script.read_line()
        if line == "end":
            return out
        g.check(line.startswith("event "), "an event line: %r" % line)
        out.append(line[len("event "):])


def geometry(xid):
    out = subprocess.run(["xwininfo", "-id", str(xid)], capture_output=True, text=True).stdout
    geo = {k.strip(): v.strip() for k, v in (l.split(":", 1) for l in out.splitlines() if ":" in l)}
    return int(geo["Width"]), int(geo["Height"])


s = g.Script("Zem []" + AWAKE + """
w: make face! [type: 'window text: "events" size: 200x150 offset: 50x50 flags: 'resize]
w/state: reduce [system/view/platform/make-view w system/view/platform/make-null-handle 0 none false]
system/view/platform/show-window w/state/1
test-drawn w/state/1
test-settle w/state/1
clear log
print ["ready" test-xid w/state/1]
; asked by the back end: one resize with the client size, then the second one
test-resize-window w 260 180
wait-for 'resize
print-log
test-move-window w 120 90
wait-for 'move
print-log
test-wait-line 600000
wait-for 'resize
print-log
""")
xid = int(s.expect("ready"))
g.check_equal(events(s), ["[resize 260x180 (50, 50) 260x180]"] * 2, "a resize the back end asked for")
g.check_equal(events(s), ["[move (120, 90) (120, 90) 260x180]"], "a move the back end asked for")
g.check_equal(geometry(xid), (260, 180), "the window's size")
# From outside: every step a `resizing`, then one `resize` once 150 ms pass without a step.
# One xdotool run makes the three steps at once, well inside the 150 ms.
steps = []
for w, h in ((240, 170), (230, 160), (220, 150)):
    steps += ["windowsize", str(xid), str(w), str(h)]
g.xdotool(*steps)
s.send("go")
seen = events(s)
g.check(len(seen) >= 2, "steps and their end: %s" % seen)
g.check(all(e.startswith("[resizing ") for e in seen[:-1]), "steps are resizing: %s" % seen)
g.check_equal(seen[-1:], ["[resize 220x150 (120, 90) 220x150]"], "one resize at the end, the face's size set")
s.finish()

# A close answered by `stop`: the window stays and the blocking loop that waits on it ends. The
# close is asked before the loop runs and arrives inside it, as from a window manager's button.
s = g.Script("Zem []" + AWAKE + """
w: make face! [type: 'window text: "closing" size: 100x80 offset: 10x10]
w/state: reduce [system/view/platform/make-view w system/view/platform/make-null-handle 0 none true]
system/view/platform/show-window w/state/1
system/view/awake: func [event /with face][
	append log event/type
	either event/type = 'close ['stop][none]
]
test-close-window w
system/view/platform/do-event-loop false
print ["loop ended" find log 'close]
print ["ready" test-xid w/state/1]
test-wait-line 600000
""")
g.check_equal(s.expect("loop ended"), "close", "the loop ended on the close")
xid = int(s.expect("ready"))
g.check(xid in g.search("closing"), "the window is still there")
s.send("go")
s.finish()

# A close answered otherwise: the window stays too (the engine destroys it), and no loop ends.
s = g.Script("Zem []" + AWAKE + """
w: make face! [type: 'window text: "not closing" size: 100x80 offset: 10x10]
w/state: reduce [system/view/platform/make-view w system/view/platform/make-null-handle 0 none false]
system/view/platform/show-window w/state/1
test-drawn w/state/1
test-settle w/state/1
clear log
test-close-window w
test-settle w/state/1
print-log
print ["ready" test-xid w/state/1]
test-wait-line 600000
""")
g.check_equal(len(events(s)), 1, "one close event")
xid = int(s.expect("ready"))
g.check(xid in g.search("not closing"), "the window is still there")
s.send("go")
s.finish()

# A face's rate: its window's timer ticks are `time` events for the face.
s = g.Script("Zem []" + AWAKE + """
w: make face! [type: 'window text: "timer" size: 100x80 offset: 10x10 rate: 20]
w/state: reduce [system/view/platform/make-view w system/view/platform/make-null-handle 0 none false]
wait-for 'time
print ["ticked" first last log]
""")
g.check_equal(s.expect("ticked"), "time", "a time event from the rate")
s.finish()

# A scrollable base face: its bars' requests are `scroll` events; the bars do not move by
# themselves (the face's scroller sets them).
s = g.Script("Zem []" + AWAKE + """
b: make face! [type: 'base offset: 0x0 size: 200x150 flags: 'scrollable]
w: make face! [type: 'window text: "scrolling" size: 200x150 offset: 0x0 pane: reduce [b]]
w/state: reduce [wh: system/view/platform/make-view w system/view/platform/make-null-handle 0 none false]
b/state: reduce [system/view/platform/make-view b wh 0 none false]
system/view/platform/show-window wh
test-drawn wh
test-settle wh
clear log
print ["ready" test-xid wh]
test-wait-line 600000
wait-for-n 'scroll 2
print-log
""")
xid = int(s.expect("ready"))
# The vertical bar is at the right edge, the horizontal one along the bottom: a click in a trough
# past the slider pages.
g.click(xid, 193, 100)
g.click(xid, 150, 145)
s.send("go")
seen = events(s)
g.check(any(e.endswith(" page-down vertical]") for e in seen), "a vertical scroll: %s" % seen)
g.check(any(e.endswith(" page-right horizontal]") for e in seen), "a horizontal scroll: %s" % seen)
g.check(all(e.split()[0][1:] in ("scroll", "over", "down", "up") for e in seen),
        "scroll events besides the clicks' own: %s" % seen)
s.finish()

g.done()
