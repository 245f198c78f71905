"""Pasting into the real console from a clipboard that xclip owns: text at the caret with its undo
and redo, several lines submitted one input each, a line pasted at ask/hide kept out of the history
and out of the saved configuration, and Shift+Insert."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, set_clipboard as clip

HOME = os.environ["HOME"]
CFG = os.path.join(HOME, ".zem", "Zem-Console", "console-cfg.zem")

FRESH = '["" 0 0]'
app = App()
app.input_state(FRESH)

# Into xy with the caret after x; undo and redo move the caret with the text.
clip("abc")
app.type("xy")
app.keys("Left", "ctrl+v")
app.check_input('["xabcy" 4 3]', "abc pasted after x, one undo record")
app.keys("ctrl+z")
app.check_input('["xy" 1 2]', "undo takes abc out")
app.keys("ctrl+y")
app.check_input('["xabcy" 4 3]', "redo puts it back")
# A selection in the input is replaced by the pasted text.
app.keys("shift+Home", "shift+Insert")
app.check_input('["abcy" 3 5]', "Shift+Insert over a selection")
app.keys("Escape")
app.input_state(FRESH)

# CR LF and LF breaks: two inputs submitted, the last line left in the input.
clip("note {p1} 1\r\nnote {p2} 2\nnote {p3} 3")
app.keys("ctrl+v")
app.check_input('["note {p3} 3" 11 1]', "the third line waits in the input")
app.keys("Escape")
app.input_state(FRESH)

# At ask/hide the pasted line is the answer and never history.
app.line('pw: ask/hide "pw: "')
clip("hunter2\n")
app.keys("ctrl+v")
app.input_state(FRESH)
app.line("note {pw} pw")
app.line("note {history} copy/part next system/console/history 4")
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "status")
g.check_equal(notes.get("p1"), "1", "first pasted line evaluated")
g.check_equal(notes.get("p2"), "2", "second pasted line evaluated")
g.check("p3" not in notes, "the third line was not submitted")
g.check_equal(notes.get("pw"), '"hunter2"', "the pasted line answers ask/hide")
g.check_equal(notes.get("history"),
              '["note {pw} pw" {pw: ask/hide "pw: "} "note {p2} 2" "note {p1} 1"]',
              "pasted lines in the history, the hidden one not")
with open(CFG, encoding="utf-8") as f:
    saved = f.read()
g.check("note {p2} 2" in saved and "hunter2" not in saved, "the saved history has no hidden line")
g.done()
