"""Tab completion on the real console: each row types an input, presses Tab and reads the input
text, the caret and the undo records; several candidates leave a listing line (the prompt and the
candidates) above the new input. Mixed-case candidates give a beginning common to all of them
(python3's commonprefix over the case-folded sorted list as the twin); a file token lists its folder
as `ls -1p` does."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App

HOME = os.environ["HOME"]
SRC = os.path.join(HOME, "src")
os.makedirs(os.path.join(SRC, "sub"))
for name in ("main.cpp", "Main.h", "notes.txt"):
    open(os.path.join(SRC, name), "w").close()

SCRIPT = """
change-dir %{home}/
zzq-alpha: 1 zzq-beta: 2
Qzt-b: 1 qzt-a: 2 qzt-b2: 3
""".format(home=HOME)

# Steps: "t:text" types text, anything else names keys; then Tab. Expected: [text caret undo-records]:
# a completion that changes the input is one more record.
ROWS = [
    (["t:system/opt"], '["system/options" 14 11]'),
    (["t:print"], '["print" 5 5]'),
    (["t:x: system/opt zz", "Left", "Left", "Left"], '["x: system/options zz" 17 17]'),
    (["t:append/o"], '["append/only" 11 9]'),
    (["t:1x/y"], '["1x/y" 4 4]'),
    (["t:zzq"], '["zzq-" 4 4]'),
    (["t:%nosuch/"], '["%nosuch/" 8 8]'),
    (["t:%src/ma"], '["%src/main." 10 8]'),
    (["t:%src/no"], '["%src/notes.txt" 14 8]'),
    (["t:%src/"], '["%src/" 5 5]'),
    (["t:qzt"], None),
]

# Undo after Tab on each road: the first Ctrl+Z gives back the input as typed, caret where it was,
# and the typing records before it still undo the typing. Steps before and after the Tab.
UNDO_ROWS = [
    ("one word", ["t:rejo"], ["ctrl+z"], '["rejo" 4 4]'),
    ("then the typing", ["t:print lengt"], ["ctrl+z", "ctrl+z"], '["print leng" 10 10]'),
    ("a listing", ["t:zzq"], ["ctrl+z"], '["zzq" 3 3]'),
    ("mixed case", ["t:qzt"], ["ctrl+z"], '["qzt" 3 3]'),
    ("a path", ["t:system/opt"], ["ctrl+z"], '["system/opt" 10 10]'),
    ("a refinement", ["t:append/o"], ["ctrl+z"], '["append/o" 8 8]'),
    ("a file", ["t:%src/no"], ["ctrl+z"], '["%src/no" 7 7]'),
    ("mid-line", ["t:x: appe 1 2", "Left", "Left", "Left", "Left"], ["ctrl+z"], '["x: appe 1 2" 7 11]'),
    ("typing after it", ["t:rejo"], ["t:x", "ctrl+z", "ctrl+z"], '["rejo" 4 4]'),
    ("redone", ["t:rejo"], ["ctrl+z", "ctrl+y"], '["rejoin" 6 5]'),
]

FRESH = '["" 0 0]'
app = App(SCRIPT)
app.input_state(FRESH)
results = {}
for steps, want in ROWS:
    for s in steps:
        app.type(s[2:]) if s.startswith("t:") else app.keys(s)
    app.keys("Tab")
    got = app.input_state(want)
    results[steps[0][2:]] = got
    if want:
        g.check_equal(got, want, "%s and Tab" % " ".join(steps))
    app.keys("Escape")
    app.input_state(FRESH)
for what, before, after, want in UNDO_ROWS:
    for steps in (before, ["Tab"], after):
        for s in steps:
            app.type(s[2:]) if s.startswith("t:") else app.keys(s)
    app.check_input(want, "undo after a completion: " + what)
    app.keys("Escape")
    app.input_state(FRESH)
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "status")


def listing(token):
    """The words of the listing line shown for the token (the line before its input, which Escape
    left as typed)."""
    if ">> " + token not in lines:
        return None
    i = lines.index(">> " + token)
    return lines[i - 1][3:].split(" ") if lines[i - 1].startswith(">> ") else None


g.check_equal(listing("zzq-"), ["zzq-alpha", "zzq-beta"], "two words listed, sorted")
qzt = results["qzt"][2:results["qzt"].rindex('"')]
words = listing(qzt)
g.check(words is not None and set(words) == {"Qzt-b", "qzt-a", "qzt-b2"},
        "the mixed-case words listed: %r" % words)
folded = sorted(w.casefold() for w in words or [])
prefix = os.path.commonprefix([folded[0], folded[-1]]) if folded else None
g.check_equal(qzt.casefold(), prefix, "the completed beginning is common to all")
g.check_equal(folded, [w.casefold() for w in words or []], "listed in case-folded order")
ls = subprocess.run(["ls", "-1p", SRC], capture_output=True, text=True).stdout.split("\n")[:-1]
g.check_equal(sorted(listing("%src/") or []), sorted(ls), "%src/ lists the folder")
g.check_equal(listing("%src/main."), ["main.cpp", "Main.h"], "case-insensitive file prefix")
g.check(not any(l.startswith("***") for l in lines), "no errors")
g.done()
