"""Windows as the X server shows them: view/no-wait maps a titled window centred on the screen,
unview closes the last window or all of them (last first), a modal window keeps clicks from the
windows under it until it closes, a view that fails leaves no window behind, and
system/view/screens follows the monitors (one screen, then two from a table of monitors, then one
again)."""
import subprocess

import guitest as g


def geometry(xid):
    out = subprocess.run(["xwininfo", "-id", str(xid)], capture_output=True, text=True).stdout
    return {k.strip(): v.strip() for k, v in (l.split(":", 1) for l in out.splitlines() if ":" in l)}


# view/no-wait of a window face: mapped, titled "Zem: untitled", centred on the 1024x768 screen
s = g.Script("""Zem []
w: view/no-wait make face! [type: 'window size: 300x200]
print ["shown" mold w/text w/offset]
test-wait-line 600000
unview
test-pump 0
print "closed"
""")
g.check_equal(s.expect("shown"), '"Zem: untitled" (362, 284)', "title and offset")
ids = g.search("Zem: untitled")
g.check_equal(len(ids), 1, "one window titled Zem: untitled")
if ids:
    geo = geometry(ids[0])
    g.check_equal(geo.get("Map State"), "IsViewable", "mapped")
    g.check_equal((geo.get("Width"), geo.get("Height")), ("300", "200"), "client size")
    g.check_equal((geo.get("Absolute upper-left X"), geo.get("Absolute upper-left Y")), ("362", "284"),
                  "centred")
s.send("go")
g.check_equal(s.read_line(), "closed", "unview")
g.check_equal(g.search("Zem: untitled", timeout=0), [], "no window left after unview")
s.finish()

# unview with none open does nothing; unview/all closes three windows, last first
s = g.Script("""Zem []
log: copy []
destroy: :system/view/platform/destroy-view
system/view/platform/destroy-view: func [face empty?][append log face/text destroy face empty?]
unview
foreach t ["one" "two" "three"][view/no-wait make face! compose [type: 'window text: (t) size: 100x80]]
print ["open" length? select get-current-screen (quote pane)]
test-wait-line 600000
unview/all
test-pump 0
print ["closed" mold log length? select get-current-screen (quote pane)]
""")
g.check_equal(s.expect("open"), "3", "three windows on the screen")
for title in ("one", "two", "three"):
    g.check_equal(len(g.search(title)), 1, "window %s mapped" % title)
s.send("go")
g.check_equal(s.expect("closed"), '["three" "two" "one"] 0', "closing order")
for title in ("one", "two", "three"):
    g.check_equal(g.search(title, timeout=0), [], "window %s gone" % title)
s.finish()

# a view that fails (a face's rate is refused) raises the error and leaves nothing half-built: no
# window on the screen or in the X server, no face realised, no GTK complaint
s = g.Script("""Zem []
w: layout [a: area  field rate 0:0:0]
w/text: "half-built"
e: try [view/no-wait w]
print ["failed" e/id mold w/state mold a/state length? select get-current-screen (quote pane) mold to image! w]
test-wait-line 600000
""")
g.check_equal(s.expect("failed"), "invalid-facet-type none none 0 none", "the error, and no face realised")
g.check(g.wait_for(lambda: g.count_windows("half-built") == 0, timeout=30), "no X window left")
s.send("go")
out, err = s.finish()
g.check("CRITICAL" not in err and "WARNING" not in err, "no GTK complaint: " + err[-400:])

# the screen list: one screen for the fixture's one monitor, under the pointer
run = g.run_zem("""Zem []
s: system/view/screens
print [length? s s/1/offset s/1/size s/1/data handle? s/1/state/1 same? s/1 get-current-screen]
""")
g.check_equal(run.stdout.strip(), "1 0x0 1024x768 1.0 true true", "screens (%s)" % run.stderr.strip())

# two monitors (from a table: GDK sees one monitor per Xvfb server), the one under the pointer the
# current screen; when the second goes, the first monitor's screen face is kept
run = g.run_zem("""Zem []
test-screens [[0 0 1024 768 96] [1024 0 640 480 96]] 1100x10
system/view/platform/refresh-screens
s: system/view/screens
first-face: s/1
print [length? s s/2/offset s/2/size same? s/2 get-current-screen]
test-screens [[0 0 1024 768 96]] 10x10
system/view/platform/refresh-screens
print [length? system/view/screens same? system/view/screens/1 first-face]
""")
g.check_equal(run.stdout.split("\n")[:2], ["2 1024x0 640x480 true", "1 true"],
              "two screens, then one (%s)" % run.stderr.strip())

# a modal window: clicks on the window under it have no effect until it closes
s = g.Script("""Zem []
log: copy []
a: make face! [
	type: 'window text: "plain" size: 200x150 offset: 20x20
	pane: reduce [make face! [
		type: 'base size: 200x150 offset: 0x0 color: 200.0.0
		actors: make object! [on-down: func [face event][append log "down"]]
	]]
]
view/no-wait a
m: view/no-wait make face! [type: 'window text: "modal" size: 100x80 offset: 500x300 flags: 'modal]
print ["enabled" a/enabled?]
test-wait-line 600000
print ["while-modal" mold log]
unview/only m
print ["enabled" a/enabled?]
test-wait-line 600000
print ["after-modal" mold log]
""")
g.check_equal(s.expect("enabled"), "false", "the window under the modal one is disabled")
plain = g.search("plain")
if plain:
    g.click(plain[0], 50, 50)
s.send("go")
g.check_equal(s.expect("while-modal"), "[]", "no click while the modal window is open")
g.check_equal(s.expect("enabled"), "true", "enabled again once the modal window closed")
if plain:
    g.click(plain[0], 50, 50)
s.send("go")
g.check_equal(s.expect("after-modal"), '["down"]', "the click arrives once the modal window closed")
s.finish()

g.done()
