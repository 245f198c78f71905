"""Facets native controls must show: para alignment at creation and after a change, an area's
wrapping with `wrap?: none`, and a field made a password field by a flags change."""
import guitest as g
from controls_fixture import Controls


def dark(r, gr, b):
    return r < 110 and gr < 110 and b < 110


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
    box = g.ink_box(png, c.rects[name], dark)
    g.check(box is not None and box[0] > x + w // 2, "%s: right-aligned text starts in the right half: %r" % (name, box))
x, y, w, h = c.rects["bv"]
box = g.ink_box(png, c.rects["bv"], dark)
g.check(box is not None and box[1] < y + h // 3, "top-aligned button text lies in the top third: %r" % (box,))

# A change of the para's alignment reaches the button and the area.
c.ask("bt/para/align: 'left ar/para/align: 'left")
png = c.picture("align2")
for name in ("bt", "ar"):
    x, y, w, h = c.rects[name]
    box = g.ink_box(png, c.rects[name], dark)
    g.check(box is not None and box[2] < x + w // 2, "%s: left-aligned text ends in the left half: %r" % (name, box))

# wrap?: none wraps: no horizontal bar, a vertical one.
c.ask("aw/text: append/dup copy {} {word } 40")
res = c.value("skip test-control aw 3")
g.check_equal(res, "[false true]", "area with wrap?: none: [horizontal-bar? vertical-bar?]")

# A flags change to password hides the text behind U+25CF; a change back shows it.
g.check_equal(c.value("pw/flags: [password] test-control pw"), '["secret" false 9679 ""]', "password field")
g.check_equal(c.value("pw/flags: none second test-control pw"), "true", "field no longer a password field")
c.finish()

g.done()
