"""Texts past Pango's units (some two million pixels): a line of 23,000 repeats of "word and text "
and a text of 40,000 lines are measured as their repeats add up (size-text against a thousand
repeats: across for a face that keeps a line whole, down for one that wraps it in its width), and
each face draws some of the long line (a centred one: the middle of the line; a wrapped one: lines
down the face), never nothing."""
import guitest as g

LONG, SHORT, LINES = 23000, 1000, 40000
# Face name: (its type and options, whether it wraps the line in its width).
FACES = {
    "button": ("button", "", False),
    "check": ("check", "", False),
    "text": ("text", "", False),
    "base": ("base", "", True),
    "rich": ("rich-text", "", True),
    "base-line": ("base", "para one-line", False),
    "rich-line": ("rich-text", "para one-line", False),
}
MEASURED = ["button", "text", "base", "rich", "base-line", "rich-line"]

s = g.Script("""Zem []
words: func [n][append/dup make string! n * 14 "word and text " n]
lines: func [n][head remove back tail append/dup make string! n * 2 "x^/" n]
one-line: make para! [wrap?: false]
w: view/no-wait layout compose [%s]
test-drawn w/state/1
test-settle w/state/1
save %%capture.png to image! w
rect: func [f][reduce [f/offset/x f/offset/y f/size/x f/size/y]]
measure: func [f t][f/text: t size-text f]
print "ready"
""" % " ".join('%s: %s 300x40 (words %d) %s%s' % (name, kind, LONG, options, " return" if i % 3 == 2 else "")
               for i, (name, (kind, options, _)) in enumerate(FACES.items())) + g.EVAL_LOOP)
s.expect("ready")
capture = g.tmp_path("capture.png")


def value(code):
    return s.eval(code).splitlines()[-1]


def size(face, text):
    got = value("measure %s %s" % (face, text))
    g.check(got.startswith("("), "size-text %s: %s" % (face, got))
    return tuple(float(v) for v in got.strip("()").split(",")) if got.startswith("(") else (0, 0)


def scaled(long, short, scale, axis, slack):
    """Whether `long` is `short` scaled along one axis (0 across, 1 down) and the same along the other."""
    other = 1 - axis
    return abs(long[axis] - short[axis] * scale) <= slack and long[other] == short[other]


for face in MEASURED:
    wraps = FACES[face][2]
    short, long = size(face, "words %d" % SHORT), size(face, "words %d" % LONG)
    scale = LONG / SHORT
    # Wrapped, the lines hold a few more or fewer repeats each: within 1%.
    g.check(scaled(long, short, scale, 1, short[1] * scale / 100) if wraps else scaled(long, short, scale, 0, scale),
            "%s: a line of %d repeats measures %s, its thousand %s" % (face, LONG, long, short))
    short, long = size(face, "lines %d" % SHORT), size(face, "lines %d" % LINES)
    scale = LINES / SHORT
    g.check(scaled(long, short, scale, 1, scale),
            "%s: %d lines measure %s, a thousand %s" % (face, LINES, long, short))

for face, (_, _, wraps) in FACES.items():
    x, y, w, h = (int(float(v)) for v in value("rect %s" % face).strip("[]").split())
    ink = g.ink_box(capture, (x + 4, y + 4, w - 8, h - 8), lambda r, gr, b: r + gr + b < 300)
    g.check(ink is not None and ink[2] - ink[0] > w // 2 and (not wraps or ink[3] - ink[1] > h // 2),
            "%s: the long line is drawn across the face%s (ink %s in %s)"
            % (face, " and down it" if wraps else "", ink, (x, y, w, h)))

out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status (%s)" % err.strip()[-300:])
g.done()
