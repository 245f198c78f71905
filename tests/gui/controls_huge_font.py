"""A face's font cannot blank its neighbours: every style given a font of 2^31 - 1 points is drawn
at the largest size a glyph takes, with no complaint from GTK or Pango, and the label of the text
beside them is still drawn on the screen. Every style sized by the layout at fonts of 100,000 and
2^31 - 1 points, one of them turned, paints, measures with `size-text` and gives an image (or none)
without running away."""
import guitest as g

HUGE = "font: make font! [size: 2147483647]"
STYLES = ["base", "button", "toggle", "check", "radio", "field", "area", "text", "text-list", "progress",
          "slider", "drop-down", "drop-list", "image", "panel", "tab-panel", "group-box", "calendar"]
BODY = {"text-list": ' data ["a"]', "drop-down": ' data ["a"]', "drop-list": ' data ["a"]',
        "panel": " []", "tab-panel": ' ["a" []]', "group-box": " []"}

# the calendar wide enough for its day names at the face's font, the list for both scroll bars
SIZE = {"calendar": "250x180", "text-list": "80x80"}
faces = "\n".join('%s %s "x"%s with [%s]' % (s, SIZE.get(s, "40x30"), BODY.get(s, ""), HUGE) for s in STYLES)
s = g.Script('Zem []\nw: view/no-wait [size 700x400 n: text "Neighbour" 120x30 return\n%s\n]\n'
             'test-drawn w/state/1\ntest-settle w/state/1\nprint ["ready" test-xid w/state/1]\n%s'
             % (faces, g.EVAL_LOOP))
xid = int(s.expect("ready"))
rect = tuple(int(float(v)) for v in s.eval("reduce [n/offset/x n/offset/y n/size/x n/size/y]").strip("[]").split())


def dark_pixels():
    data = g.region(xid, rect)
    return sum(1 for i in range(0, len(data), 3) if max(data[i:i + 3]) < 100)


g.check(g.wait_for(lambda: dark_pixels() > 20), "the neighbour's label is drawn on the screen")

# The layout sizes each face by its text: a face many times the screen, drawn, measured and imaged.
# (An image face sized so is refused by `make image!`.)
for font in ["font-size 100000", "font [size: 2147483647 angle: 10000]"]:
    spec = " ".join('%s "Hello world"%s %s' % (st, BODY.get(st, ""), font) for st in STYLES + ["rich-text"] if st != "image")
    out = s.eval("v: view/no-wait [%s] test-drawn v/state/1 foreach f v/pane [size-text f to image! f] "
                 "unview/only v print 'measured" % spec)
    g.check_equal(out.splitlines()[:1], ["measured"], font + ": every face painted, measured and imaged")
out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status")
complaints = [l for l in err.splitlines() if "Gtk-" in l or "Pango-" in l or "WARNING" in l or "CRITICAL" in l]
g.check_equal(complaints, [], "GTK and Pango complaints")
g.done()
