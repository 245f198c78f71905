"""Text read from the console window's picture, drawn in pure blue (font-color 0.0.255 on the light
background): the bands of pixel rows that hold text, and each row's ink by pixel column."""
import os
import subprocess

import guitest as g
from app import CFG, CFG_DIR


def blue_console(*lines):
    """A configuration whose font colour is pure blue, with further `key: value` lines."""
    os.makedirs(CFG_DIR, exist_ok=True)
    with open(CFG, "w") as f:
        f.write('Zem [\n\tPurpose: "Zem Console Configuration File"\n]\n\nfont-color: 0.0.255\n')
        f.write("".join(l + "\n" for l in lines))


class Picture:
    """A screenshot of the window as rgb bytes."""

    def __init__(self, xid, path):
        g.screenshot(path, xid)
        self.w, self.h = g.size_of(path)
        self.data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                                   check=True, timeout=20).stdout

    def ink(self, x, y):
        """How much blue text covers the pixel: 0 on the background, 255 on a glyph's body."""
        o = (y * self.w + x) * 3
        r, gr, b = self.data[o], self.data[o + 1], self.data[o + 2]
        return max(0, min(255, b - r)) if b > 128 else 0

    def row_ink(self, y, x0=0, x1=None):
        return [self.ink(x, y) for x in range(x0, self.w if x1 is None else x1)]

    def bands(self, width=None, least=3, join=2):
        """(top, bottom) of each run of rows with at least `least` pixels of strong ink left of
        `width` (the scroll bar's side is not text); runs at most `join` rows apart are one (the
        thin tops of some glyphs)."""
        out = []
        for y in range(self.h):
            if sum(1 for v in self.row_ink(y, 0, width or self.w) if v >= 160) >= least:
                if out and y - out[-1][1] <= join + 1:
                    out[-1] = (out[-1][0], y)
                else:
                    out.append((y, y))
        return out
