"""Real pointer input (XTEST) over faces that make-view made, as awake sees the button state: a
release no longer holds its button, a right press while a left press holds the pointer makes no
`alt-down`, a drag out of a face leaves it once and does not come back, and a window with
`all-over` hears the moves in its own area, also when the pointer comes back from a child."""
import guitest as g

SOURCE = g.logging_window(
    ("[down up mid-down mid-up alt-down alt-up over]", "[event/type event/face/text copy event/flags]"),
    'text: "window" size: 300x120 offset: 0x0 flags: \'all-over',
    [("b1", "type: 'base text: \"b1\" size: 100x60 offset: 20x20"),
     ("b2", "type: 'base text: \"b2\" size: 100x60 offset: 160x20"),
     ("bt", "type: 'button text: \"bt\" size: 60x30 offset: 180x85")])

script = g.Script(SOURCE)
xid = int(script.expect("ready"))


def events(*xdotool_steps):
    return script.events_of(*xdotool_steps)


def move(x, y):
    return ["mousemove", "--sync", "--window", xid, x, y]


def of(seen, *faces):
    return [l for l in seen if l.split()[1].strip('"') in faces]


events(move(60, 50))

# Each button: its press holds it, its release no more
for button, down, up, flag in ((1, "down", "up", "down"), (2, "mid-down", "mid-up", "mid-down"),
                               (3, "alt-down", "alt-up", "alt-down")):
    seen = of(events(["mousedown", button], ["mouseup", button]), "b1")
    g.check_equal(seen, ['[%s "b1" [%s]]' % (down, flag), '[%s "b1" []]' % up], "button %d" % button)

# A right press while the left one holds the pointer on b2: no alt-down (its release still reports)
events(move(200, 50))
seen = of(events(["mousedown", 1], ["click", 3], ["mouseup", 1]), "b2")
g.check_equal([l.split()[0][1:] for l in seen], ["down", "alt-up", "up"], "right press during a capture: %s" % seen)
g.check_equal(seen[-1], '[up "b2" []]', "the left release")

# A drag out of b1 into the window's area: one over with away, none back, nothing after the release
events(move(60, 50))
seen = of(events(["mousedown", 1], move(80, 50), move(130, 100), move(135, 105), move(140, 100), ["mouseup", 1],
                 move(145, 100)), "b1")
g.check_equal(seen, ['[down "b1" [down]]', '[over "b1" [away down]]', '[up "b1" []]'], "a drag out of b1")

# The window with all-over: a move in its own area is an over for it, each distinct move one.
# One round trip a move: moves made while the program is not reading its input reach it as one.
seen = of(events(move(140, 105)) + events(move(145, 108)), "window")
g.check_equal(seen, ['[over "window" []]', '[over "window" []]'], "moves in the window's area")
# From a child back into the window's area: the child's away, then the window's over
seen = events(move(60, 50)) + events(move(140, 50))
g.check_equal(seen[-2:], ['[over "b1" [away]]', '[over "window" []]'], "back from a child: %s" % seen)

# Over a native control, the moves are the control's, not the window's
seen = events(move(200, 100), move(205, 102), move(210, 104))
g.check_equal(of(seen, "window"), [], "moves over a button in the window: %s" % seen)

script.finish()
g.done()
