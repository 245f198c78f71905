"""A combo whose pop-up is open when it goes away (taken out of its pane, its window closed) leaves
no grab behind: clicks and keys reach the program's windows again. Also a grab GTK holds on a
widget that is not mapped, however it came about, is let go when input arrives."""
import guitest as g
from controls_fixture import Controls

FACES = [
    ("b", "type: 'button text: \"Press\"", (10, 10), (80, 24)),
    ("f", "type: 'field text: \"\"", (100, 10), (120, 24)),
    ("dl", "type: 'drop-list data: [\"x\" \"y\"]", (10, 60), (120, 24)),
    ("dd", "type: 'drop-down data: [\"p\" \"q\"]", (150, 60), (120, 24)),
]
# A second window whose drop-list's pop-up is open when the window is closed.
SETUP = """w2: make face! [type: 'window text: "second" offset: 0x200 size: 200x100 pane: reduce [
	dl2: make face! [type: 'drop-list data: ["x" "y"] offset: 10x10 size: 120x24 extra: 'dl2]
]]"""

c = Controls(FACES, setup=SETUP)


def answers(what):
    """The button takes a click and the field typed text once the path is over."""
    c.click("b")
    g.check_equal([e for e in c.events() if e.startswith("[click")], ["[click b]"], what + ": a click")
    c.ask('f/text: copy ""')
    c.click("f")
    c.type("ok")
    g.check_equal(c.value("f/text"), '"ok"', what + ": typed text")


def open_dl2():
    c.ask("view/no-wait w2 test-drawn w2/state/1 test-settle w2/state/1")
    g.click(int(c.value("test-xid w2/state/1")), 30, 22)


# (what, opens the pop-up, takes its control away)
CASES = [
    ("drop-list out of its pane", lambda: c.click("dl"), "remove find w/pane dl show w"),
    ("drop-down out of its pane", lambda: c.click("dd", dx=110), "remove find w/pane dd show w"),
    ("drop-list's window closed", open_dl2, "unview w2"),
]
for what, opens, takes in CASES:
    opens()
    g.check(g.wait_for(lambda: (c.value("test-grab") or "").endswith(" true]")), what + ": the pop-up open")
    c.ask(takes)
    answers(what)
    g.check_equal(c.value("test-grab"), "none", what + ": no grab left")

c.ask("test-stuck-grab")
answers("a grab on a widget that is not mapped")
c.finish()
g.done()
