"""A tab in the real console goes to the next stop of whole columns, every four, as in a terminal: in
printed output (`1234^-x` puts x at column 8, `12345678^-x` at column 12) and in the input line (a
pasted `1234<tab>|` after the prompt ">> " shows the | at column 8), at 11 and 14 points. Read from
the window's picture (text in pure blue): the ink of the character after the tab is the ink of the
same character typed at that column without a tab, pixel for pixel."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App
from ink import Picture, blue_console

SHOT = os.path.join(os.environ["HOME"], "shot.png")

# Each pair: two lines that put their last character at the same column, one with a tab. The
# lines are printed alone, so each is one row of the picture, in this order.
PRINTED = [("1234^-x", "12345678x"), ("12345678^-x", "123456789012x"), ("1^-2^-x", "1   2   x")]


def rows_ink(pic):
    """The ink of each band of the picture, row by row, as a list of column lists."""
    return [[pic.row_ink(y, 0, pic.w - 25) for y in range(t, b + 1)] for t, b in pic.bands(width=pic.w - 25)]


def last_glyph(rows):
    """A row's last inked column and the ink of the few columns up to it: the right side of its
    last character, which a neighbour's ink does not reach."""
    right = max(x for x in range(len(rows[0])) if any(r[x] for r in rows))
    return right, [r[right - 3:right + 1] for r in rows]


def check_pairs(app, what, pairs, shown):
    """The pairs are the last rows drawn before `shown` more rows (the prompt, an input)."""
    deadline = time.monotonic() + 30
    while True:
        bands = rows_ink(Picture(app.xid, SHOT))
        rows = bands[-(2 * len(pairs) + shown):len(bands) - shown]
        got = [(last_glyph(rows[2 * i]), last_glyph(rows[2 * i + 1])) for i in range(len(pairs))] \
            if len(rows) == 2 * len(pairs) else None
        if (got and all(a == b for a, b in got)) or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    g.check(got is not None, "%s: the rows are drawn" % what)
    for (one, other), (a, b) in zip(pairs, got or []):
        g.check(a == b, "%s: %s draws its last character as %s does (columns %d and %d)" %
                (what, one, other, a[0], b[0]))


for size in (11, 14):
    blue_console("font-size: %d" % size)
    app = App()
    app.line(" ".join('print "%s"' % l for pair in PRINTED for l in pair))
    app.sync()
    check_pairs(app, "%d points, printed" % size, PRINTED, 1)
    # The input: ">> 1234<tab>|" pasted under "12345678|", with the caret at the input's start,
    # away from the characters compared.
    app.line('print "12345678|"')
    g.set_clipboard("1234\t|")
    app.keys("ctrl+v", "Home")
    app.sync()
    check_pairs(app, "%d points, the input line" % size, [("12345678|", ">> 1234^-|")], 0)
    app.keys("ctrl+k")
    code, lines, notes = app.finish(0)
    g.check_equal(code, 0, "status")
g.done()
