"""Keyboard focus as a user meets it: set-focus and Tab give the keys to every face type that takes
them (one `focus` for the face, one `unfocus` for the face it leaves), Tab goes round the window,
a click into a list or a drop-down is one focus change, Enter on a button clicks it once, a form of
every kind of face is filled in and sent with the keyboard alone, and a new window gives its first
focus to the first face Tab would choose, named by its `selected` from the start."""
import guitest as g

s = g.Script("""Zem []
log: copy []
insert-event-func 'log [
	if find [focus unfocus select change click] event/type [append log reduce [event/type face/extra]]
	none
]
w: layout [
	f0: field "start" ar: area 80x40 "one" tl: text-list 60x70 data ["a" "b" "c"] return
	dd: drop-down data ["p" "q"] dl: drop-list data ["x" "y"] sl: slider 80 return
	sc: scroller 80x16 tp: tab-panel 100x60 ["A" [] "B" []] bt: button "B" [append log [action bt]]
]
foreach [f n] reduce [f0 'f0 ar 'ar tl 'tl dd 'dd dl 'dl sl 'sl sc 'sc tp 'tp bt 'bt][f/extra: n]
w/text: "focus" view/no-wait w
print ["ready" tl/offset/x + 10 tl/offset/y + 30 dd/offset/x + 10 dd/offset/y + 10]
""" + g.EVAL_LOOP)
ready = [round(float(v)) for v in s.expect("ready").split()]
xid = g.search("^focus$")[0]
g.client_geometry(xid)


def value(code):
    """The value of code, molded."""
    return s.eval(code).splitlines()[-1]


def events(types="[focus unfocus select change action]"):
    """The events of those types since the last call."""
    return value("test-settle w/state/1 also collect [foreach [t f] log [if find %s t [keep t keep f]]] clear log" % types)


def start():
    """The first field has the keyboard focus, and the log is empty."""
    s.eval("set-focus f0")
    g.focus(xid)
    events()


# Each face type that takes keys: set-focus gives it the keyboard (one unfocus of the field, then
# one focus), and a key it understands changes its value.
TABLE = [
    ("ar", ["x", "y"], "ar/text", '"xyone"'),
    ("tl", ["Down"], "tl/selected", "1"),
    ("dd", ["z"], "dd/text", '"z"'),
    ("dl", ["Down"], "dl/selected", "1"),
    ("sl", ["Right"], "sl/data > 0%", "true"),
    ("sc", ["Right"], "sc/data > 0", "true"),
    ("tp", ["Right"], "tp/selected", "2"),
]
for name, keys, expr, want in TABLE:
    start()
    s.eval("set-focus " + name)
    g.check_equal(events(), "[unfocus f0 focus %s]" % name, "set-focus %s: one unfocus, one focus" % name)
    g.key(xid, *keys)
    g.check_equal(value("test-settle w/state/1 " + expr), want, "keys reach %s after set-focus" % name)
    g.check_equal(value("w/selected/extra"), name, "the window's selected is %s" % name)

# Tab walks every focusable face in order and comes round to the first; each step moves the
# keyboard focus as one unfocus and one focus. Shift+Tab walks back from the last.
start()
order = ["ar", "tl", "dd", "dl", "sl", "tp", "bt", "f0"]
previous = "f0"
for name in order:
    g.key(xid, "Tab")
    g.check_equal(events("[focus unfocus]"), "[unfocus %s focus %s]" % (previous, name), "Tab from %s" % previous)
    previous = name
s.eval("set-focus bt")
previous = "bt"
events()
for name in reversed(order[:-2]):
    g.key(xid, "shift+Tab")
    g.check_equal(events("[focus unfocus]"), "[unfocus %s focus %s]" % (previous, name),
                  "Shift+Tab from %s" % previous)
    previous = name

# A click on a list row: the focus first, then the row's select and change
start()
s.eval("tl/selected: none")
g.click(xid, ready[0], ready[1])
g.check_equal(events(), "[unfocus f0 focus tl select tl change tl]", "a click into a text-list")
# A click into a drop-down's text: one focus change
g.click(xid, ready[2], ready[3])
g.check_equal(events(), "[unfocus tl focus dd]", "a click into a drop-down")

# Enter and Space on a focused button: one click each
start()
s.eval("set-focus bt")
events()
for keys in ["Return", "KP_Enter", "space"]:
    g.key(xid, keys)
    g.check_equal(events(), "[action bt]", "%s on a button clicks it once" % keys)

# A form filled in and sent with the keyboard alone
s.eval('sent: 0 form: layout [f: field a: area 100x50 t: text-list 80x60 data ["one" "two" "three"] '
       'd: drop-list data ["x" "y" "z"] c: check "ok" b: button "Send" [sent: sent + 1]] '
       'form/text: "form" view/no-wait form set-focus f')
fxid = g.search("^form$")[0]
g.client_geometry(fxid)
g.type_text(fxid, "Ann")
g.key(fxid, "Tab")
g.type_text(fxid, "hi")
g.key(fxid, "Return")
g.type_text(fxid, "yo")
g.key(fxid, "Tab", "Down", "Down", "Tab", "Down", "Tab", "space", "Tab", "Return")
g.check_equal(value("test-settle form/state/1 reduce [f/text a/text t/selected d/selected c/data sent]"),
              '["Ann" "hi^/yo" 2 1 true 1]', "the form is filled in and sent once")

# Enter on a check box is a key for the engine, not a toggle
s.eval("set-focus c")
before = value("c/data")
g.key(fxid, "Return")
g.check_equal(value("test-settle form/state/1 c/data"), before, "Enter on a check box leaves it as it is")

# A new window's first focus: the first face in Tab order that takes the keys, whatever the mix and
# wherever the platform would put it, in `selected` as soon as view returns; the first key goes there
FIRST = [
    ("[f1: field f2: field b1: button {b1}]", "f1"),
    ("[t: text {Name} f1: field b1: button {OK}]", "f1"),
    ("[p: panel [f1: field] b1: button {OK}]", "f1"),
    ("[t: text {no field}]", "none"),
]
for spec, first in FIRST:
    got = value("nw: layout %s  nw/text: {first} view/no-wait nw  either nw/selected [nw/selected/type][none]" % spec)
    g.check_equal(got, "none" if first == "none" else "field", "the first focus of %s" % spec)
    nxid = g.search("^first$")[0]
    g.client_geometry(nxid)
    g.type_text(nxid, "y")
    if first != "none":
        g.check_equal(value("test-settle nw/state/1 reduce [same? nw/selected %s %s/text]" % (first, first)),
                      '[true "y"]', "the first key of %s" % spec)
    s.eval("unview/only nw")
    g.wait_for(lambda: not g.search("^first$", timeout=0))

s.finish()
g.done()
