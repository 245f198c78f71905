"""Camera faces destroyed while frames arrive: each round puts a running camera into a window and
takes it out again at once, every fourth one right after taking a frame (whose notice is still
queued); no notice may reach a freed capture."""
import os

import guitest as g

# Small, fast frames: the rounds wait for frames, not for the clock.
os.environ["ZEM_CAMERA_SOURCE"] = "videotestsrc is-live=true ! capsfilter caps=video/x-raw,width=64,height=48,framerate=200/1"
s = g.Script("""Zem []
w: make face! [type: 'window text: "cycles" size: 100x80 offset: 0x0 pane: []]
view/no-wait w
print "ready"
""" + g.EVAL_LOOP)
s.expect("ready")
s.send(" ".join("""repeat n 200 [
	append w/pane c: make face! [type: 'camera size: 64x48 selected: 1]
	if n % 4 = 1 [i: to image! c]
	remove find w/pane c
]  i/size""".split()))
g.check_equal(s.lines_until("end", timeout=300), ["64x48"], "200 cameras made, read and destroyed")
g.check_equal(s.eval("test-settle w/state/1  length? w/pane"), "0", "every camera gone")
out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "no crash (%s)" % err.strip()[-300:])
g.done()
