"""What a script reads is what the screen shows, at once: `size-text` and `to image!` right after a
font or para change give what the same face gives once the event loop has run, and the change
shows; a new para object is applied as a changed para field is; a face appended to a window's pane
leaves the tab panel's page drawn; a face of a hidden window, or the window itself, is imaged at
its size with what it holds."""
import guitest as g

s = g.Script("""Zem []
w: view/no-wait [
	bt: button "Hello" 120x40  fd: field "Hello" 160x40  tx: text "Hello" 160x40  ar: area "Hello" 160x60
	return
	tp: tab-panel 200x120 ["A" [pa: base 40x40 255.0.0] "B" [text "b"]]
]
test-drawn w/state/1
set-focus bt
test-settle w/state/1
print ["ready" test-xid w/state/1]
""" + g.EVAL_LOOP)
xid = int(s.expect("ready"))

FACES = ["bt", "fd", "tx", "ar"]
# (what, change of face F)
CHANGES = [
    ("a new font", "F/font: make font! [size: 20]"),
    ("a font's size", "F/font/size: 24"),
    ("a font's style", "F/font/style: 'bold"),
    ("no font", "F/font: none"),
    ("a new para", "F/para: make para! [align: 'right]"),
]
for what, change in CHANGES:
    for face in FACES:
        # [size-text at once = after the loop, image at once = after the loop, image before = after]
        got = s.eval(("before: to image! F  %s  a: size-text F  i: to image! F\n"
                      "test-settle w/state/1  b: size-text F  j: to image! F\n"
                      "reduce [a = b  i = j  before = j]" % change).replace("F", face).replace("\n", " "))
        g.check_equal(got, "[true true false]", "%s of %s: size-text, to image! at once, the change shown"
                      % (what, face))

# A face appended to the window's pane, then the window shown: page A's base is still on the screen
s.eval("append w/pane make face! [type: 'base offset: 0x200 size: 10x10 color: 0.0.255]  show w")
s.eval("test-settle w/state/1")
x, y = (int(float(v)) for v in s.eval("p: tp/offset + tp/pane/1/offset + pa/offset + 20  reduce [p/x p/y]")
        .strip("[]").split())
g.check_equal(g.region(xid, (x, y, 1, 1)), bytes([255, 0, 0]), "the selected page drawn after the pane changed")

# Hidden windows: the one shown then hidden, and the one never shown
for n, (what, make) in enumerate([("shown, then hidden", "h: view/no-wait [hb: button \"Hidden\" 100x40 hs: base 30x30 0.0.255] "
                                          "test-settle h/state/1 h/visible?: false"),
                   ("never shown", "h: layout [hb: button \"Hidden\" 100x40 hs: base 30x30 0.0.255] "
                                   "h/visible?: false view/no-wait h")]):
    png = g.tmp_path("hidden%d.png" % n)
    g.check_equal(s.eval(make + " i: to image! h  reduce [i/size = h/size  pick i 5x5 + to pair! hs/offset]"),
                  "[true 0.0.255.0]", what + ": the window's image")
    # the button's image: its face's size (GTK may allocate it a few pixels more)
    got = s.eval("i: to image! hb  save %%%s i  reduce [i/size/x i/size/y]" % png)
    w, h = (int(v) for v in got.strip("[]").split()) if got.startswith("[") else (0, 0)
    g.check(100 <= w <= 104 and 40 <= h <= 44, "%s: the button's image is %s" % (what, got))
    g.check(w > 0 and g.ink_box(png, (0, 0, w, h), lambda r, gr, b: max(r, gr, b) < 100) is not None,
            what + ": the button's label drawn")
    s.eval("unview/only h")

out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status (%s)" % err.strip()[-400:])
g.check("CRITICAL" not in err and "WARNING" not in err, "no GTK complaint: " + err[-400:])
g.done()
