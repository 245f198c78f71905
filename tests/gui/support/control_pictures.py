"""What the control tests read in the X server's picture of a window of controls on magenta: a
face's borders, the ink of its label and the first glyph of that ink."""
import guitest as g

MAGENTA = (255, 0, 255)


def rgb(png, x, y):
    pw, _, data = g.raster(png)
    o = (y * pw + x) * 3
    return data[o], data[o + 1], data[o + 2]


def ink(r, g_, b):
    return r + g_ + b < 500


def border_at(png, x, y, ix, iy):
    """The pixel at x, y is a border's: not the window's magenta, and unlike the one at ix, iy
    inside it."""
    edge, inner = rgb(png, x, y), rgb(png, ix, iy)
    return edge != MAGENTA and sum(abs(a - b) for a, b in zip(edge, inner)) > 30


def side_whole(png, rect, side):
    """Most of the middle of one side of the face has a border line at its edge or 1 px in."""
    x, y, w, h = rect
    across = side in ("left", "right")  # the line runs down the face
    at = (lambda e, t: (e, t)) if across else (lambda e, t: (t, e))
    start, length = (x, w) if across else (y, h)
    first, extent = (y, h) if across else (x, w)
    samples = range(first + extent * 3 // 10, first + extent * 7 // 10 + 1)
    inward = 1 if side in ("left", "top") else -1
    for d in (0, 1):
        edge = start + d if inward == 1 else start + length - 1 - d
        if sum(border_at(png, *at(edge, t), *at(edge + 3 * inward, t)) for t in samples) >= 0.6 * len(samples):
            return True
    return False


def ink_mask(png, rect):
    """The box of the ink in rect and its mask, row by row, as text."""
    box = g.ink_box(png, rect, ink)
    if not box:
        return None, []
    x0, y0, x1, y1 = box
    return box, ["".join("#" if ink(*rgb(png, i, j)) else "." for i in range(x0, x1 + 1))
                 for j in range(y0, y1 + 1)]


def first_glyph(rows):
    """The width and height of the first glyph of an ink mask: up to its first clear column."""
    width = next((i for i in range(len(rows[0])) if all(r[i] == "." for r in rows)), len(rows[0]))
    return width, len([r for r in rows if "#" in r[:width]])
