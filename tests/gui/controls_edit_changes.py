"""One user edit of a field's or an area's text is one `change`, carrying the text the edit left:
typing over a selection made with Ctrl+A, with Shift and the arrows, by a double click, or by Tab
into a field; Delete and Backspace of a selection; paste over it; cut; Ctrl+Z, which takes the last
edit back (typing at the caret being one edit, a text the script set leaving none) and again puts
it back, as Ctrl+Y does; and the same keys posted by the script. A drop-down's entry takes the
same edits and keys; an item chosen from its list, as a text the script sets, leaves no edit to
take back. Every call of the faces' change actors is logged as it comes, with the field's `data`
as the field's sync loaded it."""
import re

import guitest as g

s = g.Script("""Zem []
log: copy []
logged: func [face][append/only log reduce [face/extra copy face/text either face/type = 'field [face/data][none]]]
w: layout [
	b: button "b"
	f: field 160 "hello world" on-change [logged face]
	a: area 160x60 "hello world" on-change [logged face]
	d: drop-down 160 "hello world" data ["x"] on-change [logged face]
]
foreach [face name] reduce [f 'f a 'a d 'd][face/extra: name]
w/text: "edits"
view/no-wait w
test-drawn w/state/1
print ["ready" test-xid w/state/1]
print ["at" f/offset/x f/offset/y a/offset/x a/offset/y d/offset/x d/offset/y]
while [line: test-wait-line 600000][
	test-settle w/state/1
	do line
	test-settle w/state/1
	foreach e log [print mold/flat e]
	clear log
	print "end"
]
""")
xid = int(s.expect("ready"))
xy = [round(float(v)) for v in s.expect("at").split()]
at = {"f": tuple(xy[0:2]), "a": tuple(xy[2:4]), "d": tuple(xy[4:6])}
g.client_geometry(xid)
ENTRY = re.compile(r'^\[(\w+) "(.*)" (.*)\]$')


def calls(code="none", *steps):
    """Runs the xdotool steps (key lists or functions), then code in the script: each change actor
    call, (face, text, data)."""
    for step in steps:
        step() if callable(step) else g.key(xid, *step)
    s.send(code)
    return [ENTRY.match(line).groups() for line in s.lines_until("end")]


def start(name, text):
    """The face holds text, set by the script, and has the keyboard focus: no call."""
    got = calls('%s/text: "%s" set-focus %s' % (name, text, name))
    g.check_equal(got, [], "%s: the script's text and focus make no change" % name)


def double_click(name):
    """A double click on the first word of the face's text."""
    x, y = at[name]
    g.move(xid, x + 12, y + 10)
    g.double_click()


END_LEFT2 = ["End", "shift+Left", "shift+Left"]
# (what, text first, steps, the texts of the change calls one by one); each step a key list or a
# function
CASES = [
    ("Ctrl+A, then a key", "hello world", [["ctrl+a", "y"]], ["y"]),
    ("Shift+Left twice, then a key", "abcd", [END_LEFT2 + ["z"]], ["abz"]),
    ("a double-clicked word, then a key", "one two", [lambda: double_click(name), ["x"]], ["x two"]),
    ("Delete of a selection", "abcd", [["ctrl+a", "Delete"]], [""]),
    ("Backspace of a selection", "abcd", [END_LEFT2 + ["BackSpace"]], ["ab"]),
    ("a paste over a selection", "abcd", [lambda: g.set_clipboard("pasted"), ["ctrl+a", "ctrl+v"]], ["pasted"]),
    ("a cut", "abcd", [["ctrl+a", "ctrl+x"]], [""]),
    ("typing, then Ctrl+Z", "abcd", [["End", "x", "y", "ctrl+z"]], ["abcdx", "abcdxy", "abcd"]),
    ("Ctrl+Y after it", None, [["ctrl+y"]], ["abcdxy"]),
    ("Ctrl+Z twice", None, [["ctrl+z", "ctrl+z"]], ["abcd", "abcdxy"]),
    ("Ctrl+Shift+Z after Ctrl+Z", None, [["ctrl+z", "ctrl+shift+z"]], ["abcd", "abcdxy"]),
    ("Ctrl+Z over a selection typed over", "hello world", [["ctrl+a", "n", "o", "ctrl+z"]], ["n", "no", "hello world"]),
]
for name in "fad":
    for what, text, steps, want in CASES:
        if text is not None:
            start(name, text)
        got = calls("none", *steps)
        g.check_equal([t for face, t, _ in got], want, "%s, %s: the change calls" % (name, what))
        g.check(all(face == name for face, _, _ in got), "%s, %s: each call is the face's own: %r" % (name, what, got))

    # The script's keys, posted as a user's: a selection typed over, then taken back. A
    # drop-down's `selected` is its item: its entry's text, all selected by the focus, is typed over.
    start(name, "abcd")
    post = "send-event-os make event! [type: 'key face: %s key: #\"%%s\"] true" % name
    got = calls(("%s/selected: 1x3 " % name if name != "d" else "") + post % "y")
    g.check_equal([t for _, t, _ in got], ["yd" if name != "d" else "y"], "%s: a key posted over the selection" % name)
    got = calls(post % "^Z")
    g.check_equal([t for _, t, _ in got], ["abcd"], "%s: Ctrl+Z posted" % name)
    # A text the script sets leaves no edit to take back.
    calls("none", ["End", "x"])
    calls('%s/text: "set"' % name)
    g.check_equal(calls("none", ["ctrl+z"]), [], "%s: Ctrl+Z after the script set the text" % name)

# The field's data: loaded once, from the text the edit left.
start("f", "12")
got = calls("none", ["ctrl+a", "7"])
g.check_equal(got, [("f", "7", "7")], "f: a number typed over: one change, its data the number")
# Tab into the field selects its text; a key replaces it.
calls("f/text: {abc} set-focus b")
got = calls("none", ["Tab", "q"])
g.check_equal(got, [("f", "q", "q")], "f: Tab into it, then a key")
# A drop-down's item chosen from its list replaces what was typed, and leaves no edit to take back.
start("d", "abcd")
g.check_equal([t for _, t, _ in calls("none", ["End", "x", "Down"])], ["abcdx", "x"], "d: typed, then an item chosen")
g.check_equal(calls("none", ["ctrl+z"]), [], "d: Ctrl+Z after an item was chosen")
calls('d/data: ["x" "z"]', ["End", "y"])
calls("d/selected: 2")
g.check_equal(calls("none", ["ctrl+z"]), [], "d: Ctrl+Z after the script chose an item")

out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status (%s)" % err.strip()[-400:])
g.done()
