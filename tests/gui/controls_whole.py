"""Every control is drawn whole inside its face, at the layout's size and at a given one, with
short, spaced, long and broken labels and a larger font: on a magenta window, each framed
control's border shows on all four sides of its face, and each label's ink is that of the same
text drawn by a wide `text` face (a label too narrow for its face shows its first glyph). A small
text-list driven by real keys shows the row they picked, whole, and its scroll bar."""
import control_pictures as cp
import guitest as g

LARGER = "font-size 16"
# Rows of (style, label) laid out at the layout's size, with each font.
ROWS = [
    [("button", "OK"), ("button", "Clear all"), ("button", "Save as"), ("button", "Two^/lines"),
     ("toggle", "Word wrap")],
    [("check", "Spell check"), ("check", "Word wrap"), ("radio", "Dark mode"), ("radio", "A rather long radio label")],
    [("field", "Field"), ("drop-down", "Alphabetical"), ("drop-list", "Alphabetical")],
]
FRAMED = {"button", "toggle", "field", "drop-down", "drop-list", "text-list", "calendar", "group-box"}


def face_spec(style, text, font, size=""):
    if style in ("drop-down", "drop-list"):
        spec = '%s data ["%s" "b"] select 1' % (style, text)
        if style == "drop-down":
            spec += ' "%s"' % text
    else:
        spec = '%s "%s"' % (style, text)
    return " ".join(v for v in (spec, size, font) if v)


# (name, style, label shown whole or None, font[, the text whose first glyph shows])
faces = []
lines = []
for font in ("", LARGER):
    for row in ROWS:
        for style, text in row:
            faces.append(("f%d" % len(faces), style, text, font))
            lines.append("%s: %s" % (faces[-1][0], face_spec(style, text, font)))
        lines.append("return")
    # narrower than their text: the start shows
    narrow = "90" if font else "60"
    for style, text, size in (("drop-list", "Alphabetical", narrow), ("field", "Alphabetical order", narrow),
                              ("button", "Clear all the fields", narrow)):
        faces.append(("f%d" % len(faces), style, None, font))
        lines.append("%s: %s" % (faces[-1][0], face_spec(style, text, font, size)))
        faces[-1] = faces[-1] + (text,)
    lines.append("return")
for style, spec, title in (("group-box", 'group-box "%s" 80x50 []', "A fairly long group title"),
                           ("text-list", 'text-list 80x50 data ["a" "b" "c" "d" "e" "f"]', None),
                           ("calendar", "calendar 100x100 data 14-Dec-2026", None)):
    faces.append(("f%d" % len(faces), style, None, "") + ((title,) if title else ()))
    lines.append("%s: %s" % (faces[-1][0], spec % title if title else spec))
lines.append("return")
# the references: each label as a wide text face draws it, in a window of their own
texts = sorted({(f[2], f[3]) for f in faces if f[2]} | {(f[4], f[3]) for f in faces if len(f) > 4})
refs, ref_lines = {}, []
for text, font in texts:
    refs[text, font] = "r%d" % len(refs)
    ref_lines.append('%s: text "%s" 320x60 no-wrap %s' % (refs[text, font], text, font))
    if len(refs) % 3 == 0:
        ref_lines.append("return")
names = [f[0] for f in faces] + list(refs.values())
s = g.Script("""Zem []
w: layout [
%s
]
refs: layout [
%s
]
w/color: 255.0.255
refs/color: 255.255.255
view/no-wait w
test-drawn w/state/1
foreach name [%s][f: get name print ["face" name f/offset/x f/offset/y f/size/x f/size/y]]
print ["ready" test-xid w/state/1]
""" % ("\n".join(lines), "\n".join(ref_lines), " ".join(names)) + g.EVAL_LOOP)
rects = {}
while True:
    line = s.read_line()
    if line.startswith("ready"):
        xid = line.split()[1]
        break
    _, name, x, y, w, h = line.split()
    rects[name] = tuple(int(float(v)) for v in (x, y, w, h))
png = g.screenshot(g.tmp_path("whole.png"), xid)
# A small list: real keys pick the last row, which shows whole, with the scroll bar beside it.
lst = faces[-2][0]
x, y, w, h = rects[lst]
s.eval("set-focus %s" % lst)
for _ in range(6):
    g.key(int(xid), "Down")
g.check_equal(g.wait_for(lambda: s.eval("%s/selected" % lst) == "6" and "6", timeout=60), "6",
              "the keys picked the sixth row")
s.eval("test-settle w/state/1")
list_png = g.screenshot(g.tmp_path("list.png"), xid)
picked = g.ink_box(list_png, (x + 1, y + 1, w - 2, h - 2), lambda r, g_, b: b > 150 and r < 120)
g.check(picked is not None and picked[3] <= y + h - 2 and picked[3] - picked[1] >= 12,
        "the picked row shows whole inside the list (%r, face %r)" % (picked, rects[lst]))
bar = g.ink_box(list_png, (x + w - 14, y + 1, 13, h - 2), lambda r, g_, b: 80 < r < 160 and abs(r - b) < 20)
g.check(bar is not None and bar[3] < y + h - 1, "the list shows its scroll bar (%r)" % (bar,))
# the references' window is shown over the first
ref_xid = s.eval("view/no-wait refs test-drawn refs/state/1 test-xid refs/state/1").splitlines()[-1]
ref_png = g.screenshot(g.tmp_path("refs.png"), ref_xid)


def border_at(x, y, ix, iy):
    return cp.border_at(png, x, y, ix, iy)


def ink_mask(rect, picture=None):
    return cp.ink_mask(picture or png, rect)


first_glyph = cp.first_glyph


for face in faces:
    name, style, text, font = face[:4]
    what = "%s %s %r%s %r" % (name, style, text or face[-1], " " + font if font else "", rects[name][2:])
    x, y, w, h = rects[name]
    if style in FRAMED:
        # a group-box's title stands on its top edge, a list's bar on its right
        for side in {"group-box": ("left", "right", "bottom"), "text-list": ("left", "top", "bottom")}.get(
                style, ("left", "right", "top", "bottom")):
            g.check(cp.side_whole(png, rects[name], side), "%s: its border shows on the %s of its face" % (what, side))
    if style == "group-box":
        # the frame's top edge: a border line short of the right side, at or above the title's middle
        top = [j for j in range(y, y + h // 2) if border_at(x + w - 3, j, x + w - 3, j + 3)]
        g.check(bool(top), "%s: the frame's top edge shows at its right end" % what)
        box, mask = ink_mask((x, y, w, h // 2))
        _, ref_mask = ink_mask(rects[refs[face[-1], font]], ref_png)
        g.check(box is not None and box[0] < x + 14 and first_glyph(mask) == first_glyph(ref_mask),
                "%s: the title starts at its place (ink %r)" % (what, box))
        continue
    if style == "calendar":
        # GTK lays its day names and arrows out apart in no less than it asks
        aw, ah, lw, lh = map(int, s.eval("test-widget-size %s/state/1" % name).splitlines()[-1][1:-1].split())
        g.check((aw, ah) == (w, h) and lw <= w and lh <= h,
                "%s: laid out at its face's size (%dx%d), no less than GTK asks (%dx%d)" % (what, aw, ah, lw, lh))
    if style in ("text-list", "calendar"):
        continue
    label = text or face[4]
    ref_box, ref_mask = ink_mask(rects[refs[label, font]], ref_png)
    # the combo's arrow is ink too: its label is read left of it
    cut = {"drop-list": 24, "drop-down": 24}.get(style, 0)
    # and a check box's or radio's mark left of it
    mark = {"check": 17, "radio": 17}.get(style, 0)
    box, mask = ink_mask((x + 1 + mark, y + 1, w - 2 - cut - mark, h - 2))
    if box is None or ref_box is None:
        g.check(False, "%s: no ink in the face or its reference" % what)
        continue
    if text:
        # as wide and as high, and mostly the same pixels (glyphs' edges shaded on other colours)
        same = len(mask) == len(ref_mask) and len(mask[0]) == len(ref_mask[0])
        differ = sum(a != b for m, r in zip(mask, ref_mask) for a, b in zip(m, r)) if same else 0
        g.check(abs(len(mask) - len(ref_mask)) <= 2 and abs(len(mask[0]) - len(ref_mask[0])) <= 2
                and differ <= len(mask) * len(mask[0]) // 4,
                "%s: the label's ink is the whole text's (%dx%d, alone %dx%d, %d pixels differ)"
                % (what, len(mask[0]), len(mask), len(ref_mask[0]), len(ref_mask), differ))
    else:
        # the first glyph: as wide and as high as the reference's, clear of the face's border
        got, want = first_glyph(mask), first_glyph(ref_mask)
        g.check(box[0] > x + 3 and abs(got[0] - want[0]) <= 1 and abs(got[1] - want[1]) <= 1,
                "%s: the label's first glyph shows whole (ink from %d, face from %d; glyph %r, alone %r)"
                % (what, box[0], x, got, want))

s.send("quit")
out, err = s.finish()
g.check("Gtk-" not in err and "Pango-" not in err, "no GTK or Pango warning: %s" % err.strip()[:300])
g.done()
