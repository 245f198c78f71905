"""Button images and the height controls get in layouts. A button whose image is a block of three
images shows the first normally, the second under the pointer, the third while pressed and the
first again otherwise (pixel probes of the window's picture). Each control with text, made 23 px
high as layouts make them, shows its label as tall as it shows at 40 px, less 2 px at most (the
bounding box of the dark pixels, measured with ImageMagick)."""
import subprocess

import guitest as g
from controls_fixture import Controls

RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)
TYPES = [
    ("button", "type: 'button text: \"Hg\""),
    ("toggle", "type: 'toggle text: \"Hg\""),
    ("check", "type: 'check text: \"Hg\""),
    ("radio", "type: 'radio text: \"Hg\""),
    ("field", "type: 'field text: \"Hg\""),
    ("droplist", "type: 'drop-list data: [\"Hg\"] selected: 1"),
    ("dropdown", "type: 'drop-down data: [\"x\"] text: \"Hg\""),
    ("text", "type: 'text text: \"Hg\""),
]
FACES = [("bi", "type: 'button image: reduce [im1 im2 im3]", (300, 10), (60, 40)),
         ("other", "type: 'text text: \"\"", (300, 100), (60, 20))]
for i, (name, spec) in enumerate(TYPES):
    FACES.append((name + "23", spec, (10, 10 + 30 * i), (90, 23)))
    FACES.append((name + "40", spec, (120, 10 + 50 * i), (90, 40)))

SETUP = "\n".join("%s: make image! [20x20 %d.%d.%d]" % (n, *rgb) for n, rgb in
                  (("im1", RED), ("im2", GREEN), ("im3", BLUE)))
c = Controls(FACES, size=(420, 420), setup=SETUP)


def centre_pixel(name):
    x, y = c.centre("bi")
    return g.pixel(c.picture(name), x, y)


g.check_equal(centre_pixel("normal"), RED, "button image, normal")
c.move("bi")
g.check_equal(centre_pixel("hot"), GREEN, "button image under the pointer")
g.xdotool("mousedown", 1)
g.check_equal(centre_pixel("pressed"), BLUE, "button image while pressed")
g.xdotool("mouseup", 1)
c.move("other")
g.check_equal(centre_pixel("after"), RED, "button image once the pointer left")
c.ask("bi/image: none")
g.check(centre_pixel("none") != RED, "no image once the image is none")


def ink_height(png, name):
    """The height of the dark pixels in the face's rectangle (the drop-downs' arrows left out)."""
    x, y, w, h = c.rects[name]
    part = g.crop(png, x, y, w - 30, h, png + "." + name + ".png")
    out = subprocess.run(["convert", part, "-colorspace", "gray", "-threshold", "50%", "-negate", "-trim",
                          "-format", "%h %@", "info:"], capture_output=True, text=True).stdout.split()
    return int(out[0]) if out and not out[-1].startswith("0x0") else 0


pic = c.picture("layout")
for name, _ in TYPES:
    tall, short = ink_height(pic, name + "40"), ink_height(pic, name + "23")
    g.check(tall >= 10, "%s label at 40 px: %d px of ink" % (name, tall))
    g.check(short >= tall - 2, "%s label at 23 px: %d px of ink against %d at 40 px" % (name, short, tall))

# Text sizes of controls: their own font, one line however long, tabs expanded.
SIZES = [
    ('s: size-text/with button23 "Hg"  all [s/y >= 10  s/y < 30]', "true"),
    ('s: size-text/with field23 append/dup copy "" "x" 100  h: size-text/with field23 "Hg"  all [s/x > 300  s/y = h/y]', "true"),
    ('a: size-text/with field23 "a^-b"  b: size-text/with field23 "ab"  a/x > (b/x + 20)', "true"),
]
for expr, want in SIZES:
    g.check_equal(c.value(expr), want, expr)
c.finish()
g.done()
