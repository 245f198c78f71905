"""History and ask on the real console: what Enter stores, hidden input never stored, a line left
open by prin continued, an ask from an actor (a key's, a timer's) that leaves the waiting input
intact with its undo and redo records, and closing another window that evaluates nothing; Escape,
which keeps the history place and leaves the line as typed."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, gone, visible_window, send_close

SCRIPT = """
awake2: :system/view/awake
system/view/awake: func [event /with face][
	if all [not with  event/type = 'key-down  event/key = 'F8][inner: ask "inner: "]
	;-- F6: a timer's actor asks while the typed line waits.
	if all [not with  event/type = 'key-down  event/key = 'F6][
		view/no-wait make face! [type: 'window text: "Timer" offset: 900x700 size: 40x40 rate: 20
			actors: object [on-time: func [face event][face/rate: none  timed: ask "timed: "  unview/only face]]
		]
	]
	either with [awake2/with event face][awake2 event]
]
"""

app = App(SCRIPT)
for t in ["a", "b", "a", "3", "3", "4"]:
    app.line(t)
app.line('pw: ask/hide "pw: "')
app.line("secret")
app.line("note {history} copy/part system/console/history 9")
app.line("note {pw} pw")
app.line("note {masked} 0 < pick gui-console-ctx/terminal/flags index? find gui-console-ctx/terminal/lines {pw: secret}")
app.line('prin "abc" x: ask "?"')
app.line("def")
app.line("note {x} x")

# An ask from an actor while "1 + " waits: the inner line comes back, the outer goes on.
app.type("1 + ")
app.keys("F8")
app.line("zz")
app.line("2")
app.line("note {inner} inner")

# An ask from a timer's actor keeps the outer line's undo and redo records: after it, Ctrl+Z and
# Ctrl+Y edit the outer line as before.
app.type("abcd")
app.keys("ctrl+z")
app.check_input('["abc" 3 3]', "the outer line before the timer's ask")
app.keys("F6")
app.input_state('["" 0 0]')
app.type("zz")
app.keys("ctrl+z", "Return")
app.check_input('["abc" 3 3]', "the outer line after the timer's ask")
app.keys("ctrl+y")
app.check_input('["abcd" 4 4]', "Ctrl+Y redoes the outer line's undone typing")
app.keys("ctrl+z", "ctrl+z")
app.check_input('["ab" 2 2]', "Ctrl+Z undoes the outer line's own typing")
app.keys("ctrl+k")
app.line("note {timed} timed")

# A history recall keeps the records of the line being edited: back on it, Ctrl+Z and Ctrl+Y go on
# where they were.
for typed, keys, want, what in [
    ("abc", ("Up", "Down", "ctrl+z"), '["ab" 2 2]', "Ctrl+Z after Up, Down undoes the typing"),
    ("abc", ("ctrl+z", "Up", "Down", "ctrl+y"), '["abc" 3 3]', "Ctrl+Y after Up, Down redoes it"),
    ("pri", ("Tab", "Up", "Down", "ctrl+z"), '["pri" 3 3]', "Ctrl+Z after Up, Down undoes a completion"),
]:
    app.type(typed)
    app.keys(*keys)
    app.check_input(want, what)
    app.keys("ctrl+k")

# Closing a window opened with view/no-wait while "5 + " waits evaluates nothing.
app.line("w: view/no-wait make face! [type: 'window text: {Other} size: 120x80 offset: 20x20]")
app.sync()
other = visible_window("Other")
g.check(other is not None, "the other window shows")
app.type("5 + ")
if other:
    send_close(other)
    g.check(gone("Other"), "the other window closes")
app.line("6")

# Escape abandons the input: it stays on screen as typed, and the history place stays too.
for t in ["10", "11", "22"]:
    app.line(t)
app.keys("Up", "Up")
app.check_input('["11" 2 0]', "Up twice recalls the older line")
app.keys("Escape")
app.keys("Up")
app.check_input('["10" 2 0]', "after Escape, Up goes on from the place in the history")
app.keys("Escape")
app.type("abandoned")
app.keys("Escape")
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "status")

hist = notes.get("history", "")
g.check_equal(hist, '["note {history} copy/part system/console/history 9" {pw: ask/hide "pw: "} "4" "3" "a" "b" "a"]',
              "a, b, a stored three times, 3 twice stored once, hidden input never")
g.check_equal(notes.get("pw"), '"secret"', "ask/hide returns the typed text")
g.check("pw: secret" in lines, "the hidden line keeps its text in the buffer")
g.check_equal(notes.get("masked"), "true", "the hidden line is marked for drawing masked")
g.check("abc?def" in lines and notes.get("x") == '"def"', "ask continues a line left open by prin")
g.check_equal(notes.get("inner"), '"zz"', "the inner ask's line")
g.check_equal(notes.get("timed"), '"z"', "the timer's ask's line")
i = len(lines) - 1 - lines[::-1].index(">> 1 + 2")
g.check_equal(lines[i + 1], "== 3", "the outer input evaluated whole after the inner ask")
g.check(">> 5 + 6" in lines, "the half-typed line stayed in the input: %r" % lines[-8:])
j = lines.index(">> 5 + 6")
g.check_equal(lines[j + 1], "== 11", "and evaluated once, whole")
k = lines.index(">> abandoned") if ">> abandoned" in lines else -1
g.check(k >= 0 and lines[k + 1] == "(escape)",
        "an abandoned line stays as typed, without the escape character: %r" % [l for l in lines if "abandoned" in l])
g.done()
