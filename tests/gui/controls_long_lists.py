"""A drop-list and a drop-down of more items than a menu shows in good time (their pop-up is then
a list): rows and selection follow the face's data through changes of many rows at once (the
selected row moved by an insertion before it, dropped by a removal that takes it), a click opens
the list and keys pick a row, and a list shrunk to a few items shows just those."""
import guitest as g
from controls_fixture import Controls

N = 1500
SETUP = 'items: collect [repeat i %d [keep rejoin ["item " i]]]' % N
c = Controls([("dl", "type: 'drop-list data: copy items selected: 1200", (10, 10), (150, 24)),
              ("d", "type: 'drop-down data: copy items", (200, 10), (150, 24))], setup=SETUP)

# (what, action, expected events, [(expression, molded value)])
CASES = [
    ("rows and selection", None, [], [("length? first test-control dl", str(N)), ("second test-control dl", "1199")]),
    ("many rows inserted before the selected one", "insert dl/data collect [repeat i 50 [keep {new}]]", [],
     [("length? first test-control dl", str(N + 50)), ("second test-control dl", "1249"),
      ("pick first test-control dl 1250", '"item 1200"')]),
    ("many rows removed with the selected one", "remove/part skip dl/data 1200 100", [],
     [("length? first test-control dl", str(N - 50)), ("second test-control dl", "-1")]),
    ("programmatic selection", "dl/selected: 10", [], [("second test-control dl", "9")]),
    ("a row picked in the opened list", lambda: (c.click("dl"), c.keys("Down", "Return")),
     ["[select dl]", "[change dl]"], [("dl/selected", "11"), ("second test-control dl", "10")]),
    ("a drop-down's row picked", lambda: (c.click("d", dx=142), c.keys("End", "Return")),
     ["[select d]", "[change d]"], [("d/text", '"item %d"' % N)]),
    ("shrunk to a few items", 'dl/data: ["x" "y"]', [], [("test-control dl", '[["x" "y"] -1]')]),
]

for what, action, want_events, facets in CASES:
    if callable(action):
        action()
        events = c.events()
    else:
        events = c.ask(action or "none")[0]
    events = [e for e in events if not e.startswith(("[focus", "[unfocus", "[key", "[click"))]
    g.check_equal(events, want_events, what + ": events")
    for expr, want in facets:
        g.check_equal(c.value(expr), want, "%s: %s" % (what, expr))
c.finish()
g.done()
