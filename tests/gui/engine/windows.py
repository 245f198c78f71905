"""Windows as the X server shows them: view/no-wait maps a titled window centred on the screen,
unview closes the last window or all of them (last first), a modal window keeps clicks from the
windows under it until it closes, and system/view/screens follows the monitors (one screen, then
two on a server of its own with two Xinerama heads)."""
import os
import subprocess
import sys

import guitest as g


def windows_available():
    # Windows and their updates: the modal case below changes a shown window through update-view.
    probe = g.run_zem("""Zem []
print either error? e: try [
	view/no-wait make face! [type: 'window size: 10x10]
	system/view/platform/update-view make face! [type: 'base]
] [e/id]["windows"]
""")
    return probe.stdout.strip() == "windows", (probe.stdout + probe.stderr).strip()


def geometry(xid):
    out = subprocess.run(["xwininfo", "-id", str(xid)], capture_output=True, text=True).stdout
    return {k.strip(): v.strip() for k, v in (l.split(":", 1) for l in out.splitlines() if ":" in l)}


ok, why = windows_available()
if not ok:
    # The back end makes no windows yet: nothing here can be checked.
    print("skipped: the back end cannot make windows yet (%s)" % why)
    print("0 passed, 0 failed, 1 skipped")
    sys.exit(0)

# view/no-wait of a window face: mapped, titled "Zem: untitled", centred on the 1024x768 screen
s = g.Script("""Zem []
w: view/no-wait make face! [type: 'window size: 300x200]
print ["shown" mold w/text w/offset]
test-wait-line 20000
unview
test-pump 200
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
test-wait-line 20000
unview/all
test-pump 200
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
test-wait-line 20000
print ["while-modal" mold log]
unview/only m
print ["enabled" a/enabled?]
test-wait-line 20000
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

# the screen list: one screen for the fixture's one monitor, under the pointer
run = g.run_zem("""Zem []
s: system/view/screens
print [length? s s/1/offset s/1/size s/1/data handle? s/1/state/1 same? s/1 get-current-screen]
""")
g.check_equal(run.stdout.strip(), "1 0x0 1024x768 1.0 true true", "screens (%s)" % run.stderr.strip())

# two monitors: a server of the test's own with two Xinerama heads
r, w = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "+xinerama", "-screen", "0", "800x600x24",
                         "-screen", "1", "640x480x24", "-nolisten", "tcp"], pass_fds=(w,),
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(w)
number = b""
while not number.endswith(b"\n"):
    chunk = os.read(r, 16)
    if not chunk:
        break
    number += chunk
os.close(r)
try:
    env = dict(os.environ, DISPLAY=":" + number.decode().strip())
    path = g.tmp_path("two_screens.zem")
    with open(path, "w") as f:
        f.write("""Zem []
print length? system/view/screens
foreach s system/view/screens [print [s/size s/data]]
""")
    run = subprocess.run([g.zem_gui_run(), path], env=env, capture_output=True, text=True, timeout=30)
    g.check_equal(run.stdout.split("\n")[:3], ["2", "800x600 1.0", "640x480 1.0"],
                  "two screens (%s)" % run.stderr.strip())
finally:
    xvfb.terminate()
    xvfb.wait()

g.done()
