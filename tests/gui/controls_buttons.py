"""Buttons, toggles, checks, radios, fields and texts as native controls: one table of cases, each
an action (a real click or keys through XTEST, or a facet set by the script) with the events it
must make and the face's and the widget's state after it."""
import subprocess

import guitest as g
from controls_fixture import Controls

FACES = [
    ("b", "type: 'button text: \"Press\"", (10, 10), (80, 23)),
    ("t", "type: 'toggle text: \"Toggle\"", (100, 10), (80, 23)),
    ("c", "type: 'check text: \"Three\" flags: [tri-state] data: false", (190, 10), (90, 24)),
    ("c2", "type: 'check text: \"Two\" data: false", (290, 10), (90, 24)),
    ("r1", "type: 'radio text: \"One\" data: true", (10, 40), (80, 24)),
    ("r2", "type: 'radio text: \"Two\" data: false", (100, 40), (80, 24)),
    ("f", "type: 'field text: \"\"", (10, 80), (150, 24)),
    ("p", "type: 'field text: \"secret\" flags: [password]", (170, 80), (120, 24)),
    ("h", "type: 'field text: \"\" options: [hint: \"type here\"]", (10, 120), (150, 24)),
    ("n", "type: 'field text: \"\"", (170, 120), (150, 24)),
    ("x", "type: 'text text: \"Label\"", (10, 160), (100, 24)),
    # A check below the theme's least size, laid out larger than its face over the button under it.
    ("nb", "type: 'button text: \"Under\"", (200, 160), (80, 24)),
    ("tc", "type: 'check text: \"c\" data: false", (200, 160), (5, 5)),
]

c = Controls(FACES)


def state(name):
    return c.value("test-control %s" % name)


# (what, action, expected events, [(expression, molded value)])
CASES = [
    ("button click", lambda: c.click("b"), ["[click b]"], []),
    ("button text set by the script", lambda: c.ask('b/text: "Again"'), [], []),
    ("toggle on", lambda: c.click("t"), ["[change t]"], [("t/data", "true"), ("test-control t", "[true false]")]),
    ("toggle off", lambda: c.click("t"), ["[change t]"], [("t/data", "false"), ("test-control t", "[false false]")]),
    ("toggle set by the script", lambda: c.ask("t/data: true"), [], [("test-control t", "[true false]")]),
    ("tri-state check 1", lambda: c.click("c"), ["[change c]"], [("c/data", "true"), ("test-control c", "[true false]")]),
    ("tri-state check 2", lambda: c.click("c"), ["[change c]"], [("c/data", "none"), ("test-control c", "[false true]")]),
    ("tri-state check 3", lambda: c.click("c"), ["[change c]"], [("c/data", "false"), ("test-control c", "[false false]")]),
    ("two-state check 1", lambda: c.click("c2"), ["[change c2]"], [("c2/data", "true")]),
    ("two-state check 2", lambda: c.click("c2"), ["[change c2]"], [("c2/data", "false")]),
    ("check none shows indeterminate", lambda: c.ask("c/data: none"), [], [("test-control c", "[false true]")]),
    ("two-state check none is unchecked", lambda: c.ask("c2/data: none"), [], [("test-control c2", "[false false]")]),
    ("checked radio stays checked", lambda: c.click("r1"), [], [("r1/data", "true"), ("test-control r1", "[true false]")]),
    ("unchecked radio reports a click", lambda: c.click("r2"), ["[click r2]"],
     [("r2/data", "false"), ("test-control r2", "[false false]"), ("same? w/selected r2", "true")]),
    ("radio unchecked by the script", lambda: c.ask("r1/data: false"), [], [("test-control r1", "[false false]")]),
    # Releases of the button and of each key report the edit selection.
    ("typing into a field", lambda: (c.click("f"), c.type("ab")),
     ["[focus f]", "[select f]", '[key f #"a"]', "[change f]", "[select f]", '[key f #"b"]', "[change f]",
      "[select f]"],
     [("f/text", '"ab"'), ("same? w/selected f", "true")]),
    ("Enter in a field", lambda: c.keys("Return"), ['[key f #"^M"]', "[select f]"],
     [("f/text", '"ab"'), ("test-control f", '["ab" true 9679 ""]')]),
    ("field text set by the script", lambda: c.ask('f/text: "xyz"'), [], [("test-control f", '["xyz" true 9679 ""]')]),
    ("password field", lambda: None, [], [("test-control p", '["secret" false 9679 ""]')]),
    ("hint", lambda: None, [], [("test-control h", '["" true 9679 "type here"]')]),
    ("a tiny check takes no click outside its face", lambda: c.click("nb", 12, 10), ["[click nb]"],
     [("tc/data", "false")]),
]

for what, action, want_events, facets in CASES:
    action()
    events = c.events()
    # A click into a field also focuses it and ends the focus of the last one: only the events
    # of the case's own face are compared, in order.
    if what != "typing into a field":
        events = [e for e in events if not e.startswith(("[focus", "[unfocus"))]
    else:
        events = [e for e in events if not e.startswith("[unfocus")]
    g.check_equal(events, want_events, what + ": events")
    for expr, want in facets:
        g.check_equal(c.value(expr), want, "%s: %s" % (what, expr))

# What a press on an unchecked radio reports, seen from the radio alone: nothing while Tab is held;
# a click, then a change when the push ends while the focus is elsewhere (moved away during the
# press); only the change when the pointer leaves the held radio and the press ends outside.
def press(name, during, release_at=None):
    c.move(name)
    g.xdotool("mousedown", 1)
    c.ask(during)
    if release_at:
        c.move(*release_at)
    g.xdotool("mouseup", 1)
    return c.events()


def tab_held_click(name):
    g.xdotool("keydown", "Tab")
    c.click(name)
    events = c.events()  # the script takes the click while Tab is still down
    g.xdotool("keyup", "Tab")
    return events + c.events()


def click_before_tab(name):
    # The script takes no input until the file is there: the click waits in the queue, and Tab,
    # pressed after it, is down when the click is handled.
    c.script.send('print "waiting" until [exists? %go] delete %go')
    c.script.expect("waiting")
    c.click(name)
    g.xdotool("keydown", "Tab")
    open(g.tmp_path("go"), "w").close()
    events = [line[3:] for line in c.script.lines_until("end") if line.startswith("EV ")]
    g.xdotool("keyup", "Tab")
    return events + c.events()


RADIO_CASES = [
    ("a click with Tab held", lambda: tab_held_click("r2"), []),
    ("a click handled late, after a Tab pressed later", lambda: click_before_tab("r2"), ["[click r2]"]),
    ("the focus leaves during the press", lambda: press("r2", "w/selected: f"), ["[click r2]", "[change r2]"]),
    ("the press ends outside", lambda: press("r2", "w/selected: f", ("x",)), ["[change r2]"]),
]
for what, action, want_events in RADIO_CASES:
    c.events()
    events = [e for e in action() if e.endswith(" r2]") and not e.startswith(("[focus", "[unfocus"))]
    g.check_equal(events, want_events, what + ": events")
    g.check_equal(c.value("r2/data"), "false", what + ": the radio stays unchecked")

# The picture: the password shows its dots, the empty field its hint, and a field without hint
# shows nothing.
def ink(png, x, y, w, h):
    part = g.crop(png, x + 4, y + 4, w - 8, h - 8, png + ".%d.%d.png" % (x, y))
    out = subprocess.run(["convert", part, "-threshold", "60%", "-negate", "-format", "%[fx:mean]", "info:"],
                         capture_output=True, text=True).stdout.strip()
    return float(out or 0)


c.ask("w/selected: x")  # nothing focused shows the hint
pic = c.picture("hint")
g.check(ink(pic, 10, 120, 150, 24) > 0.01, "the hint shows in the empty field")
g.check(ink(pic, 170, 120, 150, 24) == 0, "an empty field without hint shows nothing")
c.finish()
g.done()
