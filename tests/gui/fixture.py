"""The fixture itself: a window a script shows is found by xdotool, and the X server's picture of
it is, pixel for pixel, the widget's own in-process PNG dump; the server repeats no held key."""
import ctypes

import guitest as g


def keys_repeat():
    """The server's global auto-repeat (XGetKeyboardControl), None when the display does not open."""
    class KeyboardState(ctypes.Structure):
        _fields_ = [("key_click_percent", ctypes.c_int), ("bell_percent", ctypes.c_int),
                    ("bell_pitch", ctypes.c_uint), ("bell_duration", ctypes.c_uint),
                    ("led_mask", ctypes.c_ulong), ("global_auto_repeat", ctypes.c_int),
                    ("auto_repeats", ctypes.c_char * 32)]

    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XGetKeyboardControl.argtypes = [ctypes.c_void_p, ctypes.POINTER(KeyboardState)]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        return None
    state = KeyboardState()
    x11.XGetKeyboardControl(display, ctypes.byref(state))
    x11.XCloseDisplay(display)
    return bool(state.global_auto_repeat)


# xdotool holds a key for its delay, longer when the machine is loaded: a repeating server would
# type the key again.
g.check_equal(keys_repeat(), False, "the server repeats held keys")

dump = g.tmp_path("dump.png")
script = g.Script("""Zem []
w: test-window "zem fixture window" 200x120 30.120.200
test-drawn w
print either test-dump-png w "%s" ["dumped"]["not dumped"]
print ["ready" test-xid w]
test-wait-line 600000
test-destroy w
test-pump 0
print "closed"
""" % dump)
g.check_equal(script.read_line(), "dumped", "in-process dump")
xid = int(script.expect("ready"))
g.check(xid > 0, "the window is realised")
g.check(xid in g.search("zem fixture window"), "xdotool search finds the window")

# Where the client area sits on the root window: crop the server's picture of the whole screen,
# once the window is mapped and painted.
x, y, w, h = g.client_geometry(xid)
g.check_equal(g.size_of(dump), (w, h), "dump size")


differing = []


def same_as_dump():
    root = g.screenshot(g.tmp_path("root.png"))
    differing.append(g.compare_ae(g.crop(root, x, y, w, h, g.tmp_path("shot.png")), dump))
    return differing[-1] == 0


g.wait_for(same_as_dump, interval=0.1)
g.check_equal(differing[-1], 0, "pixels differing between screen and dump")
shot = g.tmp_path("shot.png")
g.check_equal(g.pixel(shot, 2, h - 2), (30, 120, 200), "background pixel")
g.check_equal(g.pixel(shot, 6, 10), (225, 135, 55), "bar pixel")

script.send("go")
out, err = script.finish()
g.check_equal(out.strip(), "closed", "the script ends after the test's line")
g.check_equal(script.proc.returncode, 0, "status")
g.check_equal(g.search("zem fixture window", timeout=0), [], "no window left")
g.done()
