"""Facets native controls must show: para alignment at creation and after a change, an area's
wrapping with `wrap?: none`, a field made a password field by a flags change, a font with
underline and strike together, and checked check boxes and radios that keep their mark on a
coloured background."""
import subprocess

import guitest as g
from controls_fixture import Controls


def raster(png):
    """(width, height, rgb bytes) of a picture, read by ImageMagick."""
    w, h = g.size_of(png)
    data = subprocess.run(["convert", png, "-background", "white", "-flatten", "-depth", "8", "rgb:-"],
                          capture_output=True, check=True, timeout=20).stdout
    return w, h, data


def count(png, rect, test):
    """How many pixels of `rect` pass `test(r, g, b)`."""
    w, h, data = raster(png)
    x, y, rw, rh = rect
    return sum(1 for j in range(y, min(y + rh, h)) for i in range(x, min(x + rw, w))
               if test(*data[(j * w + i) * 3:(j * w + i) * 3 + 3]))


def ink(png, rect, test):
    """The bounding box (x0, y0, x1, y1) of the pixels of `rect` that pass `test(r, g, b)`, or None."""
    w, h, data = raster(png)
    x, y, rw, rh = rect
    xs, ys = [], []
    for j in range(y, min(y + rh, h)):
        for i in range(x, min(x + rw, w)):
            o = (j * w + i) * 3
            if test(data[o], data[o + 1], data[o + 2]):
                xs.append(i)
                ys.append(j)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def dark(r, gr, b):
    return r < 110 and gr < 110 and b < 110


def inked(r, gr, b):
    return r + gr + b < 600


def blue(r, gr, b):
    return b > 150 and b - r > 60


# ---- para alignment, wrapping, password -----------------------------------------------------------
right = "para: make para! [align: 'right] "
c = Controls([
    ("bt", "type: 'button text: \"R\" " + right, (10, 10), (120, 40)),
    ("tg", "type: 'toggle text: \"R\" " + right, (10, 60), (120, 30)),
    ("ck", "type: 'check text: \"R\" " + right, (10, 100), (120, 24)),
    ("rd", "type: 'radio text: \"R\" " + right, (10, 130), (120, 24)),
    ("fd", "type: 'field text: \"R\" " + right, (10, 160), (120, 24)),
    ("ar", "type: 'area text: \"R\" " + right, (10, 190), (120, 60)),
    ("bv", "type: 'button text: \"T\" para: make para! [v-align: 'top]", (10, 260), (120, 80)),
    ("aw", "type: 'area size: 100x60 para: make para! [wrap?: none]", (200, 10), (100, 60)),
    ("pw", "type: 'field text: \"secret\"", (200, 80), (100, 24)),
], size=(420, 360))

png = c.picture("align")
for name in ("bt", "tg", "ck", "rd", "fd", "ar"):
    x, y, w, h = c.rects[name]
    box = ink(png, c.rects[name], dark)
    g.check(box is not None and box[0] > x + w // 2, "%s: right-aligned text starts in the right half: %r" % (name, box))
x, y, w, h = c.rects["bv"]
box = ink(png, c.rects["bv"], dark)
g.check(box is not None and box[1] < y + h // 3, "top-aligned button text lies in the top third: %r" % (box,))

# A change of the para's alignment reaches the button and the area.
c.ask("bt/para/align: 'left ar/para/align: 'left")
png = c.picture("align2")
for name in ("bt", "ar"):
    x, y, w, h = c.rects[name]
    box = ink(png, c.rects[name], dark)
    g.check(box is not None and box[2] < x + w // 2, "%s: left-aligned text ends in the left half: %r" % (name, box))

# wrap?: none wraps: no horizontal bar, a vertical one.
c.ask("aw/text: append/dup copy {} {word } 40")
res = c.value("skip test-control aw 3")
g.check_equal(res, "[false true]", "area with wrap?: none: [horizontal-bar? vertical-bar?]")

# A flags change to password hides the text behind U+25CF; a change back shows it.
g.check_equal(c.value("pw/flags: [password] test-control pw"), '["secret" false 9679 ""]', "password field")
g.check_equal(c.value("pw/flags: none second test-control pw"), "true", "field no longer a password field")
c.finish()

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
for kind in ("label", "entry"):
    rows = {}
    for style in ("[underline]", "[strike]", "[underline strike]"):
        png = g.tmp_path("deco-%s-%d.png" % (kind, len(rows)))
        run = g.run_zem("""Zem []
w: test-font-widget '%s make font! [name: "DejaVu Sans" size: 16 style: %s] "HHHH"
test-pump 50
print test-dump-png w %%%s
""" % (kind, style, png))
        g.check_equal(run.returncode, 0, "status (%s)" % run.stderr.strip()[-300:])
        g.check("parsing error" not in run.stderr, "%s %s: no theme error: %s" % (kind, style, run.stderr.strip()[-300:]))
        w, h, data = raster(png)
        # rows where a dark run spans most of the text's width: the decoration lines (H has none)
        box = ink(png, (0, 0, w, h), inked)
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
