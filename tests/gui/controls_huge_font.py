"""A face's font cannot blank its neighbours: every style given a font of 2^31 - 1 points is drawn
at the largest size a glyph takes, with no complaint from GTK or Pango, and the label of the text
beside them is still drawn on the screen."""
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
out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status")
complaints = [l for l in err.splitlines() if "Gtk-" in l or "Pango-" in l or "WARNING" in l or "CRITICAL" in l]
g.check_equal(complaints, [], "GTK and Pango complaints")
g.done()
