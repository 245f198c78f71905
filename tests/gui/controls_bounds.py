"""Every control type laid out at a small and a large size paints nothing outside its face: on a
magenta window, every pixel outside the faces' rectangles stays magenta in the X server's own
picture of the window."""
import subprocess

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
c = Controls(faces, size=(width, height))
c.ask("w/color: 255.0.255 test-pump 200")
png = g.screenshot(g.tmp_path("bounds.png"), c.xid)
pw, ph = g.size_of(png)
data = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True, check=True,
                      timeout=20).stdout
inside = bytearray(pw * ph)
for name, (fx, fy, fw, fh) in c.rects.items():
    for j in range(max(fy, 0), min(fy + fh, ph)):
        inside[j * pw + max(fx, 0): j * pw + min(fx + fw, pw)] = b"\x01" * (min(fx + fw, pw) - max(fx, 0))
spilled = {}
for j in range(min(ph, height)):
    for i in range(min(pw, width)):
        if inside[j * pw + i]:
            continue
        o = (j * pw + i) * 3
        if (data[o], data[o + 1], data[o + 2]) != (255, 0, 255):
            # the nearest face to the left or above names the culprit
            near = min(c.rects.items(), key=lambda kv: abs(kv[1][0] + kv[1][2] / 2 - i) + abs(kv[1][1] + kv[1][3] / 2 - j))
            spilled.setdefault(near[0], [i, j, 0])[2] += 1
for name, (i, j, n) in sorted(spilled.items()):
    kind = [f for f in faces if f[0] == name][0][1]
    g.check(False, "%s (%s, %r) paints %d pixels outside its face, first at %d, %d" % (name, kind, c.rects[name][2:], n, i, j))
g.check(not spilled, "no control paints outside its face")
c.finish()
g.done()
