"""Keyboard focus moves by Tab, Shift+Tab and set-focus alone: an arrow key never takes it to
another face (Down then Space on a base beside buttons clicks nothing), a window's `selected`
names the face that has the keys, and a drop-list's or drop-down's popup is no focus change:
opening and closing it gives neither the control nor the window an `unfocus` or a `focus`, while
a click on a drop-down's arrow gives it the focus. When the face with the focus goes, the window's
`selected` names none."""
import guitest as g

s = g.Script("""Zem []
log: copy []
insert-event-func 'log [
	if find [focus unfocus click key-down select change] event/type [append log reduce [event/type face/extra]]
	none
]
w: layout [
	b0: base 60x40 b1: button "one" [append log [action b1]] b2: button "two" [append log [action b2]] return
	ck: check "c" fd: field "f" ar: area 100x40 tl: text-list 60x50 data ["a" "b"] return
	dd: drop-down 80 data ["p" "q"] dl: drop-list 80 data ["x" "y"] sl: slider 60 tp: tab-panel 100x60 ["A" [] "B" []]
]
foreach [f n] reduce [b0 'b0 b1 'b1 b2 'b2 ck 'ck fd 'fd ar 'ar tl 'tl dd 'dd dl 'dl sl 'sl tp 'tp w 'w][f/extra: n]
w/text: "arrows" view/no-wait w
print ["ready" dd/offset/x + dd/size/x - 8 dd/offset/y + 10 dl/offset/x + 10 dl/offset/y + 10]
""" + g.EVAL_LOOP)
ready = [round(float(v)) for v in s.expect("ready").split()]
xid = g.search("^arrows$")[0]
g.client_geometry(xid)
g.focus(xid)


def value(code):
    return s.eval(code).splitlines()[-1]


def events(types="[focus unfocus key-down]"):
    """The events of those types since the last call, as [type face ...]."""
    return value("test-settle w/state/1 also collect [foreach [t f] log [if find %s t [keep t keep f]]] clear log"
                 % types)


def start(name):
    s.eval("set-focus " + name)
    events()


# Each face that takes the focus, each arrow: the keys stay with the face (no focus change, its own
# key-down for the next key), and the window's selected still names it. Space after the arrow
# clicks no button but one that had the focus itself.
for name in ["b0", "b1", "ck", "fd", "tl", "dd", "dl", "sl", "tp"]:
    for arrow in ["Down", "Right", "Up", "Left"]:
        start(name)
        g.key(xid, arrow, "Escape")
        got = events()
        g.check_equal(got, "[key-down %s key-down %s]" % (name, name), "%s then Escape on %s" % (arrow, name))
        g.check_equal(value("w/selected/extra"), name, "after %s on %s, selected is %s" % (arrow, name, name))
start("b0")
g.key(xid, "Right", "space", "Down", "space")
g.check_equal(events("[action]"), "[]", "an arrow then Space on a base beside buttons clicks nothing")

# A combo's popup, opened by a click or by Alt+Down and closed by Escape: the click on a drop-down's
# arrow or on a drop-list gives it the focus (one unfocus, one focus), and nothing else is a focus
# change, neither for the control nor for the window.
POPUPS = [
    ("dd", lambda: g.click(xid, ready[0], ready[1]), "[unfocus fd focus dd]"),
    ("dl", lambda: g.click(xid, ready[2], ready[3]), "[unfocus fd focus dl]"),
    ("dd", lambda: g.key(xid, "alt+Down"), "[]"),
    ("dl", lambda: g.key(xid, "alt+Down"), "[]"),
]
for name, open_popup, want in POPUPS:
    start("fd")
    if want == "[]":
        start(name)
    open_popup()
    g.check_equal(events("[focus unfocus]"), want, "opening the popup of %s" % name)
    g.xdotool("key", "Escape")  # to the popup, which holds the keyboard
    g.check_equal(events("[focus unfocus]"), "[]", "closing the popup of %s" % name)
    g.check_equal(value("w/selected/extra"), name, "the window's selected is %s after its popup" % name)
    g.key(xid, "Tab")
    got = events("[focus unfocus]")
    g.check(got.startswith("[unfocus %s focus " % name), "Tab after the popup leaves %s: %s" % (name, got))

# A window disabled for a while (a modal window over it, or by the script while it stays active)
# loses the focus of its face: enabled again, that face has the keys again and selected names it.
def modal():
    s.eval("dlg: make face! [type: 'window text: {modal} size: 80x40] view/no-wait/flags dlg 'modal")
    g.check(g.search("^modal$"), "the modal window shows")
    s.eval("unview/only dlg")


for what, disable in [("a modal window", modal),
                      ("the window disabled and enabled", lambda: s.eval("w/enabled?: false w/enabled?: true"))]:
    start("fd")
    disable()
    g.key(xid, "x")
    g.check_equal(events("[key-down]"), "[key-down fd]", "a key after %s goes to the field" % what)
    g.check_equal(value("w/selected/extra"), "fd", "the window's selected is fd after %s" % what)

# The face with the focus hidden or taken out of the pane: the focus goes to no face, and the
# window's selected names none.
for name, code in [("fd", "fd/visible?: false"), ("ar", "remove find/same w/pane ar")]:
    start(name)
    s.eval(code)
    g.check_equal(value("test-settle w/state/1 none? w/selected"), "true", "selected is none after %s" % code)

s.finish()
g.done()
