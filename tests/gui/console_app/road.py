"""The road of typed lines through the real console: the result after "==", a float formed, no
result line for print, an error followed by an empty line, a block continued after the "[    "
cue, "]" refused at once and shown near its text, Escape, the result cut to the console's width,
and the history rules."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App


PROMPTS = (">> ", "[    ", "fn> ")


def after(lines, typed):
    """The lines printed after the last line that shows `typed` after a prompt."""
    for i in range(len(lines) - 1, -1, -1):
        if any(lines[i] == p + typed for p in PROMPTS):
            return lines[i + 1:]
    return None


app = App()
typed = ["1 + 2", "1.5 * 2", "print 1", "1 / 0", "[", "1 + 1]", "]", "x: 10", "", "abc\x1b",
         "system/console/size: 80x25", "append/dup copy {} #\"x\" 200",
         "system/console/prompt: does [\"fn> \"]", "append/dup copy {} #\"y\" 200",
         "system/console/prompt: does [1 / 0]", "3 + 4"]
for t in typed:
    if t.endswith("\x1b"):
        app.type(t[:-1])
        app.keys("Escape")
    else:
        app.line(t)
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "dump's quit status")


def between(typed_line):
    out = []
    for l in after(lines, typed_line) or []:
        if l.startswith(PROMPTS):
            break
        out.append(l)
    return out


rows = [
    ("1 + 2", ["== 3"]),
    ("1.5 * 2", ["== 3.0"]),
    ("print 1", ["1"]),
    ("1 / 0", ["*** Math Error: attempt to divide by zero", "*** Where: /", "*** Near : [1 / 0] ", ""]),
    ("1 + 1]", ["== [", "    1 + 1", "]"]),
    ("x: 10", ["== 10"]),
]
for t, want in rows:
    g.check_equal(between(t), want, "output of %r" % t)

g.check(">> [" in lines and "[    1 + 1]" in lines, "the continuation cue: %r" % lines[:20])
refused = between("]")
g.check(len(refused) > 0 and refused[0].startswith("*** Syntax Error"), "] alone: %r" % refused)
g.check('*** Near : "]"' in refused, "a load error is near the typed text: %r" % refused)
g.check_equal(between("abc"), ["(escape)"], "Escape abandons the input, shown as typed")
g.check_equal(between(""), [], "an empty line prints nothing")
failed = between("system/console/prompt: does [1 / 0]")
g.check_equal(failed, ["== func [][1 / 0]", "*** Math Error: attempt to divide by zero",
                      "*** Where: system/console/prompt", "*** Near : [1 / 0]"],
              "a failing prompt is printed once")
g.check_equal(between("3 + 4"), ["== 7"], "then the default prompt is used")

# The cut: "==", a blank, then the text up to the width less the prompt, then "..."
def cut(text, cols, prompt):
    limit = cols - 3
    if len(text) <= limit:
        return text
    return text[:max(1, limit - len(prompt) - 1)] + "..."


long_x = between('append/dup copy {} #"x" 200')
g.check_equal(long_x, ["== " + cut("{" + "x" * 200 + "}", 80, ">> ")], "a long result in 80 columns")
g.check_equal(len(long_x[0]), 79, "the cut line's length")
long_y = between('append/dup copy {} #"y" 200')
g.check_equal(long_y, ["== " + cut("{" + "y" * 200 + "}", 80, "fn> ")], "the cut under a function prompt")
g.done()
