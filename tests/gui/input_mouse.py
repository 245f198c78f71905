"""Real pointer input (XTEST) over base faces that make-view made: a double click, wheel notches, a
move repeated at the same point, and entering and leaving a face with and without `all-over`, as
awake sees them."""
import guitest as g

SOURCE = g.logging_window(
    ("[down up dbl-click wheel over]", "[event/type event/face/text event/offset event/picked copy event/flags]"),
    'text: "mouse" size: 300x120 offset: 0x0',
    [("b1", "type: 'base text: \"edge\" size: 100x60 offset: 20x20"),
     ("b2", "type: 'base text: \"every\" size: 100x60 offset: 160x20 flags: 'all-over")])

script = g.Script(SOURCE)
xid = int(script.expect("ready"))


def events(*xdotool_steps):
    return script.events_of(*xdotool_steps)


def move(x, y):
    return ["mousemove", "--sync", "--window", xid, x, y]


def move_again(x, y):
    """A move to where the pointer already is (--sync would wait for a motion that never comes)."""
    return ["mousemove", "--window", xid, x, y]


def kinds(seen, face):
    return [l.split()[0][1:] for l in seen if l.split()[1] == '"%s"' % face]


events(move(290, 110))  # a corner of the window that is no face

# Entering and leaving: one `over` each way for a face without all-over, one per distinct move with it.
for face, x in (("edge", 30), ("every", 170)):
    # One round trip a move: moves made while the program is not reading its input (a loaded
    # machine) reach it as one, at the last point.
    seen = [line for step in (move(x, 30), move_again(x, 30), move(x + 10, 40), move(x + 20, 45), move(290, 110))
            for line in events(step)]
    own = [l for l in seen if l.split()[1] == '"%s"' % face]
    away = [("[away]" in l) for l in own]
    want = [False, True] if face == "edge" else [False, False, False, True]
    g.check_equal(away, want, "over events of %s (away or not): %s" % (face, own))
    g.check('[over "%s" (10, 10) 0 []]' % face == own[0], "the first over at the face's own point: %s" % own)

# The same point again: nothing, even for a face that wants every move.
events(move(200, 50))
g.check_equal(events(move_again(200, 50)), [], "a move to where the pointer is")

# A double click: down, up, down, dbl-click, up; the second down carries no button of its own.
events(move(60, 50))
seen = events(g.double_click)
g.check_equal(kinds(seen, "edge"), ["down", "up", "down", "dbl-click", "up"], "double click: %s" % seen)
g.check_equal(seen[0], '[down "edge" (40, 30) none [down]]', "the first down")

# Wheel notches: up one, down one.
for button, picked in ((4, "1.0"), (5, "-1.0")):
    seen = events(["click", button])
    g.check_equal(seen, ['[wheel "edge" (40, 30) %s []]' % picked], "wheel button %d" % button)

script.finish()
g.done()
