"""gui-wm: maximize and restore under a window manager (openbox): the state event comes with the new
size and offset already in the face, and the changes end with a `resize` of that size; a window
restored from minimized is where it was."""
import guitest as g

s = g.Script("""Zem []
log: copy []
system/view/awake: func [event][append/only log reduce [event/type event/face/size event/face/offset] none]
; pumps GTK's loop until an event of the type came (at most a minute), then until what the window
; manager, the server and GTK owe the window came too: the events that follow it
logged?: func [type][foreach e log [if e/1 = type [return true]] false]
wait-for: func [type][
	loop 2400 [test-pump 25 if logged? type [break]]
	test-settle a/state/1
]
a: make face! [type: 'window text: "state" size: 200x150 offset: 50x60 flags: 'resize]
a/state: reduce [system/view/platform/make-view a system/view/platform/make-null-handle 0 none false]
system/view/platform/show-window a/state/1
test-drawn a/state/1
test-settle a/state/1
clear log
print "ready"
forever [
	line: test-wait-line 600000
	if any [none? line  line = "quit"][break]
	t: to word! line
	send-event-os make event! [type: t face: a] false
	wait-for t
	foreach e log [print mold e]
	print "end"
	clear log
]
""")
s.expect("ready")


def state(kind):
    """The events a window-state request made, as [type size offset] blocks (molded)."""
    s.send(kind)
    return s.lines_until("end")


def first(seen, kind):
    return next((e for e in seen if e.startswith("[%s " % kind)), None)


def size_of(event):
    return event.split()[1]


for turn in range(3):
    seen = state("maximize")
    event = first(seen, "maximize")
    g.check(event is not None and size_of(event) != "200x150", "maximize %d with the new size: %s" % (turn, seen))
    g.check(seen[-1].startswith("[resize ") and event is not None and seen[-1] == "[resize " + event[len("[maximize "):],
            "maximize %d ends with a resize of that size and offset: %s" % (turn, seen))
    g.check(not any(e.startswith(("[resizing", "[moving")) for e in seen), "no size-move steps: %s" % seen)
    seen = state("restore")
    event = first(seen, "restore")
    g.check(event is not None and size_of(event) == "200x150", "restore %d with the old size: %s" % (turn, seen))
    g.check(event is not None and seen[-1] == "[resize " + event[len("[restore "):],
            "restore %d ends with a resize of that size and offset: %s" % (turn, seen))

before = state("minimize")
g.check(first(before, "minimize") is not None, "minimized: %s" % before)
s.send("restore")
seen = s.lines_until("end")
event = first(seen, "restore")
g.check(event is not None and size_of(event) == "200x150", "restored from minimized: %s" % seen)
offset = event.split(None, 2)[2].rstrip("]") if event else ""
g.check(offset != "" and all(0 <= float(v) < 1024 for v in offset.strip("()").split(",")),
        "at an offset on the screen: %s" % seen)
g.check(not any(e.startswith(("[move", "[resiz")) for e in seen), "and stays there: %s" % seen)

s.send("quit")
s.finish()
g.done()
