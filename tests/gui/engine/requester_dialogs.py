"""request-font/mono and request-file through the real dialogs, opened from a button's actor while
view's loop runs: the dialogs' own loops end with them, and the window's loop goes on handling
clicks until unview. The font chooser with /mono offers only the families fontconfig lists as
monospaced."""
import subprocess

import guitest as g

s = g.Script("""Zem []
pick-font: does [
	f: request-font/mono/font make font! [name: "DejaVu Serif" size: 14]
	print ["font" mold either f [f/name][none]]
]
pick-file: does [print ["file" mold request-file/title/filter "Pick" ["Text" "*.txt"]]]
clicks: 0
w: layout [
	b: button "Font" [pick-font]
	c: button "File" [pick-file]
	d: button "Count" [clicks: clicks + 1 print ["clicks" clicks] if clicks = 2 [unview/only w]]
]
w/text: "host"
print ["at" b/offset/x + 10 b/offset/y + 10 c/offset/x + 10 c/offset/y + 10 d/offset/x + 10 d/offset/y + 10]
view w
print "view ended"
""")
at = [round(float(v)) for v in s.expect("at").split()]
xid = g.search("^host$")[0]
g.client_geometry(xid)

mono = set(subprocess.run(["fc-list", ":spacing=mono", "family"], capture_output=True, text=True).stdout.split("\n"))
mono = {f.split(",")[0].strip() for f in mono if f.strip()}


def dialog(title):
    ids = g.search("^%s$" % title)
    g.check(len(ids) == 1, "one dialog titled %s" % title)
    g.client_geometry(ids[0])  # mapped: it takes the focus and keys
    return ids[0]


# The search would list DejaVu Sans Bold first; with /mono the first row is a monospaced family
g.click(xid, at[0], at[1])
fid = dialog("Font")
g.font_chooser_row(fid, "DejaVu Sans Bold", 0)
family = s.expect("font").strip('"')
g.check(family in mono, "the chosen family %r is one fc-list lists as monospaced %s" % (family, sorted(mono)))

g.click(xid, at[2], at[3])
pid = dialog("Pick")
g.key(pid, "Escape")
g.check_equal(s.expect("file"), "none", "a cancelled file dialog gives none")

g.xdotool("mousemove", 0, 0)
g.click(xid, at[4], at[5])
g.check_equal(s.expect("clicks"), "1", "the window's loop goes on after the dialogs")
g.xdotool("mousemove", 0, 0)
g.click(xid, at[4], at[5])
g.check_equal(s.expect("clicks"), "2", "and handles the next click")
g.check_equal(s.read_line(), "view ended", "unview ends view's loop")
out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "status (%s)" % err.strip())
g.done()
