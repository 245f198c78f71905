"""Every control type laid out at a small and a large size, and at the size the layout gives it,
paints nothing outside its face: on a magenta window, every pixel outside the faces' rectangles
stays magenta in the X server's own picture of the window."""
import guitest as g
from controls_fixture import Controls

LONG = "A long label that does not fit"
TYPES = [
    ("button", "text: {%s}" % LONG),
    ("button", "text: {Two^/lines^/of text}"),
    ("toggle", "text: {%s}" % LONG),
    ("check", "text: {%s} data: true" % LONG),
    ("radio", "text: {%s} data: true" % LONG),
    ("field", "text: {%s}" % LONG),
    ("area", "text: {%s %s %s}" % (LONG, LONG, LONG)),
    ("text", "text: {%s} para: make para! [align: 'center wrap?: false]" % LONG),
    ("text-list", "data: [{one} {two} {three} {four}]"),
    ("drop-down", "data: [{one} {two}] text: {one}"),
    ("drop-list", "data: [{one} {two}] selected: 1"),
    ("progress", "data: 50%"),
    ("slider", "data: 0%"),
    ("slider", "data: 100%"),
    ("scroller", ""),
    ("calendar", ""),
    ("group-box", "text: {%s}" % LONG),
]
SMALL, LARGE = (44, 16), (170, 40)
CALENDAR = {SMALL: (60, 40), LARGE: (161, 149)}  # the second is the size the layout gives one
GAP = 16

faces = []
y = 10
for size in (SMALL, LARGE):
    x, row = 10, 0
    for kind, spec in TYPES:
        w, h = CALENDAR[size] if kind == "calendar" else size
        if x + w > 1000:
            x, y, row = 10, y + row + GAP, 0
        faces.append(("f%d" % len(faces), "type: '%s %s" % (kind, spec), (x, y), (w, h)))
        x += w + GAP
        row = max(row, h)
    y += row + GAP

width, height = 1010, y


def spills(png, rects, kinds):
    """Checks that every pixel of the picture outside the rectangles (name: x, y, w, h) is magenta."""
    pw, ph, data = g.raster(png)
    inside = bytearray(pw * ph)
    for fx, fy, fw, fh in rects.values():
        x0, x1 = max(fx, 0), min(fx + fw, pw)
        for j in range(max(fy, 0), min(fy + fh, ph)):
            inside[j * pw + x0: j * pw + x1] = b"\x01" * max(x1 - x0, 0)
    spilled = {}
    for j in range(ph):
        for i in range(pw):
            o = (j * pw + i) * 3
            if not inside[j * pw + i] and (data[o], data[o + 1], data[o + 2]) != (255, 0, 255):
                # the face whose centre is nearest names the culprit
                near = min(rects, key=lambda n: abs(rects[n][0] + rects[n][2] / 2 - i) + abs(rects[n][1] + rects[n][3] / 2 - j))
                spilled.setdefault(near, [i, j, 0])[2] += 1
    for name, (i, j, n) in sorted(spilled.items()):
        g.check(False, "%s (%s, %r) paints %d pixels outside its face, first at %d, %d"
                % (name, kinds[name], rects[name][2:], n, i, j))
    g.check(not spilled, "no control paints outside its face")


# Every type at a small and a large size, on a magenta window.
c = Controls(faces, size=(width, height))
c.ask("w/color: 255.0.255 test-drawn w/state/1")
spills(g.screenshot(g.tmp_path("sizes.png"), c.xid), c.rects, {f[0]: f[1] for f in faces})
c.finish()

# Every type at the size the layout gives it.
s = g.Script("""Zem []
w: layout [
	button "OK" toggle "Toggle" check "Check" radio "Radio" field "Field" area "Area" return
	text "Text" text-list data ["one" "two"] drop-down data ["one" "two"] drop-list data ["one" "two"] return
	progress 50% slider 0% scroller calendar group-box "Group" [] return
	tab-panel ["A" [] "B" []] base "Base" rich-text "Rich"
]
w/color: 255.0.255
view/no-wait w
test-drawn w/state/1
foreach f w/pane [print ["face" f/type f/offset/x f/offset/y f/size/x f/size/y]]
print ["ready" test-xid w/state/1]
""" + g.EVAL_LOOP)
rects, kinds = {}, {}
while True:
    line = s.read_line()
    if line.startswith("ready"):
        break
    _, kind, x, y, w, h = line.split()
    name = "%s%d" % (kind, len(rects))
    rects[name] = tuple(int(float(v)) for v in (x, y, w, h))
    kinds[name] = kind
g.check_equal(len(rects), 18, "faces of the layout")
spills(g.screenshot(g.tmp_path("layout.png"), line.split()[1]), rects, kinds)
s.send("quit")
s.finish()
g.done()
