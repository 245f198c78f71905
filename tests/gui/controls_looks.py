"""How native controls look: checked check boxes and radios keep their mark on a coloured
background, a list with no selection highlights no row, and a font with underline and strike
together shows both."""
import guitest as g
from controls_fixture import Controls


def count(png, rect, test):
    """How many pixels of `rect` pass `test(r, g, b)`."""
    w, h, data = g.raster(png)
    x, y, rw, rh = rect
    return sum(1 for j in range(y, min(y + rh, h)) for i in range(x, min(x + rw, w))
               if test(*data[(j * w + i) * 3:(j * w + i) * 3 + 3]))


def inked(r, gr, b):
    return r + gr + b < 600


def blue(r, gr, b):
    return b > 150 and b - r > 60


# ---- check marks on colours -------------------------------------------------------------------------
# A checked box and radio show the theme's blue mark with a colour of their own and inside a
# coloured panel (as the layout rules give them); unchecked ones show none.
c = Controls([
    ("c1", "type: 'check text: \"on\" data: true color: 200.200.200", (10, 10), (80, 24)),
    ("r1", "type: 'radio text: \"on\" data: true color: 200.200.200", (10, 40), (80, 24)),
    ("c2", "type: 'check text: \"off\" data: false color: 200.200.200", (10, 70), (80, 24)),
    ("r2", "type: 'radio text: \"off\" data: false color: 200.200.200", (10, 100), (80, 24)),
    ("p", "type: 'panel color: 246.245.244 pane: reduce [make face! [type: 'check text: {C} data: true"
          " offset: 5x5 size: 80x24 color: 246.245.244] make face! [type: 'radio text: {R} data: true"
          " offset: 5x35 size: 80x24 color: 246.245.244]]", (120, 10), (100, 70)),
], size=(240, 140))
png = c.picture("marks")
# A filled 14 px mark has well over 100 blue pixels; the focus-blue outline of an unfilled one
# about 55.
for name, rect in (("c1", c.rects["c1"]), ("r1", c.rects["r1"]), ("check in a panel", (120, 10, 100, 35)),
                   ("radio in a panel", (120, 45, 100, 35))):
    n = count(png, rect, blue)
    g.check(n >= 100, "%s: a checked mark is filled blue (%d blue pixels)" % (name, n))
for name in ("c2", "r2"):
    g.check(count(png, c.rects[name], blue) == 0, "%s: an unchecked mark is not" % name)
c.finish()

# ---- a list with no selection -----------------------------------------------------------------------
# The list takes the window's first focus and still shows no row selected.
c = Controls([("tl", "type: 'text-list data: [{one} {two} {three}]", (10, 10), (100, 80)),
              ("fd", "type: 'field text: {x}", (10, 100), (100, 24))], size=(140, 140))
g.check_equal(c.value("reduce [tl/selected  second test-control tl]"), "[-1 -1]", "list with no selection")
g.check_equal(count(c.picture("list"), c.rects["tl"], blue), 0, "no row highlighted")
c.finish()

# ---- underline and strike together ------------------------------------------------------------------
# The rows of both decorations are the union of the underline's and the strike's rows, in a label
# and in an entry, with no theme complaint.
STYLES = ("[underline]", "[strike]", "[underline strike]")
pictures = {(kind, style): g.tmp_path("deco-%s-%d.png" % (kind, i))
            for kind in ("label", "entry") for i, style in enumerate(STYLES)}
run = g.run_zem("Zem []\n" + "".join(
    'print test-dump-png test-font-widget \'%s make font! [name: "DejaVu Sans" size: 16 style: %s] "HHHH" %%%s\n'
    % (kind, style, png) for (kind, style), png in pictures.items()))
g.check_equal(run.returncode, 0, "status (%s)" % run.stderr.strip()[-300:])
g.check("parsing error" not in run.stderr, "no theme error: %s" % run.stderr.strip()[-300:])
for kind in ("label", "entry"):
    rows = {}
    for style in STYLES:
        png = pictures[(kind, style)]
        w, h, data = g.raster(png)
        # rows where ink spans most of the text's width: the decoration lines (H has none)
        box = g.ink_box(png, (0, 0, w, h), inked)
        lines = set()
        if box:
            for j in range(box[1], box[3] + 1):
                run_len = sum(1 for i in range(box[0], box[2] + 1) if inked(*data[(j * w + i) * 3:(j * w + i) * 3 + 3]))
                if run_len > (box[2] - box[0]) * 0.9:
                    lines.add(j)
        rows[style] = lines
    under, strike, both = rows["[underline]"], rows["[strike]"], rows["[underline strike]"]
    g.check(under and strike and not (under & strike), "%s: underline and strike rows differ" % kind)
    g.check(under <= both and strike <= both, "%s: both decorations drawn: %r %r %r" % (kind, under, strike, both))
g.done()
