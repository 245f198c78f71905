"""Lines past Pango's units (some two million pixels) in scripts other than Latin: Hebrew written
right to left, Arabic with its letters joined, ideographs with no space between them, and Hebrew
with its vowel marks, each repeated in a 30 point font to a line of some three million pixels. In
each face, size-text answers the repeats added up (against a thousand repeats: across for a face
that keeps the line whole, down for one that wraps it in its width), and the face draws some of the
line (across the face, and down a wrapped one), never nothing."""
import guitest as g

LONG, SHORT = 16000, 1000
SCRIPTS = {
    "hebrew": "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd ",
    "arabic": "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 ",
    "ideographs": "\u4e2d\u6587\u6587\u5b57\u6392\u7248",
    "marks": "\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd \u05e2\u05d5\u05b9\u05dc\u05b8\u05dd ",
}
# Face kind: (its type and options, whether it wraps the line in its width).
KINDS = {
    "text": ("text", "", False),
    "button": ("button", "", False),
    "base": ("base", "", True),
    "rich": ("rich-text", "", True),
    "base-line": ("base", "para one-line", False),
    "rich-line": ("rich-text", "para one-line", False),
}

faces = []
for script in SCRIPTS:
    for kind, (face_type, options, _) in KINDS.items():
        faces.append("%s-%s: %s 150x100 font big (repeat-of '%s %d) %s" % (script, kind, face_type, script, LONG, options))
    faces.append("return")
s = g.Script("""Zem []
big: make font! [name: "DejaVu Sans" size: 30]
one-line: make para! [wrap?: false]
%s
repeat-of: func [script n][append/dup make string! n * 40 select units script n]
w: view/no-wait layout compose [%s]
test-drawn w/state/1
test-settle w/state/1
save %%capture.png to image! w
rect: func [f][reduce [f/offset/x f/offset/y f/size/x f/size/y]]
measure: func [f t][f/text: t size-text f]
print "ready"
""" % ("units: [%s]" % " ".join('%s "%s"' % (k, v) for k, v in SCRIPTS.items()), " ".join(faces)) + g.EVAL_LOOP)
s.expect("ready")
capture = g.tmp_path("capture.png")


def value(code):
    return s.eval(code).splitlines()[-1]


def size(face, repeats):
    script = face.split("-")[0]
    got = value("measure %s repeat-of '%s %d" % (face, script, repeats))
    g.check(got.startswith("("), "size-text %s: %s" % (face, got))
    return tuple(float(v) for v in got.strip("()").split(",")) if got.startswith("(") else (0, 0)


for script in SCRIPTS:
    for kind, (_, _, wraps) in KINDS.items():
        face = "%s-%s" % (script, kind)
        x, y, w, h = (int(float(v)) for v in value("rect %s" % face).strip("[]").split())
        ink = g.ink_box(capture, (x + 4, y + 4, w - 8, h - 8), lambda r, gr, b: r + gr + b < 300)
        g.check(ink is not None and ink[2] - ink[0] > w // 2 and (not wraps or ink[3] - ink[1] > h // 2),
                "%s: the long line is drawn across the face%s (ink %s in %s)"
                % (face, " and down it" if wraps else "", ink, (x, y, w, h)))
        short, long = size(face, SHORT), size(face, LONG)
        scale = LONG / SHORT
        axis = 1 if wraps else 0
        # Wrapped, the lines hold a few more or fewer repeats each: within 1%.
        slack = short[axis] * scale / 100 if wraps else scale
        g.check(abs(long[axis] - short[axis] * scale) <= slack and long[1 - axis] == short[1 - axis],
                "%s: a line of %d repeats measures %s, its thousand %s" % (face, LONG, long, short))

out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status (%s)" % err.strip()[-300:])
g.done()
