"""Keys typed ahead on the real console: a line, its Return and the keys of the next line sent in
one burst (XTEST, no pause between them). The submitted line is evaluated exactly as typed, and the
keys after its Return edit the next input, never the line submitted, whether the program takes
them in the loop step of the Return or after the line's evaluation."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App

# Each burst: xdotool steps, "t:text" types text, "+key" and "-key" press and release a key, anything
# else names a key to strike. The text typed after the last Return is what the input then holds,
# with the caret and one undo record a character.
BURSTS = [
    ["t:a1: 11", "Return", "t:a2: 22"],
    # An editing key right after Return would cut the submitted line if it reached it.
    ["t:b1: 123", "Return", "BackSpace", "BackSpace", "t:b2: 4"],
    ["t:c1: 5", "Return", "Left", "Home", "t:c2: 6"],
    ["t:d1: 1", "Return", "t:d2: 2", "Return", "t:d3: 3", "Return"],
    ["t:e1: 7", "Return", "ctrl+k", "t:e2: 8"],
    # Keys rolled over as a quick typist does: Delete goes down before Return comes up.
    ["t:f1: 123", "Left", "+Return", "+Delete", "-Return", "-Delete", "t:f2: 9"],
]
# Each submitted line sets a word; its value as typed.
WANT = {"a1": 11, "a2": 22, "b1": 123, "b2": 4, "c1": 5, "c2": 6, "d1": 1, "d2": 2, "d3": 3,
        "e1": 7, "e2": 8, "f1": 123, "f2": 9}
ROUNDS = 3


KEYSYMS = {" ": "space", ":": "colon"}


def burst(xid, steps):
    """One xdotool process sends every key of the steps without a delay between them."""
    args = []
    for s in steps:
        if s.startswith("t:"):
            args += ["key", "--delay", "0"] + [KEYSYMS.get(c, c) for c in s[2:]]
        elif s[0] in "+-":
            args += ["keydown" if s[0] == "+" else "keyup", "--delay", "0", s[1:]]
        else:
            args += ["key", "--delay", "0", s]
    g.focus(xid)
    g.xdotool(*args)


app = App()
app.input_state('["" 0 0]')
for round_ in range(ROUNDS):
    for steps in BURSTS:
        burst(app.xid, steps)
        last = max(i for i, s in enumerate(steps) if s in ("Return", "+Return"))
        rest = "".join(s[2:] for s in steps[last:] if s.startswith("t:"))
        want = '["%s" %d %d]' % (rest, len(rest), len(rest))
        g.check_equal(app.input_state(want, timeout=30), want,
                      "round %d: the input after %s" % (round_, " ".join(steps)))
        if rest:
            app.keys("Return")
    names = " ".join(WANT)
    app.line("note {round%d} reduce [%s]" % (round_, names))
    app.line("unset [%s]" % names)
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "status")
want = "[%s]" % " ".join(str(v) for v in WANT.values())
for round_ in range(ROUNDS):
    g.check_equal(notes.get("round%d" % round_), want, "round %d: the lines evaluated as typed" % round_)
g.check(not any(l.startswith("***") for l in lines), "no line raised an error: %r"
        % [l for l in lines if l.startswith("***")][:5])
g.done()
