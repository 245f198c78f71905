"""Colouring console lines by datatype: highlight/add-styles over lines of text against the theme
map (one entry per styled token, in scan order; a bad token skipped; an unfinished string ends the
scan), and the terminal's painting: with color? off it never asks for styles, with color? on each
painted line gets them and the colours reach the screen where the tokens are drawn."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "support"), os.path.join(HERE, os.pardir, "support")]
import console_fixture as c  # noqa: E402
import guitest as g  # noqa: E402

c.require_console()

# (line, entries: start, length, theme key); the theme values are read from the terminal's map.
CASES = [
    ('"abc" 42', [(1, 5, "string!"), (7, 2, "integer!")]),
    ('x: 1.5 foo', [(1, 2, "set-word!"), (4, 3, "float!")]),
    ("foo bar", []),
    ('1 "unfinished', [(1, 1, "integer!")]),
    ('1 ) 2x3 50%', [(1, 1, "integer!"), (5, 3, "pair!"), (9, 3, "percent!")]),
    ("'w http://a.b/c 1.2.3", [(1, 2, "lit-word!"), (4, 12, "url!"), (17, 5, "tuple!")]),
    ('😀 "😀😀" integer!', [(3, 4, "string!")]),
    ("", []),
]

zem_str = lambda s: '"%s"' % s.replace("^", "^^").replace('"', '^"')  # noqa: E731
said, r = c.run("""
foreach [key] [string! integer! set-word! float! pair! percent! lit-word! url! tuple!][
	say form key select t/theme key
]
%s
say "none-dst" highlight/add-styles "1 2" none t/theme
""" % "\n".join('dst: copy [] highlight/add-styles %s dst t/theme say "case%d" dst' % (zem_str(line), i)
               for i, (line, _) in enumerate(CASES)))
for i, (line, entries) in enumerate(CASES):
    want = []
    for start, length, key in entries:
        want.append("%dx%d" % (start, length))
        want.append(said[key].strip("[]"))
    g.check_equal(said.get("case%d" % i), "[%s]" % " ".join(want), "styles of %r" % line)
g.check_equal(said.get("none-dst"), "[]", "without a style block the line is scanned and nothing is kept")

# Painting: add-styles counted through a wrapper, the screen read for the theme's colours.
s = c.script("""
calls: 0
styled: copy []
real: :highlight/add-styles
highlight/add-styles: func [src dst theme][
	calls: calls + 1
	append styled copy src
	real src dst theme
]
print "x: 42"
t/refresh/force
test-drawn ctx/win/state/1
say "off" calls
say "xid" test-xid ctx/win/state/1
say "metrics" reduce [t/line-h t/char-width t/pad-left]
test-wait-line 600000
t/color?: true
t/refresh/force
test-drawn ctx/win/state/1
say "on" reduce [calls last styled]
test-wait-line 600000
""")
g.check_equal(s.expect("off", 20 * c.SLOW), "0", "with color? off painting never calls add-styles")
xid = s.expect("xid", 20 * c.SLOW)
line_h, char_w, pad = (float(v) for v in s.expect("metrics", 20 * c.SLOW).strip("[]").split())
plain = g.screenshot(g.tmp_path("plain.png"), xid)
s.send("painted")
calls, last = s.expect("on", 20 * c.SLOW).strip("[]").split(" ", 1)
g.check(int(calls) > 0, "with color? on painting calls add-styles (%s calls)" % calls)
g.check_equal(last, '"x: 42"', "the painted line is what add-styles is given")
coloured = g.screenshot(g.tmp_path("coloured.png"), xid)
s.send("end")
s.finish(20 * c.SLOW)

row = g.crop(plain, 0, 0, 300, int(line_h), g.tmp_path("plain_row.png"))
g.check(g.box_of(row, (255, 0, 0)) is None and g.box_of(row, (0, 0, 255)) is None,
        "without color? the line is drawn in the foreground colour only")
row = g.crop(coloured, 0, 0, 300, int(line_h), g.tmp_path("coloured_row.png"))
for rgb, first, last_char, what in [((0, 0, 255), 1, 2, "x:"), ((255, 0, 0), 4, 5, "42")]:
    box = g.box_of(row, rgb)
    g.check(box is not None, "%s is drawn in %s" % (what, rgb))
    if box:
        x, _, w, _ = box
        g.check(pad + (first - 1) * char_w - 1 <= x and x + w <= pad + last_char * char_w + 1,
                "%s in %s lies in its cells: %s, cells %d-%d of %.1f px" % (what, rgb, box, first, last_char, char_w))
g.done()
