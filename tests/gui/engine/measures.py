"""Text measures and drawing into images against outside tools: size-text of a rich-text face
against pango-view's extents of the same text and font, and draw/transparent into a new image
against ImageMagick's fully transparent image of the same size."""
import subprocess

import guitest as g


def zem(text):
    run = g.run_zem("Zem []\n" + text)
    g.check_equal(run.returncode, 0, "status (%s)" % run.stderr.strip())
    return run.stdout.strip()


# size-text of a rich-text face: the size of the laid-out text in its font
for text in ("Hello", "Zem: untitled", "iiii WWWW"):
    out = zem("""
f: make face! [
	type: 'rich-text size: 500x100 text: %s tabs: none line-spacing: 'default handles: none
	font: make font! [name: "DejaVu Sans Mono" size: 11]
]
print size-text f
""" % ('"%s"' % text))
    png = g.tmp_path("pango.png")
    subprocess.run(["pango-view", "--font=DejaVu Sans Mono 11", "--dpi=96", "--margin=0", "-q",
                    "--text", text, "-o", png], check=True, timeout=20)
    w, h = g.size_of(png)
    x, y = (float(v) for v in out.strip("()").split(","))
    g.check(abs(x - w) <= 1 and abs(y - h) <= 1, "size-text of %r: %s, pango-view %dx%d" % (text, out, w, h))

# draw/transparent 10x10 []: a new 10x10 image, every pixel fully transparent
out = zem("""
img: draw/transparent 10x10 []
save %%draw.png img
print img/size
""".replace("%%draw.png", "%" + g.tmp_path("draw.png")))
g.check_equal(out, "10x10", "image size")
none_png = g.tmp_path("none.png")
subprocess.run(["convert", "-size", "10x10", "xc:none", none_png], check=True, timeout=20)
g.check_equal(g.compare_ae(g.tmp_path("draw.png"), none_png), 0, "pixels unlike xc:none")
g.done()
