"""The global event functions of start-up under real keys and clicks (gui-wm): Tab and Shift+Tab
through fields, a panel and a tab panel, past hidden and disabled faces, following next and prev;
fields loading their text into data; Enter on a field and on a button; radios excluding each other;
a face dragged within bounds."""
import subprocess

import guitest as g

s = g.Script("""Zem []
say: func [x][print x]
src: make reactor! [v: 1]
w: layout [
	t0: text "first" f1: field on-enter [say "enter f1"] on-change [say ["change f1" mold face/data]]
	f2: field on-change [say ["change f2" mold face/data]] b: button "B" [say "click b"] return
	p: panel [t1: text "in" f3: field] h: field d: field return
	tp: tab-panel ["A" [f4: field] "B" [f5: field]] f6: field return
	r1: radio "r1" on-change [say ["change r1" event/type]] r2: radio "r2" on-change [say ["change r2" event/type]]
	r3: radio "r3" on-change [say ["change r3" event/type]] l: text react [face/text: form src/v]
]
foreach [f n] reduce [t0 't0 f1 'f1 f2 'f2 b 'b p 'p t1 't1 f3 'f3 h 'h d 'd tp 'tp f4 'f4 f5 'f5 f6 'f6 r1 'r1 r2 'r2 r3 'r3][f/extra: n]
h/visible?: false d/enabled?: false
put f2/options 'default 0
w/text: "handlers"
view/no-wait w
print ["ready" f1/offset/x + 5 f1/offset/y + 5 r1/offset/x + 8 r1/offset/y + 10 to integer! r2/offset/x - r1/offset/x]
""" + g.EVAL_LOOP)
ready = s.expect("ready").split()
xid = g.search("^handlers$")[0]
g.client_geometry(xid)
f1_at = (round(float(ready[0])), round(float(ready[1])))
# The window manager holds a click until it has handled it (it focuses on click, then lets the
# click through): what a click did is read after `test-settle`, whose marker passes through the
# window manager, and read again until it shows (the window's focus may come later still).
SETTLE = "test-settle w/state/1 "
g.click(xid, *f1_at)


def value(code):
    """The value of code, molded (the lines printed before it are dropped)."""
    return s.eval(code).splitlines()[-1]


def printed(code="none"):
    """The lines printed while code ran (and since the last evaluation)."""
    return s.eval(code).splitlines()[:-1]


def eventually(code, want, settle=SETTLE):
    """The value of code once it is want, or its last value after a minute."""
    return g.wait_for(lambda: (v := value(settle + code)) == want and v, timeout=60) or value(code)


def printed_by(want):
    """The lines printed since the last evaluation, read again until they end with want."""
    lines = []

    def ended():
        lines.extend(printed(SETTLE))
        return lines[-len(want):] == want

    g.wait_for(ended, timeout=60)
    return lines


def focused():
    return value("w/selected/extra")


def tab(*keys):
    g.key(xid, *keys)
    return focused()


g.check_equal(eventually("w/selected/extra", "f1"), "f1", "a click focuses the first field")
# Tab: fields, the button, into the panel, past the hidden and disabled fields, the tab panel and
# its page, the following field, the radios, then round to the first focusable face
forward = [tab("Tab") for _ in range(10)]
g.check_equal(forward, ["f2", "b", "f3", "tp", "f4", "f6", "r1", "r2", "r3", "f1"], "Tab visits the faces in order")
# Shift+Tab: round to the last, into the page from its end, from the page's head to the tab
# panel, into the panel from its end
backward = [tab("shift+Tab") for _ in range(7)]
g.check_equal(backward, ["r3", "r2", "r1", "f6", "f4", "tp", "f3"], "Shift+Tab goes the other way")
# next and prev entries of the options
s.eval("f1/options/next: f6 f6/options/prev: 'f2")
s.eval("set-focus f1")
g.check_equal(tab("Tab"), "f6", "next sends Tab to its face")
g.check_equal(tab("shift+Tab"), "f2", "prev, a word naming the face, sends Shift+Tab to it")
s.eval("f1/options/next: none f6/options/prev: none")

# Fields: typed text loads into data (with a reaction present, the field's own actor still runs)
s.eval("set-focus f1")
g.type_text(xid, "12")
lines = printed()
g.check(lines[-1:] == ["change f1 12"], "typing 12 gives data 12 and on-change runs (%r)" % lines)
g.check_equal(value("f1/data"), "12", "the data is the integer")
s.eval("set-focus f2")
g.type_text(xid, "[1")
g.check_equal(value("f2/data"), "0", "a text that does not load gives the default")
g.key(xid, "BackSpace", "BackSpace")
g.check_equal(value("reduce [f2/text f2/data]"), '["" 0]', "an empty text gives the default")
# Enter: enter on a field, click on a button
s.eval("set-focus f1")
g.key(xid, "Return")
g.check_equal(printed()[-1:], ["enter f1"], "Enter in a field raises enter")
s.eval("set-focus b")
g.key(xid, "Return")
g.check_equal(printed()[-1:], ["click b"], "Enter on a button clicks it")

# Radios: one of three is on, and its actor sees change
r1 = (round(float(ready[2])), round(float(ready[3])))
g.click(xid, *r1)
g.check_equal(printed_by(["change r1 change"]), ["change r1 change"], "the clicked radio's actor gets change")
ON = "reduce [r1/data = true r2/data = true r3/data = true]"
g.check_equal(value(ON), "[true false false]", "the clicked radio is on")
s.eval("r3/data: true")
g.click(xid, r1[0] + int(ready[4]), r1[1])
g.check_equal(printed_by(["change r2 change"]), ["change r2 change"], "the next radio's actor")
g.check_equal(value(ON), "[false true false]", "a click turns the others off")

# Dragging: a face follows the pointer within its bounds, drops once on release and loses the
# all-over flag the drag gave it; a face that had the flag before keeps it
s.eval("""dw: layout [size 300x300 at 50x50 dr: base 40x40 red loose on-drop [say ["drop" face/offset]] at 200x200 da: base 20x20 blue loose all-over on-drop [say "drop da"]]""")
s.eval("""put dr/options 'bounds make object! [min: 0x0 max: 100x100] dw/text: "drag" view/no-wait dw""")
dxid = g.search("^drag$")[0]
g.client_geometry(dxid)


def steps(a, b, n):
    """n moves from point a to point b, each short enough for the pointer to stay on the face."""
    return [(a[0] + (b[0] - a[0]) * i // n, a[1] + (b[1] - a[1]) * i // n) for i in range(1, n + 1)]


def move_to(x, y):
    g.xdotool("mousemove", "--window", dxid, "--", x, y)


# Pressed at 10x10 inside the face at 50x50: out towards the lower right, where the bounds stop it
# and the pointer leaves it (moves away from a face change nothing), back onto it and up past
# the upper left, then to 30x20
DSETTLE = "test-settle dw/state/1 "
g.xdotool("mousemove", "--sync", "--window", dxid, 60, 60)
g.xdotool("mousedown", 1)
g.check_equal(eventually("find-flag? dr/flags 'all-over", "true", DSETTLE), "true", "a drag starts on the press")
seen = []
for a, b, n in [((60, 60), (180, 170), 20), ((180, 170), (-40, -50), 40), ((-40, -50), (40, 30), 12)]:
    for x, y in steps(a, b, n):
        move_to(x, y)
        seen.append(value(DSETTLE + "dr/offset"))
# GTK holds the newest move until the next input or frame: one more after the last
move_to(41, 30)
seen[-1] = value(DSETTLE + "dr/offset")
g.xdotool("mouseup", 1)
inside = [tuple(float(v) for v in o.strip("()").split(",")) for o in seen]
g.check(all(0 <= x <= 100 and 0 <= y <= 100 for x, y in inside), "the offset never leaves 0x0-100x100: %s" % seen)
g.check(len({(100.0, 100.0), (0.0, 0.0)} - set(inside)) == 0, "it reaches both corners: %s" % seen)
last = inside[-1]
g.check(abs(last[0] - 31) <= 1 and last[1] == 20, "and follows the pointer back inside: %s" % seen)
g.check_equal(printed(DSETTLE), ["drop " + seen[-1]], "on-drop runs once, on release")
g.check_equal(value("dr/flags"), "none", "the drag's all-over flag is gone")
g.xdotool("mousemove", "--sync", "--window", dxid, 210, 210)
g.xdotool("mousedown", 1)
g.check_equal(value(DSETTLE + "find-flag? da/flags 'all-over"), "true", "all-over while dragged")
g.xdotool("mousemove", "--window", dxid, 230, 215)
g.xdotool("mouseup", 1)
g.check_equal(printed(DSETTLE), ["drop da"], "the second face drops")
g.check_equal(value("reduce [da/offset da/flags]"), "[(220, 205) all-over]", "and keeps the all-over it had")

# set-focus on a window brings it to the front: the window manager makes it the active one
def active():
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True).stdout
    return int(out.split()[-1], 16)


for face, want in [("w", xid), ("dw", dxid), ("w", xid)]:
    s.eval("set-focus " + face)
    g.wait_for(lambda: active() == want)
    g.check_equal(active(), want, "set-focus %s makes it the active window" % face)

out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "status (%s)" % err.strip())
g.done()
