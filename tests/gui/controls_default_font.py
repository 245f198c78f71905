"""A control without a font is measured in the font it is drawn in, the default GUI font, whatever
the script set in system/view/fonts: `layout` sizes it as a layout without that setting does,
`size-text` gives the same before and after `view`, and its text is drawn as wide as measured. A
control with a font takes the setting's size, measured and drawn alike."""
import guitest as g

TEXT = "Hello there"
FACES = [
    # name, layout words
    ("b", 'button "%s"' % TEXT),
    ("f", 'field "%s"' % TEXT),
    ("d", 'drop-down "%s" data ["x"]' % TEXT),
    ("t", 'text "%s"' % TEXT),
    ("k", 'check "%s"' % TEXT),
    ("n", 'button "%s" font-name "DejaVu Sans"' % TEXT),
]
NAMES = [n for n, _ in FACES]
SPEC = "\n".join("\t%s: %s" % face for face in FACES)
png = g.tmp_path("faces.png")
run = g.run_zem("""Zem []
sizes: func [w][collect [foreach f w/pane [keep to pair! f/size]]]
measures: func [w][collect [foreach f w/pane [keep to pair! size-text f]]]
plain: layout [below
%s
]
print mold/flat sizes plain
print mold/flat measures plain
system/view/fonts/size: 28
w: layout [below
%s
]
print mold/flat sizes w
print mold/flat measures w
view/no-wait w
test-drawn w/state/1
print mold/flat measures w
print mold/flat collect [foreach f w/pane [keep to pair! f/offset]]
test-dump-png w/state/1 %%%s
""" % (SPEC, SPEC, png))
g.check_equal(run.returncode, 0, "status (%s)" % run.stderr.strip()[-400:])
rows = run.stdout.splitlines()
pairs = [[tuple(int(v) for v in p.split("x")) for p in line.strip("[]").split()] for line in rows]
plain_sizes, plain_measures, sizes, measured, viewed, offsets = pairs

for i, name in enumerate(NAMES):
    own_font = name == "n"
    if not own_font:
        g.check_equal(sizes[i], plain_sizes[i], "%s: laid out as without the setting" % name)
        g.check_equal(measured[i], plain_measures[i], "%s: measured as without the setting" % name)
    else:
        g.check(measured[i][1] > 2 * plain_measures[i][1], "%s: its font takes the setting's size: %r, %r"
                % (name, measured[i], plain_measures[i]))
    g.check_equal(viewed[i], measured[i], "%s: the same measure before and after view" % name)
    # The ink of its text, inside its frame: as wide as the text measured, less the glyphs' sides
    # (a drop-down's arrow is ink too: its field is the field's).
    if name == "d":
        continue
    x, y = offsets[i]
    w, h = sizes[i]
    box = g.ink_box(png, (x + 3, y + 3, w - 6, h - 6), lambda r, g_, b: r + g_ + b < 300)
    g.check(box is not None, "%s: its text is drawn" % name)
    if box:
        width = box[2] - box[0] + 1
        g.check(0.8 * measured[i][0] <= width <= measured[i][0] + 2, "%s: drawn %d pixels wide, measured %d"
                % (name, width, measured[i][0]))
g.done()
