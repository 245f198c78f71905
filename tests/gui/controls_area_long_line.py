"""A wrapping area holding one line of repeated "word and text ", at 230 repeats and at 23,000
(past Pango's units, some two million pixels): the line wraps into rows down the view (a range
taller than the view), Ctrl+End brings its end into view, and a letter typed there lands at the
text's end and stays in view, with text drawn in the area."""
import guitest as g

s = g.Script("""Zem []
words: func [n][append/dup make string! n * 14 "word and text " n]
w: layout [a: area 400x200 wrap font-size 10 ""  f: field "x"]
w/text: "long line" view/no-wait w
print ["ready" a/offset/x a/offset/y]
""" + g.EVAL_LOOP)
ax, ay = (int(float(v)) for v in s.expect("ready").split())
xid = g.search("^long line$")[0]
g.client_geometry(xid)
shots = iter(range(100))


def view():
    """The area's text view: its range across and down [value upper page] each, and caret [x y]."""
    return [int(v) for v in s.eval("test-settle w/state/1 test-text-view a/state/1").strip("[]").split()]


def shown(x, y, value_x, page_x, value_y, page_y):
    return value_x <= x <= value_x + page_x and value_y <= y < value_y + page_y


for repeats in (230, 23000):
    what = "%d repeats" % repeats
    s.eval("a/text: words %d  set-focus f" % repeats)
    hv, hu, hp, vv, vu, vp, x, y = view()
    g.check(vu > 2 * vp and hu <= hp, "%s: rows down the view, none wider: %s" % (what, view()))
    g.click(xid, ax + 20, ay + 20)
    g.key(xid, "ctrl+Home", "ctrl+End")

    def at_end():
        hv, hu, hp, vv, vu, vp, x, y = view()
        return vv > 0 and shown(x, y, hv, hp, vv, vp)
    g.check(g.wait_for(at_end, timeout=60), "%s: Ctrl+End shows the line's end: %s" % (what, view()))
    g.type_text(xid, "Z")
    g.wait_for(lambda: s.eval("last a/text") == "#\"Z\"", timeout=60)
    g.check_equal(s.eval("reduce [length? a/text  last a/text]"), '[%d #"Z"]' % (repeats * 14 + 1),
                  what + ": the letter typed at the end")
    g.check(g.wait_for(at_end, timeout=60), "%s: the end stays in view: %s" % (what, view()))
    path = g.tmp_path("area-%d.png" % next(shots))
    g.screenshot(path, xid)
    ink = g.ink_box(path, (ax + 2, ay + 2, 380, 180), lambda r, gr, b: r + gr + b < 300)
    g.check(ink is not None, "%s: text is drawn where the view is (ink %s)" % (what, ink))

out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status (%s)" % err.strip()[-300:])
g.done()
