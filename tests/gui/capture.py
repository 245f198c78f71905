"""to image! of faces: a window of coloured panels and a label as the X server shows its client
area, the screen as the X server shows it, a base face drawn by its `drawing` actor alone, faces
on a tab's page not shown and in a hidden panel (and that panel), a tab's page never shown and a
panel hidden before it was shown, drawn at their faces' size as they show once shown, without a
complaint from GTK, and faces without a window."""
import guitest as g

s = g.Script("""Zem []
w: make face! [type: 'window text: "capture" size: 200x120 offset: 30x30 color: 255.255.255]
w/pane: reduce [
	make face! [type: 'panel offset: 0x0 size: 100x60 color: 200.30.40]
	make face! [type: 'panel offset: 100x0 size: 100x60 color: 20.160.60]
	make face! [type: 'text offset: 10x70 size: 150x30 text: "Label" color: 230.230.120]
	b: make face! [type: 'base offset: 170x70 size: 30x50 draw: none actors: object [
		on-drawing: func [face event][system/view/platform/draw-face face [pen off fill-pen 10.20.250 box 0x0 30x50]]
	]]
]
show: func [f][
	f/state: reduce [system/view/platform/make-view f system/view/platform/make-null-handle 0 none false]
	foreach c f/pane [c/state: reduce [system/view/platform/make-view c f/state/1 0 none false]]
	system/view/platform/show-window f/state/1
]
show w
test-drawn w/state/1
print ["ready" test-xid w/state/1]
""" + g.EVAL_LOOP)
xid = s.expect("ready")


zem = s.eval


def saved(expr, name):
    """Saves the image of the expression as a PNG in the test's folder; its path."""
    path = g.tmp_path(name)
    g.check_equal(zem("save %%%s %s  true" % (path, expr)), "true", "save " + name)
    return path


g.check_equal(zem("i: to image! w  i/size"), "200x120", "window image size")
ours = saved("i", "window.png")
theirs = g.screenshot(g.tmp_path("window-x.png"), xid)
g.check_equal(g.size_of(theirs), (200, 120), "the X window is the client area")
g.check_equal(g.compare_ae(ours, theirs, fuzz=1), 0, "window of panels and a label as X shows it")
g.check(g.box_of(ours, (200, 30, 40)) == (0, 0, 100, 60), "the first panel is in the image")

ours = saved("to image! make face! [type: 'screen size: 1024x768]", "screen.png")
theirs = g.screenshot(g.tmp_path("screen-x.png"))
g.check_equal(g.compare_ae(ours, theirs, fuzz=1), 0, "screen as X shows it")
g.check_equal(zem("i: to image! make face! [type: 'screen size: 64x32]  i/size"), "64x32",
              "screen image of the face's size")

g.check_equal(zem("j: to image! b  reduce [j/size  pick j 1  pick j 1500]"), "[30x50 10.20.250.0 10.20.250.0]",
              "a base face without draw holds what its drawing actor draws")
for what, face in (("base", "make face! [type: 'base size: 10x10]"),
                   ("window", "make face! [type: 'window size: 10x10]"),
                   ("camera", "make face! [type: 'camera size: 10x10]"),
                   ("object", "object [a: 1]")):
    g.check_equal(zem("to image! " + face), "none", "a %s without a window gives none" % what)

s.finish()

# Faces in hidden containers, and hidden faces never shown: drawn off screen at their faces' size,
# the same picture as once they show
s = g.Script("""Zem []
w: view/no-wait [
	tp: tab-panel 200x100 ["A" [ba: button "on A"] "B" [bb: button "on B" bl: text-list 60x40 data ["on B"]]]
	p: panel [pb: button "in panel"] q: panel [qb: button "never"]
]
pg: tp/pane/2
p/visible?: false q/visible?: false
test-settle w/state/1
""" + g.EVAL_LOOP)
zem = s.eval
HIDDEN = (("bb", "a button on a tab's page not shown"), ("bl", "a list on a tab's page not shown"),
          ("pg", "a tab's page never shown"), ("pb", "a button in a hidden panel"),
          ("p", "the hidden panel"), ("q", "a panel hidden before it was shown"))
hidden = {name: saved("to image! " + name, "hidden-%s.png" % name) for name, _ in HIDDEN}
sizes = {name: zem("to pair! %s/size" % name) for name, _ in HIDDEN}
zem("tp/selected: 2  p/visible?: true  q/visible?: true  test-settle w/state/1")
for name, what in HIDDEN:
    shown = saved("to image! " + name, "shown-%s.png" % name)
    g.check_equal("%dx%d" % g.size_of(hidden[name]), sizes[name], what + ": the face's size")
    g.check(g.ink_box(hidden[name], (0, 0) + g.size_of(hidden[name]), lambda r, gr, b: r + gr + b < 300),
            what + ": its text is drawn")
    if g.size_of(hidden[name]) == g.size_of(shown):
        g.check_equal(g.compare_ae(hidden[name], shown, fuzz=1), 0, what + ": drawn as it shows")

out, err = s.finish()
g.check("CRITICAL" not in err and "WARNING" not in err, "no GTK complaint: " + err[-400:])
g.done()
