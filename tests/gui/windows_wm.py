"""gui-wm: window faces under a window manager (openbox): focus and unfocus as windows are
activated, minimize without a resize and restore with the size already in the face, a move by the
window manager as moving steps and one move, the frame's size, and a close from the window
manager's key; minimize, maximize and restore asked through send-event-os."""
import guitest as g

s = g.Script("""Zem []
log: copy []
system/view/awake: func [event /with face][
	append/only log reduce [event/face/text event/type event/face/size]
	either event/type = 'close ['stop][none]
]
print-log: does [foreach e log [print ["event" mold e]] print "end" clear log]
logged?: func [text type][foreach e log [if all [any [none? text e/1 = text] e/2 = type][return true]] false]
; pumps GTK's loop until an event of the type came (at most a minute), then until what the window
; manager, the server and GTK owe both windows came too: an event that should not come is logged by then
wait-for: func [type][
	loop 2400 [test-pump 25 if logged? none type [break]]
	test-settle a/state/1
	test-settle b/state/1
]
show: func [f][
	f/state: reduce [system/view/platform/make-view f system/view/platform/make-null-handle 0 none false]
	system/view/platform/show-window f/state/1
]
a: make face! [type: 'window text: "wm-a" size: 200x150 offset: 50x60 flags: 'resize]
b: make face! [type: 'window text: "wm-b" size: 180x120 offset: 400x300]
show a
show b
; the window manager has framed both and focused b, the last shown, before the log starts
loop 2400 [
	test-pump 25
	f: test-frame-size a
	if all [f f/2 > 0 logged? "wm-b" 'focus][break]
]
test-settle a/state/1
test-settle b/state/1
clear log
print ["ready" test-xid a/state/1 test-xid b/state/1 mold test-frame-size a]
forever [
	line: test-wait-line 600000
	if any [none? line  line = "quit"][break]
	; "send TYPE QUEUED?": a window-state event of a made through send-event-os, then its event
	if find/match line "send " [
		parse skip line 5 [copy t to " " skip copy q to end]
		t: to word! t
		send-event-os make event! [type: t face: a] "true" = q
		line: form t
	]
	wait-for to word! line
	print-log
]
""")


def events():
    out = []
    while True:
        line = s.read_line()
        if line == "end":
            return out
        out.append(line[len("event "):])


def step(until, *xdotool_args):
    """Runs xdotool, then lets the script collect events until one of type `until` came."""
    g.xdotool(*xdotool_args)
    s.send(until)
    return events()


ready = s.expect("ready").split(" ", 2)
xa, xb, frame = int(ready[0]), int(ready[1]), ready[2]
dx, dy, extra_w, extra_h = (int(v) for v in frame.strip("[]").split())
g.check(dy > 0 and extra_h > dy, "a title bar above the client: %s" % frame)
g.check(extra_w >= 0 and dx >= 0, "frame sides: %s" % frame)

seen = step("focus", "windowactivate", "--sync", str(xa))
g.check('["wm-b" unfocus 180x120]' in seen, "b loses the focus: %s" % seen)
g.check('["wm-a" focus 200x150]' in seen, "a gets the focus: %s" % seen)

seen = step("minimize", "windowminimize", "--sync", str(xa))
g.check('["wm-a" minimize 200x150]' in seen, "minimize: %s" % seen)
g.check(not any("resize" in e for e in seen), "no resize with the minimize: %s" % seen)

seen = step("restore", "windowactivate", "--sync", str(xa))
g.check('["wm-a" restore 200x150]' in seen, "restore with the size in the face: %s" % seen)
g.check(not any("resize" in e for e in seen), "no resize with the restore: %s" % seen)

# Window-state requests replayed by send-event-os: queued or at once, each gives its event.
for kind, queued in (("minimize", "true"), ("restore", "false"), ("maximize", "true"), ("restore", "true")):
    s.send("send %s %s" % (kind, queued))
    seen = events()
    g.check(any('"wm-a" %s ' % kind in e for e in seen), "%s sent (queued %s): %s" % (kind, queued, seen))

seen = step("move", "windowmove", "--sync", str(xa), "90", "100")
g.check(len(seen) >= 2 and seen[-1] == '["wm-a" move 200x150]', "one move at the end: %s" % seen)
g.check(all(" moving " in e for e in seen[:-1]), "moving steps before it: %s" % seen)

seen = step("focus", "windowactivate", "--sync", str(xb))
seen = step("close", "key", "alt+F4")
g.check_equal([e for e in seen if " close " in e], ['["wm-b" close 180x120]'], "the window manager's close")
g.check(xb in g.search("wm-b"), "the window stays after a close answered by stop")

s.send("quit")
s.finish()
g.done()
