"""Button images and the height controls get in layouts. A button whose image is a block of three
images shows the first normally, the second under the pointer, the third while pressed and the
first again otherwise (pixel probes of the window's picture). Controls take their font's colour
when made, when the font's colour changes and with a new font. Each control with text, made 23 px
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
# Controls drawn in their font's colour, the colour facet left none.
INKED = ["button", "check", "field", "text", "droplist"]
for i, name in enumerate(INKED):
    FACES.append(("ink" + name, dict(TYPES)[name].replace('"Hg"', '"HHHH"') + " font: ink-font",
                  (420, 10 + 30 * i), (100, 26)))

SETUP = "\n".join("%s: make image! [20x20 %d.%d.%d]" % (n, *rgb) for n, rgb in
                  (("im1", RED), ("im2", GREEN), ("im3", BLUE)))
SETUP += "\nink-font: make font! [color: 255.0.0 size: 14 style: 'bold]"
c = Controls(FACES, size=(530, 420), setup=SETUP)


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


def inked(png, name, rgb):
    """The number of pixels of the face's rectangle within 70 of the colour on every channel."""
    x, y, w, h = c.rects[name]
    out = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    count = 0
    for line in out.splitlines()[1:]:
        values = line.split("(", 1)[1].split(")", 1)[0].split(",")[:3]
        count += all(abs(float(v) - want) <= 70 for v, want in zip(values, rgb))
    return count


# (what, script line, {face: colour of its text})
INK_CASES = [
    ("made with a coloured font", None, {n: RED for n in INKED}),
    ("the font's colour changes", "ink-font/color: 0.0.255", {n: BLUE for n in INKED}),
    ("a new font", "inkbutton/font: make font! [color: 0.160.0 size: 14 style: 'bold]",
     dict({n: BLUE for n in INKED}, button=(0, 160, 0))),
]
def ink_rows(pic, want):
    """(drawn in its colour, in no other colour) for each face of `want`."""
    return {name: (inked(pic, "ink" + name, rgb) >= 10,
                   all(inked(pic, "ink" + name, o) == 0 for o in (RED, BLUE, (0, 160, 0)) if o != rgb))
            for name, rgb in want.items()}


for what, line, want in INK_CASES:
    if line:
        c.ask(line)
    # A control may take the new colour a frame later than the change: pictures until they show it.
    rows = {}

    def shown():
        rows.update(ink_rows(c.picture("ink"), want))
        return all(all(r) for r in rows.values())

    g.wait_for(shown, timeout=60, interval=0.1)
    for name, (drawn, alone) in rows.items():
        g.check(drawn, "%s: %s drawn in %s" % (what, name, want[name]))
        g.check(alone, "%s: %s in no other colour" % (what, name))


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
