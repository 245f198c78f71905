"""The input line's keys on the real console: each row types keys into a fresh input and reads
the input text, the caret and the number of undo records (Ctrl+K, which replaces the whole input,
drops them; back from the history, the edited line has its own again); Escape then abandons the
input."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App

# Steps: "t:text" types text, anything else names keys. Expected: [text caret undo-records].
ROWS = [
    (["t:ab", "Left", "t:x"], '["axb" 2 3]'),
    (["t:foo bar", "ctrl+Left"], '["foo bar" 4 7]'),
    (["t:foo bar", "ctrl+Left", "ctrl+Left", "ctrl+Left"], '["foo bar" 0 7]'),
    (["t:foo bar baz", "Home", "ctrl+Right", "ctrl+Delete"], '["foo baz" 3 12]'),
    (["t:foo bar", "Home", "ctrl+Right", "ctrl+Right"], '["foo bar" 7 7]'),
    (["t:abc def", "ctrl+BackSpace"], '["abc " 4 8]'),
    (["t:abc", "Home", "ctrl+BackSpace"], '["abc" 0 3]'),
    (["t:abc", "Home", "Delete"], '["bc" 0 4]'),
    (["t:abc", "Delete"], '["abc" 3 3]'),
    (["t:abc", "Home", "BackSpace"], '["abc" 0 3]'),
    (["t:ab", "BackSpace"], '["a" 1 3]'),
    (["t:abc", "ctrl+a"], '["abc" 0 3]'),
    (["t:abc", "ctrl+a", "ctrl+e"], '["abc" 3 3]'),
    (["t:abc", "Home", "End"], '["abc" 3 3]'),
    (["t:abc", "ctrl+k"], '["" 0 0]'),
    (["t:a", "Right", "Left", "Left"], '["a" 0 1]'),
    (["Up"], '["" 0 0]'),
    (["t:1", "Return", "t:2", "Return", "t:ed", "Left", "Up"], '["2" 1 0]'),
    (["t:ed", "Left", "Up", "Up"], '["1" 1 0]'),
    (["t:ed", "Left", "Up", "Up", "Up", "Down"], '["2" 1 0]'),
    (["t:ed", "Left", "Up", "Up", "Down", "Down"], '["ed" 1 2]'),
    (["t:ed", "Down"], '["ed" 2 2]'),
    (["t:ed", "Left", "Up", "ctrl+z", "ctrl+y"], '["2" 1 0]'),
    # Escape left the place in the history: the input typed since comes back below it.
    (["t:new", "Up", "Down", "Down"], '["new" 3 3]'),
]

FRESH = '["" 0 0]'
app = App()
app.input_state(FRESH)
for steps, want in ROWS:
    for s in steps:
        if s.startswith("t:"):
            app.type(s[2:])
        else:
            app.keys(s)
        # Keys that reach the console while a line is evaluated are dropped, as typed ahead
        # of the prompt: a slow program is given the time to ask again.
        if s == "Return":
            app.input_state(FRESH)
    # Read again until it matches: under the sanitizers and collector stress a key takes seconds.
    g.check_equal(app.input_state(want, timeout=60), want, "keys %s" % " ".join(steps))
    app.keys("Escape")
    app.input_state(FRESH)
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "status")
g.check(lines.count("(escape)") == len(ROWS), "every Escape abandoned its input")
g.check(not any(l.startswith("***") for l in lines), "no key raised an error")
g.done()
