"""Controls whose text has many lines, more than GTK lays out as one text in good time: each shows
the lines GTK shows (a face holding only its first lines draws the same pixels, for each para),
and the control is drawn whole in its face as with a short text: a check box's and a radio's mark,
a button's and a toggle's frame."""
import guitest as g

LONG = "a longer first line of text^/" + "".join("line %d^/" % i for i in range(2, 201))
SHORT = "a longer first line of text^/" + "".join("line %d^/" % i for i in range(2, 10))
PARAS = ["", "middle", "center", "right", "no-wrap center", "font-size 14 bold"]
MARKS = ["check", "radio", "button", "toggle"]

faces = []
for i, para in enumerate(PARAS):
    faces.append("l%d: text 150x80 {%s} %s s%d: text 150x80 {%s} %s" % (i, LONG, para, i, SHORT, para))
    faces.append("return" if i % 2 else "")
for i, kind in enumerate(MARKS):
    faces.append("l-%s: %s 150x40 {%s} s-%s: %s 150x40 {x}" % (kind, kind, LONG, kind, kind))
    faces.append("return" if i % 2 else "")
s = g.Script("""Zem []
w: view/no-wait layout [%s]
test-drawn w/state/1
test-settle w/state/1
save %%capture.png to image! w
rect: func [f][reduce [f/offset/x f/offset/y f/size/x f/size/y]]
print "ready"
""" % "\n".join(faces) + g.EVAL_LOOP)
s.expect("ready")
capture = g.tmp_path("capture.png")
width, height, data = g.raster(capture)


def rect(face):
    return tuple(int(float(v)) for v in s.eval("rect %s" % face).strip("[]").split())


def pixels(box):
    x, y, w, h = box
    return b"".join(data[((y + j) * width + x) * 3:((y + j) * width + x + w) * 3] for j in range(h))


def moved(box, to):
    return (to[0] + box[0], to[1] + box[1], box[2], box[3])


for i, para in enumerate(PARAS):
    a, b = rect("l%d" % i), rect("s%d" % i)
    g.check(pixels(a) == pixels(b), "text %r: the long text shows the lines of its first lines alone" % para)
    g.check(len(set(pixels(a))) > 1, "text %r: some text is drawn" % para)

for kind in MARKS:
    a, b = rect("l-" + kind), rect("s-" + kind)
    w, h = a[2], a[3]
    # A check box's and a radio's mark at their left; a button's frame all around.
    parts = [(0, 0, 16, h)] if kind in ("check", "radio") else [(0, 0, w, 1), (0, h - 1, w, 1), (0, 0, 4, h), (w - 4, 0, 4, h)]
    for part in parts:
        g.check(pixels(moved(part, a)) == pixels(moved(part, b)),
                "%s: with a long text, %r of the face is drawn as with a short one" % (kind, part))

out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status")
g.done()
