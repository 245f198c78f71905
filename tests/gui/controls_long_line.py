"""Texts past Pango's units (some two million pixels): a line of 23,000 repeats of "word and text "
and a text of 40,000 lines are measured as their repeats add up (size-text of a button and a text
face against a thousand repeats), and a button, a check box and a text face with the long line
draw some of it (a button's text is centred: the middle of the line), never nothing."""
import guitest as g

LONG, SHORT, LINES = 23000, 1000, 40000
FACES = ["button", "check", "text"]

s = g.Script("""Zem []
words: func [n][append/dup make string! n * 14 "word and text " n]
lines: func [n][head remove back tail append/dup make string! n * 2 "x^/" n]
w: view/no-wait layout compose [%s]
test-drawn w/state/1
test-settle w/state/1
save %%capture.png to image! w
rect: func [f][reduce [f/offset/x f/offset/y f/size/x f/size/y]]
measure: func [f t][f/text: t size-text f]
print "ready"
""" % " ".join('%s: %s 300x40 (words %d)' % (f, f, LONG) for f in FACES) + g.EVAL_LOOP)
s.expect("ready")
capture = g.tmp_path("capture.png")


def value(code):
    return s.eval(code).splitlines()[-1]


def size(face, text):
    got = value("measure %s %s" % (face, text))
    g.check(got.startswith("("), "size-text %s: %s" % (face, got))
    return tuple(float(v) for v in got.strip("()").split(",")) if got.startswith("(") else (0, 0)


for face in ("button", "text"):
    short, long = size(face, "words %d" % SHORT), size(face, "words %d" % LONG)
    scale = LONG / SHORT
    g.check(abs(long[0] - short[0] * scale) <= scale and long[1] == short[1],
            "%s: a line of %d repeats measures %s, its thousand %s" % (face, LONG, long, short))
    short, long = size(face, "lines %d" % SHORT), size(face, "lines %d" % LINES)
    scale = LINES / SHORT
    g.check(abs(long[1] - short[1] * scale) <= scale and long[0] == short[0],
            "%s: %d lines measure %s, a thousand %s" % (face, LINES, long, short))

for face in FACES:
    x, y, w, h = (int(float(v)) for v in value("rect %s" % face).strip("[]").split())
    ink = g.ink_box(capture, (x + 4, y + 4, w - 8, h - 8), lambda r, gr, b: r + gr + b < 300)
    g.check(ink is not None and ink[2] - ink[0] > w // 2,
            "%s: the long line is drawn across the face (ink %s in %s)" % (face, ink, (x, y, w, h)))

out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status (%s)" % err.strip()[-300:])
g.done()
