"""The fixture with a window manager (gui-wm): openbox runs, frames and places a shown window."""
import subprocess

import guitest as g

script = g.Script("""Zem []
w: test-window "zem managed window" 160x90 200.40.40
test-drawn w
print ["ready" test-xid w]
test-wait-line 600000
""")
xid = int(script.expect("ready"))
ids = g.search("zem managed window")
g.check(xid in ids, "xdotool search finds the managed window")


def frame_extents():
    """The frame extents openbox sets some time after the window maps, or ""."""
    out = subprocess.run(["xprop", "-id", str(xid), "_NET_FRAME_EXTENTS"], capture_output=True,
                         text=True).stdout
    return out if "=" in out else ""


extents = g.wait_for(frame_extents)
g.check("=" in extents, "the window manager set frame extents: %r" % extents.strip())
script.send("go")
out, err = script.finish()
g.check_equal(script.proc.returncode, 0, "status (%s)" % err.strip())
g.done()
