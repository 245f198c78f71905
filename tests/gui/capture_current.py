"""to image! and size-text right after a change, before the loop has run: the image shows the
face as changed (never a blank picture or a GTK critical), a hidden base face is drawn all the
same, and a new font is measured at once."""
import guitest as g

run = g.run_zem("""Zem []
w: layout [b: base 40x40 255.0.0 bt: button "one" 80x24 tx: text "Hello" 200x40]
view/no-wait w
test-drawn w/state/1
; the base face grows: the image shows the grown face
b/size: 60x60
i: to image! w
print mold reduce [b/offset  i/size = w/size  i/(60x60)  i/(11x11)]
; a new button text and a new face in the pane
bt/text: "two"  append w/pane make face! [type: 'base offset: 150x0 size: 20x20 color: 0.0.255]
i: to image! w
print mold i/(155x5)
; a hidden base face is drawn at its own size
b/visible?: false
i: to image! b
print mold reduce [i/size i/(30x30)]
; size-text measures with a font just set
tx/font: make font! [size: 20 name: "DejaVu Sans"]
a: system/view/platform/size-text tx none
test-settle w/state/1
print a = system/view/platform/size-text tx none
tx/font/size: 40
a: system/view/platform/size-text tx none
test-settle w/state/1
print a = system/view/platform/size-text tx none
""")
g.check_equal(run.returncode, 0, "status")
g.check_equal(run.stdout.split("\n")[:5],
              ["[(10, 10) true 255.0.0.0 255.0.0.0]", "0.0.255.0", "[60x60 255.0.0.0]", "true", "true"],
              "images and measures right after the change")
g.check("CRITICAL" not in run.stderr and "WARNING" not in run.stderr, "no GTK complaint: " + run.stderr[-400:])
g.done()
