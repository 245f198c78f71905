"""A paragraph without a strong character (digits) takes the direction of the paragraph before it,
and a text starting with one the direction of its first strong character, however many paragraphs
the text has: a text face of 65 lines, laid out a paragraph at a time, shows its first lines as one
of 64 lines, laid out whole, does; and in a text, base (aligned top left) or rich-text face each digit
line ends where the Hebrew lines do, as they all go right to left."""
import guitest as g

HEBREW, DIGITS = "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", "123 456"
STARTS = {"hebrew-first": [HEBREW, DIGITS], "digits-first": [DIGITS, HEBREW]}
# Face kind: its type and options.
KINDS = {"text": "text", "base": "base para left", "rich": "rich-text"}


def text(first, lines):
    return "^/".join(first[i % 2] for i in range(lines))


faces = []
for kind, spec in KINDS.items():
    for name, first in STARTS.items():
        for lines in (64, 65):
            faces.append('%s-%s-%d: %s 200x120 "%s"' % (kind, name, lines, spec.split()[0], text(first, lines))
                         + spec[len(spec.split()[0]):])
    faces.append("return")
s = g.Script("""Zem []
left: make para! [align: 'left v-align: 'top]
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


def line_ends(box):
    """The rightmost inked column of each line of text in the box (x, y, w, h)."""
    x, y, w, h = box
    ends, end = [], None
    for j in range(y, y + h):
        row = data[(j * width + x) * 3:(j * width + x + w) * 3]
        inked = [i for i in range(w) if sum(row[3 * i:3 * i + 3]) < 300]
        if inked:
            end = max(end or 0, inked[-1])
        elif end is not None:
            ends.append(end)
            end = None
    return ends


for kind in KINDS:
    for name in STARTS:
        whole, each = rect("%s-%s-64" % (kind, name)), rect("%s-%s-65" % (kind, name))
        g.check(pixels(whole) == pixels(each), "%s %s: 65 lines show the first lines as 64 do" % (kind, name))
        for lines, box in ((64, whole), (65, each)):
            ends = line_ends(box)
            g.check(len(ends) > 2 and all(abs(e - ends[0]) <= 1 for e in ends),
                    "%s %s: %d lines: the lines end in one column (%s)" % (kind, name, lines, ends))

out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status")
g.done()
