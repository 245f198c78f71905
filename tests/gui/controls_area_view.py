"""A program brings an area's end into view: a scroller from get-scroller moves the area's view
over the scroller's own range (position 1 the start, max-size - page-size + 1 or more the end, in
proportion between), text just added included, and set-focus on an area whose caret lies below
its view scrolls the caret into view, as a chat log that shows its newest line. Checked by the
ink of the first and last lines, the only lines with text."""
import guitest as g

s = g.Script("""Zem []
lines: append/dup copy "" newline 40
w: layout [
	log: area 160x80 font-size 12
	other: field "other"
]
log/text: rejoin ["MMMM" lines "MMMM"]
w/text: "log" view/no-wait w
print ["ready" log/offset/x log/offset/y log/size/x log/size/y]
""" + g.EVAL_LOOP)
x, y, width, height = [round(float(v)) for v in s.expect("ready").split()]
xid = g.search("^log$")[0]
g.client_geometry(xid)
shots = iter(range(1000))


def ink():
    """The rows (top, bottom) of the dark ink inside the area, or None."""
    s.eval("test-settle w/state/1")
    path = g.tmp_path("area-%d.png" % next(shots))
    g.screenshot(path, xid)
    box = g.ink_box(path, (x + 2, y + 2, width - 24, height - 4), lambda r, gr, b: r + gr + b < 200)
    return box and (box[1] - y, box[3] - y)


def shows(where):
    """Waits until the area shows the first (top) or the last (bottom) line only, or none."""
    def ok():
        box = ink()
        if where == "middle":
            return box is None
        return box is not None and (box[1] < height // 2 if where == "top" else box[0] > height // 2)
    return g.wait_for(ok, timeout=10)


g.check(shows("top"), "the area starts at its first line")
first = ink()
s.eval("sc: get-scroller log 'vertical")
CASES = [
    ("sc/position: 100000", "bottom", "a scroller's position past the end shows the last line"),
    ("sc/position: 1", "top", "position 1 shows the first line"),
    ("sc/max-size: 100  sc/position: 100", "bottom", "position max-size (a page of 1) is the end"),
    ("sc/position: 1  sc/page-size: 10  sc/position: 91", "bottom", "position max-size - page-size + 1 is the end"),
    ("sc/position: 46", "middle", "half way shows neither the first nor the last line"),
    ("sc/position: 1", "top", "back at the top"),
    # text added and the view sent to its end at once, before GTK laid the new text out
    ('append log/text rejoin [lines "MMMM"]  sc/position: 91', "bottom", "text just added is the end"),
    ("sc/position: 1", "top", "back at the top of the longer text"),
]
for code, where, what in CASES:
    s.eval(code)
    g.check(shows(where), what + ": %s" % (ink(),))


def moved(position):
    """How far the first line moved up at a position of a long range."""
    s.eval("sc/position: %d" % position)
    g.wait_for(lambda: ink() is not None and ink()[1] < first[1], timeout=10)
    return first[1] - ink()[1]


s.eval("sc/page-size: 1  sc/max-size: 2000")
a, b = moved(4), moved(7)
g.check(a > 0 and abs(b - 2 * a) <= 1, "positions in proportion: 3 steps move the view %d pixels, 6 steps %d" % (a, b))
s.eval("sc/position: 1")
g.check(shows("top"), "back at the top")

# set-focus with the caret at the end (a log's selected at its last character): the last line shows.
# The area has the window's first focus: the focus goes to the field first.
s.eval("set-focus other")
s.eval("log/selected: as-pair length? log/text length? log/text")
g.check(shows("top"), "a new selection alone does not scroll")
s.eval("set-focus log")
g.check(shows("bottom"), "set-focus brings the caret at the end into view: %s" % (ink(),))

s.finish()
g.done()
