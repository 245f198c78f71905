"""The real dialogs behind the requesters, answered by keys and clicks as a user would: the file
chooser and the folder chooser take a typed path (Ctrl+L), the font chooser a searched family and
face at the size of the font it starts from, which it shows chosen, an alias under the family it
stands for; with mono? it offers monospaced families only. A font
of any size opens the font chooser usable: the size brought into the dialog's range, the dialog
no larger than the screen, no complaint from Pango."""
import os

import guitest as g

os.makedirs(g.tmp_path("pick/inner"), exist_ok=True)
with open(g.tmp_path("pick/file.txt"), "w") as f:
    f.write("x")


def answered(code, title, act):
    """Runs a requester in a script, answers its dialog (found by title) with `act`, and gives
    what the requester returned, molded."""
    script = g.Script("Zem []\nprint mold/flat do [" + code + "]\n")
    ids = g.search("^%s$" % title)
    g.check(len(ids) == 1, "one dialog titled %s" % title)
    if ids:
        g.client_geometry(ids[0])  # mapped: it takes the focus and keys
        act(ids[0])
    out, err = script.finish()
    return out.strip() or err.strip()


def typed_path(path):
    def act(xid):
        g.key(xid, "ctrl+l")
        g.type_text(xid, path)
        g.key(xid, "Return")
    return act


P = "system/view/platform/"
g.check_equal(answered(P + "request-file none none none false false", "Open", typed_path(g.tmp_path("pick/file.txt"))),
              "%" + g.tmp_path("pick/file.txt"), "the file chooser's typed answer")
g.check_equal(answered(P + 'request-dir "Where" none none false false', "Where", typed_path(g.tmp_path("pick/inner"))),
              "%" + g.tmp_path("pick/inner/"), "the folder chooser's typed answer, ending in a slash")


def face_row(search, row):
    def act(xid):
        g.font_chooser_row(xid, search, row)
    return act


FONT = P + 'request-font f: make font! [] make font! [name: "DejaVu Serif" size: 14] %s reduce [f/name f/size f/style]'
# The search matches DejaVu Sans Condensed Bold first, then DejaVu Sans Bold.
g.check_equal(answered(FONT % "false", "Font", face_row("DejaVu Sans Bold", 1)), '["DejaVu Sans" 14 bold]',
              "the font chooser: the chosen face at the starting size")
# Monospaced only: the proportional faces are gone and the first match is DejaVu Sans Mono Bold.
g.check_equal(answered(FONT % "true", "Font", face_row("DejaVu Sans Bold", 0)), '["DejaVu Sans Mono" 14 bold]',
              "the font chooser with mono? offers no proportional family")


def take_first(xid):
    """Return takes the font the chooser shows chosen; with none chosen it does nothing, and the
    dialog, still open after a generous wait, is cancelled."""
    g.key(xid, "Return")
    shown = lambda: g.xdotool("search", "--onlyvisible", "--name", "^Font$", check=False).split()
    if g.wait_for(lambda: not shown(), timeout=30):
        return
    g.key(xid, "Escape")


# A family the alias file maps (the console's font) is chosen under the installed family it stands
# for, at its size.
g.check_equal(answered(P + 'request-font f: make font! [] make font! [name: "Consolas" size: 12] true '
                       'reduce [f/name f/size f/style]', "Font", take_first), '["DejaVu Sans Mono" 12 none]',
              "the font chooser starts at the font given, chosen")
# A font far larger than the dialog shows, past Pango's units too: it opens at its largest size,
# fits the screen, and the face chosen in it comes back at that size.
for size in ["2147483647"]:
    script = g.Script("Zem []\nprint mold/flat do [%s]\n" % (P + "request-font f: make font! [] make font! "
                      "[name: \"DejaVu Serif\" size: %s] false reduce [f/name f/size]" % size))
    ids = g.search("^Font$")
    geometry = g.client_geometry(ids[0])
    g.check(geometry[2] <= g.SCREEN[0] and geometry[3] <= g.SCREEN[1], "size %s: the dialog fits the screen: %r"
            % (size, geometry))
    g.font_chooser_row(ids[0], "DejaVu Sans Bold", 1)
    out, err = script.finish()
    g.check_equal(out.strip(), '["DejaVu Sans" 72]', "size %s: the chosen face at the dialog's largest size" % size)
    g.check_equal([l for l in err.splitlines() if "CRITICAL" in l or "WARNING" in l], [], "size %s: stderr" % size)
g.done()
