"""The fixture with a window manager (gui-wm): openbox runs, frames and places a shown window."""
import subprocess
import time

import guitest as g

script = g.Script("""Zem []
w: test-window "zem managed window" 160x90 200.40.40
test-pump 300
print ["ready" test-xid w]
test-wait-line 20000
""")
xid = int(script.expect("ready"))
ids = g.search("zem managed window")
g.check(xid in ids, "xdotool search finds the managed window")
extents = ""
for _ in range(40):  # openbox frames the window shortly after it maps
    extents = subprocess.run(["xprop", "-id", str(xid), "_NET_FRAME_EXTENTS"], capture_output=True,
                             text=True).stdout
    if "=" in extents:
        break
    time.sleep(0.05)
g.check("=" in extents, "the window manager set frame extents: %r" % extents.strip())
script.send("go")
out, err = script.finish()
g.check_equal(script.proc.returncode, 0, "status (%s)" % err.strip())
g.done()
