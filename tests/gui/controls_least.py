"""Controls below GTK's least size and with fonts of their own. Every control type at the layout's
size, narrower, shorter and lower than a line of its font, on a magenta window, at the default font
and, those with text, at 8, 13, 20 and 28 points: its border shows on all four sides of its face
(a calendar's too where it cannot shrink), a check's or radio's mark and a combo's arrow whole
inside it, also in faces narrower or lower than the theme's least size; a label
that a face's inner height holds shows its first glyph as a text face draws it; a combo holds an
item wider than itself; a progress bar's fill is data x its length in pixels and fills the face
across; a slider's knob is whole inside the face at either end and across; a scroller's bar is not
cut across; a text-list shows its picked row at creation and after a change of selected. Bars
upright or resized thinner fit too. A tab panel's and a group-box's font reach their titles and
not the group-box's children; a field, field "", a drop-list and a drop-down are of one height in
a row; a group-box title with a line break stays one line."""
import control_pictures as cp
import guitest as g

FONTS = [None, 8, 13, 20, 28]
LABEL = "Hb"
# Two lines of a window for each size.
TYPES = [["button", "toggle", "check", "radio", "field", "slider", "scroller"],
         ["drop-down", "drop-list", "text-list", "progress", "area", "calendar"]]
NO_TEXT = ("slider", "scroller")
FRAMED = {"button": ("left", "right", "top", "bottom"), "toggle": ("left", "right", "top", "bottom"),
          "field": ("left", "right", "top", "bottom"), "drop-down": ("left", "right", "top", "bottom"),
          "drop-list": ("left", "right", "top", "bottom"), "text-list": ("left", "top", "bottom"),
          "area": ("left", "right", "top", "bottom"), "calendar": ("left", "right", "top", "bottom")}
ROWS = [str(i) for i in range(1, 11)]
# The sizes of each type: none (the layout's), a width alone, a short face and one lower than a
# line of the default font (a list's bars cannot shrink: its fourth size holds them); combos
# narrower and checks lower than the theme's parts. A combo's item is wider than its face.
DEFAULT_SIZES = ["", "40", "90x16", "30x12"]
COMBO_SIZES = ["", "40", "90x16", "90x12", "25x20", "12x20"]
MARK_SIZES = ["", "40", "90x15", "40x14", "20x12", "20x10"]
SIZES = {"check": MARK_SIZES, "radio": MARK_SIZES,
         "text-list": ["", "80", "100x30", "60x30"], "progress": ["", "60", "100x5", "37x6"],
         "drop-down": COMBO_SIZES, "drop-list": COMBO_SIZES, "area": ["100x60", "80x60", "100x30", "60x30"],
         "slider": ["", "40", "150x12", "40x8"], "scroller": ["", "50", "150x10", "60x8"],
         "calendar": ["", "110", "139x100", "80x50"]}
FILL = {"": 0.25, "60": 0.5, "100x5": 0.25, "37x6": 0.1}
# A slider's knob at either end, and in the middle.
KNOB = {"": 0, "40": 1, "150x12": 0.5, "40x8": 1}


def face_spec(kind, size, font):
    item = LABEL if size != "40" else LABEL * 5
    spec = {"drop-down": 'drop-down data ["%s"] "%s"' % (item, item),
            "drop-list": 'drop-list data ["%s"] select 1' % item,
            "slider": "slider data %d%%" % (KNOB.get(size, 0) * 100),
            "calendar": "calendar data 15-Dec-2026",
            "text-list": "text-list data [%s] select 8" % " ".join('"%s"' % r for r in ROWS),
            "progress": "progress data %d%%" % round(FILL.get(size, 0) * 100)}.get(kind, '%s "%s"' % (kind, LABEL))
    return " ".join(v for v in (spec, size, "font-size %d" % font if font else "") if v)


s = g.Script("""Zem []
win: none
present: func [spec [block!] names [block!]][
	if win [unview win]
	win: layout spec
	win/color: 255.0.255
	view/no-wait win
	test-drawn win/state/1
	test-settle win/state/1
	foreach name names [f: get name print ["face" name f/offset/x f/offset/y f/size/x f/size/y]]
	test-xid win/state/1
]
""" + g.EVAL_LOOP)


def show(lines, names):
    out = s.eval("present [%s] [%s]" % (" ".join(lines), " ".join(names))).splitlines()
    rects = {}
    for line in out[:-1]:
        _, name, x, y, w, h = line.split()
        rects[name] = tuple(int(float(v)) for v in (x, y, w, h))
    return rects, out[-1]


def picture(xid, name):
    return g.screenshot(g.tmp_path(name + ".png"), xid)


# The references: the label as a text face draws it, and the height of its line, at each font.
refs = {font: "ref%d" % (font or 0) for font in FONTS}
rects, xid = show(['%s: text "%s" 120x60 no-wrap %s' % (refs[f], LABEL, "font-size %d" % f if f else "")
                   for f in FONTS], refs.values())
png = picture(xid, "refs")
ref_glyph, ref_width, line = {}, {}, {}
for font, name in refs.items():
    box, mask = cp.ink_mask(png, rects[name])
    ref_glyph[font], ref_width[font] = cp.first_glyph(mask), box[2] - box[0] + 1
    line[font] = float(s.eval('sz: size-text/with %s "%s" sz/y' % (name, LABEL)).splitlines()[-1])


def blue(r, g_, b):
    return b > 150 and r < 120


def frame_whole(png, box):
    """The part in box (x0, y0, x1, y1) has a border at either end of its middle lines."""
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
    return all(cp.border_at(png, ex, ey, cx, cy) for ex, ey in ((cx, y0), (cx, y1), (x0, cy), (x1, cy)))


def first_run(png, cols, rows, test):
    """The first columns, in the order of cols, where a pixel of rows passes test, up to a column
    where none does."""
    run = []
    for i in cols:
        if any(test(*cp.rgb(png, i, j)) for j in rows):
            run.append(i)
        elif run:
            break
    return run


def mark_whole(png, rect, what):
    """A check's or radio's mark: the first columns of the face that are not magenta, as high as
    the theme's mark or the face, its frame whole."""
    x, y, w, h = rect
    run = first_run(png, range(x, x + w), range(y, y + h), lambda *p: p != cp.MAGENTA)
    box = run and g.ink_box(png, (min(run), y, len(run), h), lambda *p: p != cp.MAGENTA)
    g.check(bool(box) and box[3] - box[1] >= min(h, 16) - 2 and frame_whole(png, box),
            "%s: its mark shows whole inside the face (%r)" % (what, box))


def arrow_whole(png, rect, what):
    """A combo's arrow: the last columns of ink in the face (the frame's dark corners aside), inside
    its right border, its top centred over its tip."""
    x, y, w, h = rect
    rows = range(y + 2, y + h - 2)
    run = first_run(png, range(x + w - 1, x - 1, -1), rows, cp.ink)
    box = run and g.ink_box(png, (min(run), rows[0], len(run), len(rows)), cp.ink)
    ok = bool(box) and box[2] <= x + w - 3
    if ok:
        ends = [[i for i in range(box[0], box[2] + 1) if cp.ink(*cp.rgb(png, i, j))] for j in (box[1], box[3])]
        ok = box[2] - box[0] >= 2 and abs(ends[0][0] + ends[0][-1] - ends[1][0] - ends[1][-1]) <= 2
    g.check(ok, "%s: its arrow shows whole inside the face (%r)" % (what, box))


def fill_length(png, rect):
    """The longest run of the bar's fill colour along any row of the face."""
    x, y, w, h = rect
    best = 0
    for j in range(y, y + h):
        best = max(best, sum(blue(*cp.rgb(png, i, j)) for i in range(x, x + w)))
    return best


def along_across(rect):
    """A face's coordinates along its length and across it: the pixel at (along, across), and the
    start and extent of each; a face taller than wide is vertical."""
    x, y, w, h = rect
    if h > w:
        return (lambda a, b: (b, a)), (y, h), (x, w)
    return (lambda a, b: (a, b)), (x, w), (y, h)


def knob_whole(png, rect, what):
    """A slider's knob: where its ink reaches further across than the trough's. Its border shows at
    either side of its middle line across and at either end of its middle line along."""
    at, (a0, length), (b0, thick) = along_across(rect)
    spans = {}
    for a in range(a0, a0 + length):
        inked = [b for b in range(b0, b0 + thick) if cp.rgb(png, *at(a, b)) != cp.MAGENTA]
        if inked:
            spans[a] = (inked[0], inked[-1])
    trough = min((e - s for s, e in spans.values()), default=0)
    knob = [a for a, (s, e) in spans.items() if e - s > trough]
    whole = False
    if knob:
        tall = max(spans[a][1] - spans[a][0] for a in knob)
        middle = [a for a in knob if spans[a][1] - spans[a][0] == tall]
        c = middle[len(middle) // 2]
        first, last = spans[c]
        r = (first + last) // 2
        whole = all(cp.border_at(png, *at(ea, eb), *at(c, r)) for ea, eb in
                    ((c, first), (c, last), (knob[0], r), (knob[-1], r)))
    g.check(whole, "%s: its knob shows whole inside the face" % what)


def bar_centred(png, rect, what):
    """A scroller's thumb and arrows lie in the middle of the face across: not cut on one side."""
    _, _, (b0, thick) = along_across(rect)
    box = g.ink_box(png, rect, cp.ink)
    vertical = rect[3] > rect[2]
    first, last = (box[0], box[2]) if box and vertical else (box[1], box[3]) if box else (0, 0)
    g.check(box is not None and abs((first - b0) - (b0 + thick - 1 - last)) <= 1,
            "%s: its bar is whole across the face (ink %r)" % (what, box))


def fill_across(png, rect, what):
    """A progress bar's fill takes the face's thickness."""
    box = g.ink_box(png, rect, blue)
    vertical = rect[3] > rect[2]
    got = (box[2] - box[0] if vertical else box[3] - box[1]) + 1 if box else 0
    g.check(got >= min(rect[2], rect[3]) - 1, "%s: the fill takes the face's thickness (%r)" % (what, box))


def picked_row(png, rect, what):
    x, y, w, h = rect
    box = g.ink_box(png, (x + 1, y + 1, w - 16, h - 2), blue)
    g.check(box is not None and box[3] - box[1] >= min(h - 4, 12),
            "%s: its picked row shows (%r)" % (what, box))


for font in FONTS:
    lines, names, faces = [], [], []
    for n in range(len(COMBO_SIZES)):
        for kinds in TYPES:
            for kind in kinds:
                sizes = SIZES.get(kind, DEFAULT_SIZES)
                if font and kind in NO_TEXT or n >= len(sizes):
                    continue
                size = sizes[n]
                name = "f%d" % len(faces)
                faces.append((name, kind, size))
                names.append(name)
                lines.append("%s: %s" % (name, face_spec(kind, size, font)))
            lines.append("return")
    rects, xid = show(lines, names)
    png = picture(xid, "font%d" % (font or 0))
    lists = []
    for name, kind, size in faces:
        rect = rects[name]
        x, y, w, h = rect
        what = "%s %s %s at font %s %r" % (name, kind, size or "(layout)", font or "default", rect[2:])
        if kind in ("text-list", "area") and h - 4 < line[font]:
            continue  # a line higher than the view
        for side in FRAMED.get(kind, ()):
            g.check(cp.side_whole(png, rect, side), "%s: its border shows on the %s of its face" % (what, side))
        if kind in ("check", "radio"):
            mark_whole(png, rect, what)
        if kind in ("drop-down", "drop-list"):
            arrow_whole(png, rect, what)
        if kind == "progress":
            want = FILL[size] * w
            got = fill_length(png, rect)
            g.check(abs(got - want) <= 2, "%s: the fill is %d px, data x length %g" % (what, got, want))
            fill_across(png, rect, what)
        if kind == "slider":
            knob_whole(png, rect, what)
        if kind == "scroller":
            bar_centred(png, rect, what)
        if kind == "text-list":
            picked_row(png, rect, what)
            lists.append((name, rect, what))
        if kind in ("text-list", "progress", "area", "calendar") + NO_TEXT:
            continue  # (a text view hints its glyphs on its own; a calendar's text is its own)
        # the label: its first glyph as the text face draws it, where the face's inside holds it
        left = 17 if kind in ("check", "radio") else 1
        right = 24 if kind in ("drop-down", "drop-list") else 1
        if h - 4 >= line[font] and w - left - right - 10 >= ref_width[font]:
            box, mask = cp.ink_mask(png, (x + left, y + 2, w - left - right, h - 4))
            glyph = box and cp.first_glyph(mask)
            g.check(box is not None and abs(glyph[0] - ref_glyph[font][0]) <= 1
                    and abs(glyph[1] - ref_glyph[font][1]) <= 1,
                    "%s: the label's first glyph shows whole (%r, alone %r)"
                    % (what, glyph, ref_glyph[font]))
    # the last row picked after the list was made: in view in its face's height
    s.eval(" ".join("%s/selected: 10" % name for name, _, _ in lists) + " test-settle win/state/1")
    png = picture(xid, "font%d-picked" % (font or 0))
    for name, rect, what in lists:
        picked_row(png, rect, what + " after selected: 10")
        x, y, w, h = rect
        box = g.ink_box(png, (x + 1, y + 1, w - 16, h - 2), blue)
        g.check(box is not None and box[3] <= y + h - 2,
                "%s: the last row ends inside the face after selected: 10 (%r)" % (what, box))

# Bars made or resized thinner than their parts, and upright: the parts follow the face.
bars = [("vp", "progress 20x100 data 30%", None), ("vs", "slider 12x100 data 100%", None),
        ("vb", "scroller 10x100", None), ("hp", "progress 120x30 data 50%", "120x8"),
        ("hs", "slider 120x30 data 0%", "120x10"), ("hb", "scroller 120x30", "120x9")]
rects, xid = show(["%s: %s" % (name, spec) for name, spec, _ in bars], [name for name, _, _ in bars])
resized = [(name, size) for name, _, size in bars if size]
s.eval(" ".join("%s/size: %s" % r for r in resized) + " test-settle win/state/1")
for name, size in resized:
    x, y, _, _ = rects[name]
    rects[name] = (x, y) + tuple(int(v) for v in size.split("x"))
png = picture(xid, "bars")
for name, spec, size in bars:
    what = "%s %s%s %r" % (name, spec, " resized to " + size if size else "", rects[name][2:])
    {"p": fill_across, "s": knob_whole, "b": bar_centred}[name[1]](png, rects[name], what)

# One row, one height: a field with and without text or font, a drop-list and a drop-down.
for font in (None, 20):
    extra = " font-size %d" % font if font else ""
    row = ['field', 'field "x"', 'field ""', 'field font-size %d' % (font or 10), 'drop-list data ["a"]',
           'drop-down']
    if font:
        row = [r + extra for r in row]
    names = ["h%d" % i for i in range(len(row))]
    rects, _ = show(["%s: %s" % (n, r) for n, r in zip(names, row)], names)
    heights = [rects[n][3] for n in names]
    g.check(len(set(heights)) == 1, "a row at font %s is of one height: %r" % (font or "default", dict(zip(row, heights))))

# Fonts of containers: a tab panel's titles and a group-box's title take the face's font; the
# group-box's children without a font keep the default one, and a later font reaches the title.
rects, xid = show(['tp: tab-panel 220x100 ["Tab A" [] "Tab B" []] font-size 20',
                   'gb: group-box "G" 200x80 font-size 20 [gbb: button "gb" gbf: field "gf"]',
                   'gc: group-box "H" 200x80 [gcb: button "x"] return',
                   'gd: group-box "GB one^/GB two" 150x60 []'], ["tp", "gb", "gc", "gd"])
size = s.eval("system/view/fonts/size").splitlines()[-1]


def points(expr):
    return s.eval("pick %s 2" % expr).splitlines()[-1]


for expr, want, what in [("test-title-font tp/state/1", "20", "the tab titles"),
                         ("test-title-font gb/state/1", "20", "the group-box's title"),
                         ("test-widget-font gbb/state/1", size, "a button in the group-box"),
                         ("test-widget-font gbf/state/1", size, "a field in the group-box")]:
    g.check_equal(points(expr), want, "%s at creation" % what)
png = picture(xid, "titles")
x, y, w, h = rects["gd"]
title, _ = cp.ink_mask(png, (x, y, w, h // 2))
g.check(title is not None and title[3] - title[1] <= line[None] + 1 and cp.side_whole(png, rects["gd"], "left"),
        "a title with a line break stays one line above its frame (ink %r)" % (title,))
s.eval("gb/font/size: 12 gc/font: make font! [size: 20] test-settle win/state/1")
for expr, want, what in [("test-title-font gb/state/1", "12", "the group-box's title"),
                         ("test-widget-font gbb/state/1", size, "a button in the group-box"),
                         ("test-title-font gc/state/1", "20", "a title given a font later"),
                         ("test-widget-font gcb/state/1", size, "a button in that group-box")]:
    g.check_equal(points(expr), want, "%s after the font changed" % what)

s.send("quit")
out, err = s.finish()
g.check("Gtk-" not in err and "Pango-" not in err, "no GTK or Pango warning: %s" % err.strip()[:300])
g.done()
