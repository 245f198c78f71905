"""Selection, copy and cut on the real console, the clipboard read back with xclip: Ctrl+C and
Ctrl+X without a selection, ranges made with Shift and with the mouse deleted, a plain click,
Select All copying hidden input masked, the right button in mouse copy-and-paste mode, and a drag
below the window that scrolls until the button is released; a drag of the scroll bar, which selects
nothing."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, clipboard, set_clipboard, written

HOME = os.environ["HOME"]
GEO = os.path.join(HOME, "geo.out")

# F7 writes the console's timer ticks so far and the terminal's view and selection:
# [ticks top line-y line-h char-width pad-left selects].
SCRIPT = """
ticks: 0
on-time-f7: :gui-console-ctx/console/actors/on-time
gui-console-ctx/console/actors/on-time: func [face event][ticks: ticks + 1 on-time-f7 face event]
awake-f7: :system/view/awake
system/view/awake: func [event /with face /local t][
	if all [not with  event/type = 'key-down  event/key = 'F7][
		t: gui-console-ctx/terminal
		write %%%s append mold/flat reduce [ticks t/top t/line-y t/line-h t/char-width t/pad-left copy t/selects] newline
	]
	either with [awake-f7/with event face][awake-f7 event]
]
""" % GEO


def geo(ticks=False):
    """[top line-y line-h char-width pad-left selects]; with ticks, (top, the ticks so far)."""
    if os.path.exists(GEO):
        os.remove(GEO)
    app.keys("F7")
    text = written(GEO, "\n", 120)
    if text is None:
        raise AssertionError("no geometry")
    n, top, line_y, line_h, cw, pad, sel = text.strip()[1:-1].split(" ", 6)
    if ticks:
        return int(top), int(n)
    return int(top), int(line_y), int(line_h), float(cw), int(pad), sel


def input_point(i):
    """The point on the input line (prompt ">> ") before input character i."""
    _, line_y, line_h, cw, pad, _ = geo()
    return int(pad + (3 + i) * cw + cw / 3), line_y + line_h // 2


def drag(p1, p2):
    g.xdotool("mousemove", "--sync", "--window", app.xid, *p1)
    g.xdotool("mousedown", 1)
    g.xdotool("mousemove", "--window", app.xid, p1[0] + 1, p1[1])
    g.xdotool("mousemove", "--window", app.xid, *p2)


def thumb_point():
    """The middle of the scroll bar's thumb: the longest run of its colour down the bar's middle
    (the arrows have that colour too, in shorter runs)."""
    _, _, w, h = g.client_geometry(app.xid)
    shot = g.screenshot(os.path.join(HOME, "bar.png"), app.xid)
    out = subprocess.run(["convert", shot, "-crop", "1x%d+%d+0" % (h, w - 7), "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True, timeout=60).stdout
    best, run, start = (0, 0), 0, 0
    for y, line in enumerate(out.splitlines()[1:]):
        if "(126,129,130)" in line.replace(" ", ""):
            start = y if run == 0 else start
            run += 1
            best = max(best, (run, start))
        else:
            run = 0
    g.check(best[0] > 10, "the scroll bar's thumb shows")
    return w - 7, best[1] + best[0] // 2


FRESH = '["" 0 0]'
app = App(SCRIPT)
app.keys("F12")  # no menu bar: the console face starts at the window's origin
app.input_state(FRESH)

app.type("hello")
app.keys("ctrl+c")
app.check_input('["hello" 5 5]', "Ctrl+C leaves the input")
g.check_equal(clipboard(), "hello", "Ctrl+C without a selection copies the input")
app.type(" world")
app.keys("ctrl+x")
app.check_input(FRESH, "Ctrl+X without a selection clears the input and its undo records")
g.check_equal(clipboard(), "hello world", "and copies it")

# Ranges on the input line deleted: the caret ends at the range's start.
for keys, want in [
    (["shift+Left", "shift+Left", "shift+Left", "BackSpace"], '["abc" 3 7]'),
    (["Home", "shift+Right", "shift+Right", "Delete"], '["cdef" 0 7]'),
    (["Left", "shift+ctrl+Left", "t:X"], '["Xf" 1 8]'),
]:
    app.type("abcdef")
    for k in keys:
        app.type(k[2:]) if k.startswith("t:") else app.keys(k)
    app.check_input(want, "abcdef, then %s" % " ".join(keys))
    app.keys("Escape")
    app.input_state(FRESH)

# The mouse: a backwards drag over cde, deleted; a click without a drag.
app.type("abcdef")
app.sync()
drag(input_point(5), input_point(2))
g.xdotool("mouseup", 1)
app.keys("BackSpace")
app.check_input('["abf" 2 7]', "a backwards drag over cde deleted")
g.click(app.xid, *input_point(1))
app.check_input('["abf" 1 7]', "a click moves the caret")
g.check_equal(geo()[5], "[]", "and leaves no selection")
app.keys("Escape")

# Select All copies the buffer as drawn: hidden input masked.
app.line('pw: ask/hide "pw: " ()')
app.line("secret")
app.type("last")
app.keys("alt+a", "ctrl+c")
app.sync()
copied = clipboard() or ""
g.check("pw: ******" in copied.split("\n"), "the hidden line copied masked")
g.check("secret" not in copied, "the hidden text is not on the clipboard")
g.check(copied.endswith("\n>> last"), "the copy ends with the input line: %r" % copied[-20:])
app.keys("Escape")

# Mouse copy-and-paste mode: the right button copies a selection, or pastes.
app.line("gui-console-ctx/cfg/mouse-paste?: 'true gui-console-ctx/toggle-mouse-mode")
app.type("abc")
app.keys("shift+Home")
g.click(app.xid, 100, 100, 3)
app.sync()
g.check_equal(clipboard(), "abc", "a right click copies the selection")
g.check_equal(geo()[5], "[]", "and clears it")
set_clipboard("zz")
g.click(app.xid, 110, 100, 3)
app.check_input('["zzabc" 2 4]', "a right click without a selection pastes")
app.keys("Escape")

# A drag below the window scrolls towards the newest line, a line per tick, until released.
app.line('loop 120 [print "row"]')
app.sync()
g.xdotool("mousemove", "--sync", "--window", app.xid, 120, 120)
g.xdotool("click", "--repeat", "15", "4")
top0 = geo()[0]
_, _, line_h, _, _, _ = geo()
out = g.client_geometry(app.xid)
drag((50, 40), (50, out[3] + 40))
top1, _, _, _, _, sel = g.wait_for(lambda: (r := geo())[0] > top0 + 2 and r, interval=0.1) or geo()
g.xdotool("mouseup", 1)
top2, ticks2 = geo(ticks=True)  # F7 comes after the release
# Two of the console's timer ticks after the release, each of which would scroll if it went on.
top3 = (g.wait_for(lambda: (r := geo(ticks=True))[1] >= ticks2 + 2 and r, interval=0.1) or geo(ticks=True))[0]
g.check(top1 > top0 + 2, "the view scrolled while the button was held: top %d, then %d" % (top0, top1))
start, _, end, _ = (int(x) for x in sel[1:-1].split())
g.check(end > start, "the selection follows the scroll: %s" % sel)
g.check_equal(top3, top2, "releasing the button stops the scroll")

# The scroll bar is no text: pressing and dragging its thumb scrolls and selects nothing.
app.line('loop 300 [print "row"]')
app.sync()
top0 = geo()[0]
tx, ty = thumb_point()
drag((tx, ty), (tx, ty - 80))
g.xdotool("mouseup", 1)
top1, _, _, _, _, sel = geo()  # read before the key's own handling brings the view back to the end
g.check(1 < top1 < top0, "dragging the thumb up scrolls as far as the thumb went: top %d, then %d" % (top0, top1))
g.check_equal(sel, "[]", "and selects nothing")

code, lines, notes = app.finish(0)
g.check_equal(code, 0, "status")
g.check(not any(l.startswith("***") for l in lines), "no errors: %r" % [l for l in lines if l.startswith("***")])
g.done()
