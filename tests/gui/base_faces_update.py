"""update-view on shown faces: a table of facet changes on window, panel, base and rich-text faces,
each checked from outside (xwininfo, xdotool, the picture of the window) or, where no outside tool
can see it, from the back end's own record (timer period, cursor, sensitivity); flags and colour
changed together both apply; update-view of a screen does nothing, a block holding a non-object
raises invalid-type, and a rate of 0 beside a text change raises invalid-facet-type and leaves the
rate's bit for the next show."""
import subprocess

import guitest as g

SETUP = """Zem []
w: make face! [type: 'window text: "update" size: 300x200 offset: 40x40 color: 0.0.255 pane: reduce [
	p: make face! [type: 'panel offset: 10x10 size: 60x40 color: 255.255.0]
	b: make face! [type: 'base offset: 100x10 size: 60x40 color: 255.0.0]
	r: make face! [type: 'rich-text offset: 10x100 size: 200x60 color: 255.255.255 text: "Zem"
		font: make font! [name: "DejaVu Sans" size: 10]]
	o: make face! [type: 'base offset: 30x30 size: 30x30 color: 255.0.255]
]]
view/no-wait w
step: func [name][
	test-settle w/state/1
	test-dump-png w/state/1 rejoin [name ".png"]
	print ["step" name test-xid w/state/1 test-timer-period b test-sensitive b test-cursor b cursor-name]
	test-wait-line 600000
]
cursor-name: "default"
"""

# (name, change, check): `check` gets the window's picture, the X id and the printed record.
RED, GREEN, BLUE, YELLOW, MAGENTA, WHITE = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (255, 0, 255), (255, 255, 255)


def ink(png, x, y, w, h):
    """The bounding box of what is not white in a region of the picture."""
    part = g.crop(png, x, y, w, h, png + ".ink.png")
    out = subprocess.run(["convert", part, "-fuzz", "20%", "-trim", "-format", "%w %h %X %Y", "info:"],
                         capture_output=True, text=True).stdout.split()
    return tuple(int(v.lstrip("+")) for v in out)


CASES = [
    ("start", "", lambda pic, xid, rec: [
        g.check_equal(g.client_geometry(xid), (40, 40, 300, 200), "window at first"),
        g.check_equal(g.box_of(pic, RED), (100, 10, 60, 40), "base face at first")]),
    ("window-offset", "w/offset: 100x80", lambda pic, xid, rec:
        g.check_equal(g.client_geometry(xid)[:2], (100, 80), "window offset (xwininfo)")),
    ("window-size", "w/size: 320x220", lambda pic, xid, rec: [
        g.check_equal(g.client_geometry(xid)[2:], (320, 220), "window size (xwininfo)"),
        g.check_equal(g.size_of(pic), (320, 220), "window size (picture)")]),
    ("window-text", 'w/text: "renamed"', lambda pic, xid, rec:
        g.check_equal(g.search("renamed"), [xid], "window title (xdotool search)")),
    ("panel-geometry", "p/offset: 230x120 p/size: 30x20", lambda pic, xid, rec:
        g.check_equal(g.box_of(pic, YELLOW), (230, 120, 30, 20), "panel offset and size")),
    ("base-geometry", "b/offset: 120x20 b/size: 50x30", lambda pic, xid, rec:
        g.check_equal(g.box_of(pic, RED), (120, 20, 50, 30), "base offset and size")),
    ("base-color", "b/color: 0.255.0", lambda pic, xid, rec:
        g.check_equal(g.box_of(pic, GREEN), (120, 20, 50, 30), "base colour")),
    ("hidden", "b/visible?: false", lambda pic, xid, rec:
        g.check_equal(g.box_of(pic, GREEN), None, "hidden base face")),
    ("shown", "b/visible?: true", lambda pic, xid, rec:
        g.check_equal(g.box_of(pic, GREEN), (120, 20, 50, 30), "shown again")),
    ("disabled", "b/enabled?: false", lambda pic, xid, rec:
        g.check_equal(rec[2], "false", "disabled base face takes no input")),
    ("enabled", "b/enabled?: true", lambda pic, xid, rec:
        g.check_equal(rec[2], "true", "enabled again")),
    ("window-color", "w/color: 255.255.255", lambda pic, xid, rec:
        g.check_equal(g.pixel(pic, 290, 190), WHITE, "window colour")),
    ("rate-integer", "b/rate: 4", lambda pic, xid, rec: g.check_equal(rec[1], "250", "rate 4")),
    ("rate-time", "b/rate: 0:0:0.5", lambda pic, xid, rec: g.check_equal(rec[1], "500", "rate 0:0:0.5")),
    ("rate-none", "b/rate: none", lambda pic, xid, rec: g.check_equal(rec[1], "0", "rate none")),
]
CURSORS = [("I-beam", "text"), ("hand", "pointer"), ("cross", "crosshair"), ("resize-ns", "ns-resize"),
           ("resize-we", "ew-resize"), ("resize-ew", "ew-resize"), ("wait", "default")]
for word, name in CURSORS:
    CASES.append(("cursor-" + word, 'cursor-name: "%s" b/options: [cursor: %s]' % (name, word),
                  lambda pic, xid, rec, word=word: g.check_equal(rec[3], "true", "cursor " + word)))

# Text of the rich-text face: font, para and text changes show in its ink.
text_ink = {}
CASES += [
    ("text-start", "", lambda pic, xid, rec: text_ink.update(start=ink(pic, 10, 100, 200, 60))),
    ("font", 'r/font: make font! [name: "DejaVu Sans" size: 20]', lambda pic, xid, rec:
        text_ink.update(font=ink(pic, 10, 100, 200, 60))),
    ("para", "r/para: make para! [align: 'right]", lambda pic, xid, rec:
        text_ink.update(para=ink(pic, 10, 100, 200, 60))),
    ("text", 'r/text: "Zem Zem"', lambda pic, xid, rec: text_ink.update(text=ink(pic, 10, 100, 200, 60))),
    # o lies over p's corner; p brought above it by the pane order
    ("pane-before", "p/offset: 40x40 p/size: 40x40", lambda pic, xid, rec:
        g.check_equal(g.pixel(pic, 50, 50), MAGENTA, "o above p")),
    ("pane-order", "w/pane: reduce [o b r p]", lambda pic, xid, rec:
        g.check_equal(g.pixel(pic, 50, 50), YELLOW, "p above o after the pane order changed")),
    ("flags-and-color", "system/view/auto-sync?: false b/flags: [all-over] b/color: 0.0.255 show b "
     "system/view/auto-sync?: true", lambda pic, xid, rec:
        g.check_equal(g.box_of(pic, BLUE), (120, 20, 50, 30), "colour applied with flags")),
]

script = SETUP + "".join("%s\nstep %s\n" % (change, '"%s"' % name) for name, change, _ in CASES) + """
print ["screen" mold system/view/platform/update-view system/view/screens/1]
e: try [system/view/platform/update-view reduce [b 1]]
print ["non-object" e/id mold e/arg1]
e: try [system/view/platform/update-view 5]
print ["integer" e/id mold e/arg1]
system/view/auto-sync?: false
b/rate: 0 b/text: "x"
e: try [show b]
print ["rate-0" e/id b/state/2]
print ["flags-slot" b/flags]
"""
s = g.Script(script)
for name, _, check in CASES:
    rec = s.expect("step %s " % name).split()
    check(g.tmp_path(name + ".png"), int(rec[0]), rec)
    s.send("go")
g.check_equal(s.expect("screen"), "none", "update-view of a screen")
g.check_equal(s.expect("non-object"), "invalid-type integer!", "a block holding an integer")
g.check_equal(s.expect("integer"), "invalid-type integer!", "an integer")
g.check_equal(s.expect("rate-0"), "invalid-facet-type 65536", "rate 0 with a text change")
out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status (%s)" % err.strip())

g.check(text_ink["font"][1] > text_ink["start"][1] + 5, "a larger font: %s -> %s" % (text_ink["start"], text_ink["font"]))
g.check(text_ink["para"][2] > text_ink["font"][2] + 50, "right-aligned: %s -> %s" % (text_ink["font"], text_ink["para"]))
g.check(text_ink["text"][0] > text_ink["para"][0] + 20, "longer text: %s -> %s" % (text_ink["para"], text_ink["text"]))
g.done()
