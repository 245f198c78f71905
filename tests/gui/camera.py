"""Camera faces on GStreamer: the device list, frames handed out as images (checked against
gst-launch-1.0's own frame of the same test source), the preview drawn into the face with the
aspect kept as the face is resized and following it when a parent moves, switching and stopping."""
import os
import subprocess

import guitest as g

COLOUR = (0x33, 0x66, 0xCC)
TEST_SOURCE = "videotestsrc is-live=true pattern=solid-color foreground-color=0xff3366cc"

SCRIPT = """Zem []
w: make face! [type: 'window text: "camera" size: 460x320 offset: 0x0 pane: reduce [
	p: make face! [type: 'panel offset: 0x0 size: 460x320 pane: reduce [
		cam: make face! [type: 'camera offset: 10x10 size: 400x200 selected: %s]
	]]
]]
view/no-wait w
test-drawn w/state/1
print ["ready" test-xid w/state/1]
""" + g.EVAL_LOOP


def script(source, selected="1"):
    """The script with ZEM_CAMERA_SOURCE set to `source` (None: unset): (script, window id, the
    lines printed before the window was ready)."""
    if source is None:
        os.environ.pop("ZEM_CAMERA_SOURCE", None)
    else:
        os.environ["ZEM_CAMERA_SOURCE"] = source
    s = g.Script(SCRIPT % selected)
    before = []
    while not (line := s.read_line()).startswith("ready"):
        before.append(line)
    return s, int(line.split()[1]), before


def near(got, want, slack=2):
    return all(abs(a - b) <= slack for a, b in zip(got, want))


def preview(xid, name, shows):
    """The window as the X server shows it once `shows(picture)` holds (the preview draws some time
    after the face changes), or the last picture taken when it never does."""
    path = g.tmp_path(name)
    g.wait_for(lambda: shows(g.screenshot(path, xid)), interval=0.1)
    return path


def video_box(want):
    """A condition of a picture: the box of the video's colour satisfies `want(x, y, w, h)`."""
    return lambda shot: (box := g.box_of(shot, COLOUR)) is not None and want(*box)


# ---- Two test devices: frames, the preview, resizing, switching and stopping -------------------
s, xid, _ = script("test|" + TEST_SOURCE.replace("0xff3366cc", "0xffffffff"))
zem = s.eval
g.check_equal(zem("cam/data"), '["Test camera 1" "Test camera 2"]', "the device names are the face's data")

g.check_equal(zem("i: to image! cam  reduce [i/size  pick i 1  pick i 320 * 240]"),
              "[320x240 51.102.204.0 51.102.204.0]", "a frame at the device's size, in the source's colour")
ours = g.tmp_path("frame.png")
g.check_equal(zem("save %%%s i  true" % ours), "true", "the frame saved")
theirs = g.tmp_path("gst.png")
subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=1", "pattern=solid-color",
                "foreground-color=0xff3366cc", "!", "videoconvert", "!", "pngenc", "!", "filesink",
                "location=" + theirs], check=True, timeout=30, capture_output=True)
g.check_equal(g.compare_ae(ours, theirs, fuzz=1), 0, "the frame equals gst-launch-1.0's frame of the source")

# 320x240 in 400x200: 267x200 centred, black bars left and right.
shot = preview(xid, "wide.png", video_box(lambda x, y, w, h: abs(w - 267) <= 2 and h == 200))
g.check(near(g.pixel(shot, 10 + 200, 10 + 100), COLOUR), "the preview shows the video in the face")
for x in (10 + 20, 10 + 380):
    g.check_equal(g.pixel(shot, x, 10 + 100), (0, 0, 0), "a black bar beside the video at x %d" % x)
box = g.box_of(shot, COLOUR)
g.check(box is not None and abs(box[2] - 267) <= 2 and box[3] == 200 and abs(box[0] - (10 + 67)) <= 2,
        "the video keeps its aspect, centred in a wide face: %r" % (box,))

# A tall face: 200x150 centred from the top.
g.check_equal(zem("cam/size: 200x300  cam/size"), "200x300", "the face resized")
shot = preview(xid, "tall.png", video_box(lambda x, y, w, h: w == 200 and abs(h - 150) <= 2))
box = g.box_of(shot, COLOUR)
g.check(box is not None and box[2] == 200 and abs(box[3] - 150) <= 2 and abs(box[1] - (10 + 75)) <= 2,
        "the video keeps its aspect, centred in a tall face: %r" % (box,))

g.check_equal(zem("p/offset: 40x0  p/offset"), "(40, 0)", "the camera's panel moved")
shot = preview(xid, "moved.png", video_box(lambda x, y, w, h: x == 40 + 10))
box = g.box_of(shot, COLOUR)
g.check(box is not None and box[0] == 40 + 10 and abs(box[1] - (10 + 75)) <= 2,
        "the video follows its face when a parent moves: %r" % (box,))

g.check_equal(zem("cam/selected: 2  pick to image! cam 1"), "255.255.255.0", "selected 2 switches to the second device")
g.check_equal(zem("cam/image: none  reduce [cam/image/size  pick cam/image 1]"), "[320x240 255.255.255.0]",
              "the image facet receives the current frame")
g.check_equal(zem("e: try [cam/selected: 3]  reduce [e/type e/id e/arg1]"), "[access cannot-open 3]",
              "selecting device 3 of 2 raises cannot-open with 3")
# (sooner than the 3 s a read waits for a frame: a loaded machine may be slow)
g.check_equal(zem("cam/selected: none  t: now/precise  reduce [to image! cam  (difference now/precise t) < 0:0:3]"),
              "[none true]", "selected none stops the capture: no frame, at once")
shot = preview(xid, "off.png", lambda shot: g.box_of(shot, (255, 255, 255)) is None)
g.check(g.box_of(shot, (255, 255, 255)) is None, "a stopped camera shows no video")
g.check_equal(zem("cam/selected: 1  pick to image! cam 1"), "51.102.204.0", "selected 1 starts the first device again")
s.finish()

g.done()
