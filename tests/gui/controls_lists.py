"""Text lists, drop-downs and drop-lists: items from data (non-items take no row), selection, the
series changes of data (removal by item position, a sort refreshing the list, an insertion adding
its rows), and which changes make events: a programmatic selection none, the selected row again
none, a new row `select` then `change`; a press picks the row under the pointer. Rows are read
back from the widgets' models."""
import guitest as g
from controls_fixture import Controls

FACES = [
    ("l", "type: 'text-list data: [\"a\" 10 %b.txt] selected: 2", (10, 10), (100, 80)),
    ("l2", "type: 'text-list data: [\"x\"] selected: none", (120, 10), (100, 80)),
    ("l3", "type: 'text-list data: [\"a\" 10 \"b\" \"c\"]", (230, 10), (100, 80)),
    ("l4", "type: 'text-list data: [\"c\" \"a\" \"b\"]", (340, 10), (70, 80)),
    ("l5", "type: 'text-list data: next [\"a\" \"b\" \"c\"]", (10, 150), (100, 80)),
    ("d", "type: 'drop-down data: [\"one\" \"two\"] text: \"zz\"", (10, 110), (120, 24)),
    ("dl", "type: 'drop-list data: [\"one\" 2 <two>] selected: 2", (140, 110), (120, 24)),
]

c = Controls(FACES)

# (what, action, expected events, [(expression, molded value)])
CASES = [
    ("items and selection", None, [], [("test-control l", '[["a" "b.txt"] 1]'), ("l/selected", "2")]),
    ("selected none", None, [], [("test-control l2", '[["x"] -1]'), ("l2/selected", "-1")]),
    ("removal past a non-item", 'remove find l3/data "b"', [], [("test-control l3", '[["a" "c"] -1]')]),
    ("clear from a position", "clear next next l3/data", [], [("test-control l3", '[["a"] -1]')]),
    ("sort refreshes", "sort l4/data", [], [("test-control l4", '[["a" "b" "c"] -1]')]),
    ("append adds a row", 'append l4/data "d"', [], [("test-control l4", '[["a" "b" "c" "d"] -1]')]),
    ("insert adds rows", 'insert l4/data [10 "z" "y"]', [], [("test-control l4", '[["z" "y" "a" "b" "c" "d"] -1]')]),
    ("new data", 'l4/data: ["p" "q"]', [], [("test-control l4", '[["p" "q"] -1]')]),
    ("an item's text", 'append l4/data/2 "!"', [], [("test-control l4", '[["p" "q!"] -1]')]),
    ("an item's text removed", 'remove l4/data/1', [], [("test-control l4", '[["" "q!"] -1]')]),
    # Data not at its head: the rows are its items from its position on, whatever changes the
    # series before that position.
    ("data past its head", None, [], [("test-control l5", '[["b" "c"] -1]')]),
    ("appended past the head", 'append l5/data "d"', [], [("test-control l5", '[["b" "c" "d"] -1]')]),
    ("removed at the position", "remove l5/data", [], [("test-control l5", '[["c" "d"] -1]')]),
    ("inserted before the position", 'insert head l5/data "z"', [], [("test-control l5", '[["a" "c" "d"] -1]')]),
    ("selected counts from the position", "l5/selected: 2", [], [("test-control l5", '[["a" "c" "d"] 1]')]),
    ("programmatic selection", "l/selected: 1", [], [("test-control l", '[["a" "b.txt"] 0]')]),
    ("clicking the selected row", lambda: c.click("l", dy=8), [], [("l/selected", "1")]),
    ("a new row by key", lambda: c.keys("Down"), ["[select l]", "[change l]"],
     [("l/selected", "2"), ("test-control l", '[["a" "b.txt"] 1]')]),
    ("drop-down items", None, [], [("test-control d", '[["one" "two"] -1]')]),
    ("drop-list items and selection", None, [], [("test-control dl", '[["one" "two"] 1]')]),
    ("drop-list programmatic selection", "dl/selected: 1", [], [("test-control dl", '[["one" "two"] 0]')]),
    ("drop-down data appended", 'append d/data "three"', [], [("test-control d", '[["one" "two" "three"] -1]')]),
    ("typing into a drop-down", lambda: (c.click("d", dx=20), c.keys("End"), c.type("q")), ["[change d]"],
     [("d/text", '"zzq"')]),
]

for what, action, want_events, facets in CASES:
    if callable(action):
        action()
        events = c.events()
    else:
        events = c.ask(action or "none")[0]
    events = [e for e in events if not e.startswith(("[focus", "[unfocus", "[key"))]
    g.check_equal(events, want_events, what + ": events")
    for expr, want in facets:
        g.check_equal(c.value(expr), want, "%s: %s" % (what, expr))

# A press picks the list row under the pointer, not the selected one (row 2 is selected now), and
# none below the last row.
c.ask("append logged 'down")
for what, dy, want_events in (("a press on row 1", 8, ["[down l 1]", "[select l]", "[change l]"]),
                              ("a press below the rows", 70, ["[down l none]"])):
    c.click("l", dy=dy)
    events = [e for e in c.events() if not e.startswith(("[focus", "[unfocus", "[key"))]
    g.check_equal(events, want_events, what + ": events")
c.finish()
g.done()
