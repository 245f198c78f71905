"""Sizing faces to their content against outside measures: the longest line of an area (python3 picks
it, pango-view measures it), lists and drop-downs measured on their items plus the scroll bar, image
faces sized by ImageMagick fixtures, and the rules' debug trace."""
import subprocess

import guitest as g


def zem(text):
    run = g.run_zem("Zem []\n" + text)
    g.check_equal(run.returncode, 0, "status (%s)" % run.stderr.strip())
    return run.stdout.strip().splitlines()


def width(text):
    png = g.tmp_path("extent.png")
    subprocess.run(["pango-view", "--font=Sans 10", "--dpi=96", "--margin=0", "-q", "--text", text,
                    "-o", png], check=True, timeout=20)
    return g.size_of(png)[0]


def longest_line(text):
    """The longest line by characters, its terminator included (CR LF ends a line as one)."""
    best, pos = None, 0
    while pos < len(text):
        stop = min([i for i in (text.find("\r", pos), text.find("\n", pos)) if i >= 0], default=-1)
        end = stop + 1 if stop >= 0 else len(text)
        if best is None or end - pos > len(best):
            best = text[pos:end]
        if stop >= 0 and text[stop] == "\r" and text[end:end + 1] == "\n":
            end += 1
        pos = end
    return best


def zem_string(text):
    return '"%s"' % text.replace("^", "^^").replace("\r", "^M").replace("\n", "^/")


# area: every line measured whole; the longest by characters wins, whatever its pixels
areas = ["ab\ncdef", "abcdef\nx", "a\r\nbbbb\r\ncc", "iiiiiiii\nWWW", "x\n\nyy\n", "one line only",
         "a\rbcd\nef"]
lines = zem("\n".join("print first system/view/VID/calc-size make face! [type: 'area text: %s]"
                      % zem_string(t) for t in areas))
for text, got in zip(areas, lines):
    want = width(longest_line(text).rstrip("\r\n"))
    g.check(abs(float(got) - want) <= 1, "area %r: width %s, pango-view %d of %r"
            % (text, got, want, longest_line(text)))

# an area grows to a line wider than its template; its height stays
long_line = "a line of an area that is wider than the hundred and fifty pixels of its template"
got = zem('w: layout/tight [area %s] print [w/size/x w/size/y]' % zem_string(long_line + "\nshort"))
x, y = (float(v) for v in got[0].split())
g.check(abs(x - width(long_line)) <= 1 and y == 150, "wide area: %s, pango-view %d" % (got, width(long_line)))

# lists and drop-downs: the widest item or "X", plus the scroll bar's width; a drop-list ignores its text
got = zem("""
print system/view/metrics/misc/scroller/x
c: func [b][first system/view/VID/calc-size make face! b]
print c [type: 'text-list data: []]
print c [type: 'text-list data: ["ab" "a much longer item" %file.txt]]
print c [type: 'drop-list text: "a text wider than every item of the list" data: ["ab"]]
print c [type: 'drop-down text: "a text wider than every item of the list" data: ["ab"]]
print c [type: 'text-list data: [1 2 3]]
""")
bar = float(got[0])
for label, value, text in [("empty text-list", got[1], "X"), ("text-list", got[2], "a much longer item"),
                           ("drop-list", got[3], "ab"),
                           ("drop-down", got[4], "a text wider than every item of the list")]:
    g.check(abs(float(value) - bar - width(text)) <= 1, "%s: %s, pango-view %d + %d" % (label, value,
                                                                                        width(text), bar))
g.check_equal(float(got[5]), bar, "a list of no strings measures nothing but the scroll bar")

# image faces: the image's size, scaled by a percent, or a width with the image's proportions
png = g.tmp_path("f.png")
subprocess.run(["convert", "-size", "62x40", "xc:red", png], check=True, timeout=20)
got = zem("""
w: layout [image %%f image %%f 50%% image %%f 31 image %%f 100x10 base data load %%f]
foreach-face w [print face/size]
print mold w/pane/1/image/size
print mold w/pane/5/image/size
e: try [layout [image %%missing.png]]
print [e/type e/id]
""".replace("%%f", "%" + png).replace("%%missing.png", "%" + g.tmp_path("missing.png")).replace("%%", "%"))
g.check_equal(got, ["62x40", "31x20", "31x20", "100x10", "62x40", "62x40", "62x40", "access cannot-open"],
              "image faces")

# the rules' trace: one line per rule, in list order
got = zem("""
system/view/VID/GUI-rules/debug?: true
layout []
system/view/VID/GUI-rules/debug?: false
layout []
""")
g.check_equal(got, ["Applying rule: color-backgrounds", "Applying rule: color-tabpanel-children",
                    "Applying rule: OK-Cancel"], "debug trace of the rules")

# the dialect's debug drawing: the bounds of each row, after a pen
got = zem("""
system/view/VID/debug?: true
w: layout [base 20x20 base 10x30 return base 5x5]
system/view/VID/debug?: false
print mold w/draw
""")
g.check_equal(got, ["[pen zem line 10x10 50x10 line 10x40 50x40 line 10x50 15x50 line 10x55 15x55]"],
              "debug drawing")
g.done()
