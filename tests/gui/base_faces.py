"""Faces that draw themselves: a base face's draw block gives the same picture as the block drawn
into an image (one engine, two targets); a `drawing` actor's draw-face calls show with draw none; a
redraw from inside the actor does not recurse; draw-face outside a paint draws nothing; a draw
error inside a paint is printed and the face keeps its colour; a transparent face blends over its
parent and keeps its z-order place when its colour becomes transparent; a caret face blinking by
colour changes its pixel without rendering the face under it again, and tells the input method of
the face it stands in where it is."""
import guitest as g


def run(script):
    r = g.run_zem("Zem []\n" + script)
    g.check(r.returncode == 0, "script status %d: %s" % (r.returncode, r.stderr.strip()))
    return r.stdout


def values(out, prefix):
    """The words printed after `prefix` on its line."""
    for line in out.splitlines():
        if line.startswith(prefix + " "):
            return line[len(prefix) + 1:].split()
    g.check(False, "no %r line in: %s" % (prefix, out))
    return []


def near(got, want, tolerance=2):
    return all(abs(a - b) <= tolerance for a, b in zip(got, want))


# ---- Painting: draw block, drawing actor, errors, draw-face outside a paint -----------------------

pic = {name: g.tmp_path(name + ".png") for name in ("image", "block", "actor", "error", "block2", "actor2")}
out = run("""
blk: [pen 200.0.0 fill-pen 0.128.255 line-width 3 box 10x10 90x60 circle 50x35 20 line 0x0 100x70
	fill-pen off pen 0.90.0 text 12x40 "Zem"]
drawn: 0
b: make face! [type: 'base offset: 0x0 size: 100x70 color: 255.255.255 draw: blk]
a: make face! [type: 'base offset: 100x0 size: 100x70 color: 255.255.255 actors: make object! [
	on-drawing: func [face event][
		drawn: drawn + 1
		system/view/platform/draw-face face blk
		system/view/platform/redraw face
	]
]]
e: make face! [type: 'base offset: 200x0 size: 100x70 color: 0.255.0 actors: make object! [
	on-drawing: func [face event][system/view/platform/draw-face face [pen blue box 1x1 oops]]
]]
w: make face! [type: 'window text: "paint" size: 300x70 offset: 20x20 pane: reduce [b a e]]
view/no-wait w
test-drawn w/state/1
img: make image! [100x70 255.255.255]
system/view/platform/draw-image img blk
save %%%(image)s img
test-dump-png b/state/1 %%%(block)s
test-dump-png a/state/1 %%%(actor)s
test-dump-png e/state/1 %%%(error)s
before: reduce [test-render-count a drawn]
system/view/platform/redraw a
print ["renders" before test-render-count a drawn]
;-- outside a paint: nothing is drawn, on a face with a draw block or with an actor
system/view/platform/draw-face a [fill-pen 0.0.0 box 0x0 100x70]
system/view/platform/draw-face b [fill-pen 0.0.0 box 0x0 100x70]
test-settle w/state/1
test-dump-png b/state/1 %%%(block2)s
test-dump-png a/state/1 %%%(actor2)s
;-- a draw into an image of no width does nothing
print ["empty" error? try [system/view/platform/draw-image make image! 0x5 blk]]
""" % pic)
# A face's surface lives on the X server, whose rasterizer covers edge pixels a little differently
# from Cairo's own: the fuzz lets coverage differ, never a shape.
g.check_equal(g.compare_ae(pic["block"], pic["image"], fuzz=15), 0, "draw block on a face against the image")
g.check_equal(g.compare_ae(pic["actor"], pic["image"], fuzz=15), 0, "drawing actor against the image")
renders = values(out, "renders")
g.check_equal(renders, ["1", "1", "2", "2"], "one render and one drawing event per redraw, none nested")
g.check("DRAW - invalid input at: [oops]" in out, "the draw error is printed: %s" % out)
g.check_equal(g.pixel(pic["error"], 50, 50), (0, 255, 0), "the failing face keeps its colour")
g.check_equal(g.compare_ae(pic["block2"], pic["block"]), 0, "draw-face outside a paint, draw block face")
g.check_equal(g.compare_ae(pic["actor2"], pic["actor"]), 0, "draw-face outside a paint, actor face")
g.check_equal(values(out, "empty"), ["false"], "draw-image on an empty image")

# ---- Transparency and z-order ---------------------------------------------------------------------

shots = {name: g.tmp_path(name + ".png") for name in ("layered1", "layered2")}
run("""
t: make face! [type: 'base offset: 10x10 size: 40x40 color: 255.0.0.128]
o1: make face! [type: 'base offset: 60x10 size: 40x40 color: 255.0.0]
o2: make face! [type: 'base offset: 80x20 size: 40x40 color: 0.255.0]
p: make face! [type: 'panel offset: 0x0 size: 140x70 color: 0.0.255 pane: reduce [t o1 o2]]
w: make face! [type: 'window text: "layers" size: 140x70 offset: 20x20 pane: reduce [p]]
view/no-wait w
test-drawn w/state/1
test-dump-png w/state/1 %%%(layered1)s
o1/color: 255.0.0.128
test-drawn w/state/1
test-dump-png w/state/1 %%%(layered2)s
""" % shots)
g.check(near(g.pixel(shots["layered1"], 20, 20), (128, 0, 127)), "255.0.0.128 over blue: %s" % (g.pixel(shots["layered1"], 20, 20),))
g.check_equal(g.pixel(shots["layered1"], 65, 15), (255, 0, 0), "opaque red before")
g.check(near(g.pixel(shots["layered2"], 65, 15), (128, 0, 127)), "made transparent: %s" % (g.pixel(shots["layered2"], 65, 15),))
g.check_equal(g.pixel(shots["layered2"], 90, 30), (0, 255, 0), "the face above stays above")

# ---- A caret blinking by colour --------------------------------------------------------------------

blink = [g.tmp_path("blink%d.png" % i) for i in range(3)]
out = run("""
count: 0
con: make face! [type: 'rich-text offset: 0x0 size: 120x40 color: 255.255.255 actors: make object! [
	on-drawing: func [face event][count: count + 1]
]]
caret: make face! [type: 'base offset: 50x10 size: 1x17 color: 0.0.0.1 rate: 10
	options: reduce ['caret con]
	actors: make object! [on-time: func [face event][
		face/color: either face/color = 0.0.0.1 [255.255.255.254][0.0.0.1]
		'done
	]]
]
w: make face! [type: 'window text: "caret" size: 120x40 offset: 20x20 pane: reduce [con caret]]
view/no-wait w
test-drawn w/state/1
start: count
colors: copy []
foreach file [%(0)s %(1)s %(2)s] [
	append colors caret/color
	test-dump-png w/state/1 file
	;-- the next tick (100 ms) flips the colour
	until [test-pump 10 caret/color <> last colors]
]
print ["drawings" start count]
print ["colors" colors]
;-- the caret tells the input method of the face it stands in where it is
caret/offset: 30x12
test-settle w/state/1
print ["im-cursor" mold test-im-cursor con]
""" % {str(i): '%' + p for i, p in enumerate(blink)})
start, end = values(out, "drawings")
g.check_equal(end, start, "the face under the caret is not rendered again by the blink")
colors = values(out, "colors")
pixels = [g.pixel(p, 50, 15) for p in blink]
for color, px in zip(colors, pixels):
    want = (1, 1, 1) if color == "0.0.0.1" else (255, 255, 255)
    g.check(near(px, want), "caret pixel with colour %s: %s" % (color, px))
g.check(len(set(colors)) == 2, "the caret's colour alternates: %s" % colors)
g.check_equal(values(out, "im-cursor"), ["[30", "12", "1", "17]"], "the input method's cursor at the caret")

g.done()
