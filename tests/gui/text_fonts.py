"""Fonts on native widgets: a GtkLabel and a GtkEntry take family, size, weight, slant and
underline from the font's CSS provider. The style the widget resolves is read back, and the ink box
of the text it draws is compared with pango-view's drawing of the same text in the same font."""
import subprocess

import guitest as g

TEXT = "Hgxy"
rows = [
    # font! facets, pango-view font, pango-view markup, [family points weight italic?]
    ('name: "DejaVu Serif" size: 20 style: \'bold', "DejaVu Serif Bold 20", TEXT,
     '["DejaVu Serif" 20 700 false]'),
    ('name: "DejaVu Sans Mono" size: 14 style: \'italic', "DejaVu Sans Mono Italic 14", TEXT,
     '["DejaVu Sans Mono" 14 400 true]'),
    ('name: "DejaVu Sans" size: 9', "DejaVu Sans 9", TEXT, '["DejaVu Sans" 9 400 false]'),
    ('name: "DejaVu Sans" size: 16 style: [underline]', "DejaVu Sans 16", "<u>%s</u>" % TEXT,
     '["DejaVu Sans" 16 400 false]'),
    # the console's font name, through the alias file
    ('name: "Consolas" size: 12', "DejaVu Sans Mono 12", TEXT, '["Consolas" 12 400 false]'),
]


def ink(path):
    """Width and height of the drawn text: the picture trimmed to what differs from its corner."""
    out = subprocess.run(["convert", path, "-alpha", "remove", "-fuzz", "30%", "-trim", "-format", "%w %h",
                          "info:"], capture_output=True, text=True, check=True, timeout=20).stdout.split()
    return int(out[0]), int(out[1])


for n, (facets, view_font, markup, style) in enumerate(rows):
    for kind in ("label", "entry"):
        png = g.tmp_path("%s%d.png" % (kind, n))
        run = g.run_zem("""Zem []
w: test-font-widget '%s make font! [%s] "%s"
print mold test-widget-font w
print test-dump-png w %%%s
""" % (kind, facets, TEXT, png))
        g.check_equal(run.returncode, 0, "status (%s)" % run.stderr.strip())
        lines = run.stdout.strip().splitlines()
        g.check_equal(lines[:2], [style, "true"], "%s style of %s" % (kind, facets))
        view = g.tmp_path("view%d.png" % n)
        subprocess.run(["pango-view", "--font=" + view_font, "--dpi=96", "--margin=10", "-q", "--markup",
                        "--text", markup, "-o", view], check=True, timeout=20)
        got, want = ink(png), ink(view)
        # GTK hints glyphs by the X server's settings, pango-view by its own: widths may part by 2.
        g.check(abs(got[0] - want[0]) <= 2 and abs(got[1] - want[1]) <= 1,
                "%s ink of %s: %s, pango-view %s" % (kind, facets, got, want))

g.done()
