"""Camera faces whose devices give nothing: no device (the test list and the real device monitor),
a device that cannot be opened, a stream that fails once running, a source that cannot be made, a
source without output, and a source that sends nothing."""
import os
import time

import guitest as g

SCRIPT = """Zem []
w: make face! [type: 'window text: "camera" size: 200x150 offset: 0x0 pane: reduce [
	cam: make face! [type: 'camera offset: 0x0 size: 200x150 selected: 1]
]]
view/no-wait w
test-drawn w/state/1
print "ready"
""" + g.EVAL_LOOP


def script(source):
    """The script with ZEM_CAMERA_SOURCE set to `source` (None: unset): (script, the lines printed
    before the window was ready)."""
    if source is None:
        os.environ.pop("ZEM_CAMERA_SOURCE", None)
    else:
        os.environ["ZEM_CAMERA_SOURCE"] = source
    s = g.Script(SCRIPT)
    before = []
    while (line := s.read_line()) != "ready":
        before.append(line)
    return s, before


def printed_by(s, before, line):
    """The lines printed, read again until `line` is among them (a stream's error comes from
    GStreamer's bus while the loop runs, some time after the window is drawn)."""
    lines = list(before)

    def seen():
        if line not in lines:
            lines.extend(s.eval("test-settle w/state/1").splitlines()[:-1])
        return line in lines

    g.wait_for(seen, timeout=60)
    return lines


# (ZEM_CAMERA_SOURCE or None for the real device list, what is printed, the data facet)
CASES = [
    ("test-none", "No video capture hardware", "[]"),
    (None, "No video capture hardware", "[]"),
    ("v4l2src device=/dev/zem-no-such-video", "This graph cannot preview", '["Test camera 1"]'),
    ("videotestsrc ! jpegenc", "This graph cannot preview", '["Test camera 1"]'),
    ("zem-no-such-element", "Error gst_parse_bin_from_description: Cannot add videocap to filtergraph",
     '["Test camera 1"]'),
    ("fakesink", "This device cannot preview!", '["Test camera 1"]'),
]
for source, line, data in CASES:
    s, printed = script(source)
    g.check_equal(printed_by(s, printed, line), [line], "%s: what is printed" % source)
    g.check_equal(s.eval("cam/data"), data, "%s: the face is made; its data" % source)
    g.check_equal(s.eval("to image! cam"), "none", "%s: no frame" % source)
    s.finish()

# GStreamer cannot be opened (a file of its name that is no library comes first on the search
# path): the device list and the graph fail as they do when GStreamer cannot start.
os.environ["LD_LIBRARY_PATH"] = g.tmp_path("no-gst")
os.makedirs(os.environ["LD_LIBRARY_PATH"], exist_ok=True)
with open(os.path.join(os.environ["LD_LIBRARY_PATH"], "libgstreamer-1.0.so.0"), "w") as f:
    f.write("not a library\n")
for source, line, data in [(None, "Error Creating Device Enumerator", "[]"),
                           ("test", "Cannot give graph to builder", '["Test camera 1"]')]:
    s, printed = script(source)
    g.check_equal(printed_by(s, printed, line), [line], "no GStreamer, %s: what is printed" % source)
    g.check_equal(s.eval("cam/data"), data, "no GStreamer, %s: the face is made; its data" % source)
    g.check_equal(s.eval("to image! cam"), "none", "no GStreamer, %s: no frame" % source)
    s.finish()
del os.environ["LD_LIBRARY_PATH"]

# A source that sends nothing: the read gives up after 3.0 s.
s, _ = script("videotestsrc is-live=true ! valve drop=true")
start = time.monotonic()
g.check_equal(s.eval("to image! cam"), "none", "a source that sends nothing gives no image")
took = time.monotonic() - start
# (the upper bound only catches a read that never gives up: a loaded machine may be slow)
g.check(3.0 <= took < 60.0, "the image read gives up after 3.0 s (%.2f s)" % took)
s.finish()

g.done()
