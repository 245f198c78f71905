"""Helpers of the GUI tests: an X server of the test's own, zem-gui-run, real input, pictures.

Writing a GUI test
- tests/gui/**/NAME.zem is a table of cases (`expr ;== molded`, `expr ;** category id`) that
  `zem-gui-run --check` runs under the test's X server. Nothing more is needed.
- tests/gui/**/NAME.py is a Python program run under the same fixture; it starts with
      import guitest
  (run_test.py puts this folder on sys.path), drives zem-gui-run through `run_zem` or `Script`,
  checks with `guitest.check(...)` and ends with `guitest.done()`, whose status CTest reads.
- A file that names gui-wm in its first five lines also gets openbox and the CTest label gui-wm.
- Files under support/ and runner/ are not tests. The test name is gui.<path with dots>.
- A test waits for the condition it needs (a window mapped, a line printed, a picture drawn) with
  `wait_for`, `search` or `Script.expect`, never for a time: a loaded machine may take a minute.
  A check that nothing else came runs `test-settle window` in the script first (a marker through
  the window manager or the server, frames, the back end's settling), not `test-pump` for a while.
- Under openbox a press into a client window waits until the window manager has run (it focuses
  on click, then lets the press through): an X round trip from the test does not cover it. Read
  what a click did after `test-settle window`, whose marker passes through the window manager.
- By hand: python3 tests/gui/support/run_test.py [--wm] build/zem-gui-run tests/gui/NAME.py

The fixture (run_test.py) gives every test: an Xvfb at 1024x768x24 on a free display that repeats
no held key, LANG=C.UTF-8, HOME and XDG_CACHE_HOME in a temporary folder, GTK_THEME=Adwaita,
GSETTINGS_BACKEND=memory, NO_AT_BRIDGE=1, a fontconfig that sees DejaVu only, ZEM_NO_MSGBOX=1, and
ZEM_GUI_RUN naming the tool. zem-gui-run's test routines (tests/gui/runner/test_routines.cpp) open
test windows, pump GTK's loop, dump a widget to PNG in-process and wait for a line from the test on
stdin.

Input goes through XTEST as a user's would: `focus` (windowfocus --sync) first, then `key`,
`type_text` without --window (xdotool's --window sends synthetic events that GTK may ignore).
"""
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FONTS_CONF = os.path.join(HERE, "fonts.conf")
SCREEN = (1024, 768)

_failures = []
_passes = 0


# ---- The fixture --------------------------------------------------------------------------------

def fixed_env(home, display=None):
    """The environment every GUI test runs in (HOME and caches under `home`)."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("GTK_", "GDK_", "XDG_", "LC_", "WAYLAND"))}
    env.update({
        "LANG": "C.UTF-8",
        "HOME": home,
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_RUNTIME_DIR": home,
        "GTK_THEME": "Adwaita",
        "GSETTINGS_BACKEND": "memory",
        "NO_AT_BRIDGE": "1",
        "GDK_BACKEND": "x11",
        "FONTCONFIG_FILE": FONTS_CONF,
        "ZEM_NO_MSGBOX": "1",
    })
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    if display is not None:
        env["DISPLAY"] = display
    return env


class XServer:
    """Xvfb on a free display (-displayfd), optionally with openbox."""

    def __init__(self, env, wm=False):
        self.env = env
        self.wm = wm
        self.xvfb = None
        self.openbox = None
        self.display = None

    def start(self, timeout=120.0):
        exe = shutil.which("Xvfb")
        if not exe:
            raise SystemExit("GUI tests need Xvfb: install the package xvfb (tools/packages.txt)")
        r, w = os.pipe()
        # -r: no key repeats. xdotool holds each key for its delay, and a loaded machine may run it
        # again only after the repeat delay: the server would then type the key more than once.
        self.xvfb = subprocess.Popen(
            [exe, "-displayfd", str(w), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp",
             "-noreset", "-r"], pass_fds=(w,), env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + timeout
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or self.xvfb.poll() is not None:
                os.close(r)
                self.stop()
                raise SystemExit("Xvfb did not start")
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display
        if self.wm:
            self._start_wm(timeout)
        return self

    def _start_wm(self, timeout):
        exe = shutil.which("openbox")
        if not exe:
            raise SystemExit("gui-wm tests need openbox: install the package openbox (tools/packages.txt)")
        self.openbox = subprocess.Popen([exe, "--sm-disable"], env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                 capture_output=True, text=True).stdout
            if "window id" in out:
                return
            time.sleep(0.05)
        raise SystemExit("openbox did not start")

    def stop(self):
        for p in (self.openbox, self.xvfb):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


# ---- Waiting -------------------------------------------------------------------------------------

def wait_for(condition, timeout=120.0, interval=0.05):
    """Polls `condition()` until it answers a true value, which it returns, sleeping `interval`
    seconds between polls; after `timeout` seconds it answers the last value. The bound is one
    generous limit for a loaded machine, never a time the test counts on."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


# ---- Running Zem ---------------------------------------------------------------------------------

def zem_gui_run():
    return os.environ["ZEM_GUI_RUN"]


def tmp_path(name):
    """A path in the test's temporary folder."""
    return os.path.join(os.environ["HOME"], name)


def _script_file(text):
    fd, path = tempfile.mkstemp(suffix=".zem", dir=os.environ["HOME"])
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def run_zem(text, *args, timeout=300, input=None):
    """Runs script text with zem-gui-run to its end: a CompletedProcess (text streams)."""
    return subprocess.run([zem_gui_run(), _script_file(text), *args], input=input,
                          capture_output=True, text=True, timeout=timeout)


def logging_window(log_what, window, children=()):
    """Zem text of a script that records events for the test: awake appends `log_what` (an
    expression of `event`, reduced) to `log` for the event types of the block `types`; the window
    face `w` (made from the spec text `window`, handle `wh`) holds the child faces (name, spec
    text) and is shown; the script prints "ready" and the window's X id, then for each line the
    test sends prints the log, molded, one event a line, and "end"."""
    types, expression = log_what
    lines = ["Zem []", "log: copy []",
             "system/view/awake: func [event][if find %s event/type [append/only log reduce %s] none]"
             % (types, expression),
             "w: make face! [type: 'window %s]" % window,
             "w/state: reduce [wh: system/view/platform/make-view w system/view/platform/make-null-handle 0 none false]"]
    for name, spec in children:
        lines.append("%s: make face! [%s]" % (name, spec))
        lines.append("%s/state: reduce [system/view/platform/make-view %s wh 0 none false]" % (name, name))
    lines += ["system/view/platform/show-window wh", "test-drawn wh", 'print ["ready" test-xid wh]',
              'while [test-wait-line 600000][test-settle wh foreach e log [print mold e] print "end" clear log]']
    return "\n".join(lines) + "\n"


# Zem text that ends a Script driven by `Script.eval`: each line the test sends is evaluated, its
# value printed molded on one line (an error as "error TYPE ID"), then "end".
EVAL_LOOP = """
while [line: test-wait-line 600000][
	set/any 'r try [do line]
	either error? :r [print ["error" r/type r/id]][print mold/flat :r]
	print "end"
]
"""


class Script:
    """A script that runs while the test drives it: its stdout is read line by line and lines
    are sent to its stdin (test-wait-line reads them while GTK's loop keeps running)."""

    def __init__(self, text, *args):
        self.proc = subprocess.Popen([zem_gui_run(), _script_file(text), *args],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1)
        # Lines are read on a thread: a buffered reader may hold lines a select() would not see.
        self._lines = queue.Queue()
        self._reader = threading.Thread(target=self._read_all, daemon=True)
        self._reader.start()

    def _read_all(self):
        for line in self.proc.stdout:
            self._lines.put(line)
        self._lines.put(None)

    def read_line(self, timeout=120):
        """The next line of output without its line end; fails the test on end or time-out."""
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            self.kill()
            raise AssertionError("no output from the script within %ss" % timeout)
        if line is None:
            out, err = self.finish()
            raise AssertionError("the script ended early: %s" % err.strip())
        return line.rstrip("\n")

    def expect(self, prefix, timeout=120):
        """Reads lines until one starts with prefix; answers the rest of that line."""
        while True:
            line = self.read_line(timeout)
            if line.startswith(prefix):
                return line[len(prefix):].strip()

    def events_of(self, *xdotool_steps):
        """Runs the xdotool steps (each a list of arguments, or a function), then has a
        logging_window script report the events they made."""
        for step in xdotool_steps:
            step() if callable(step) else xdotool(*step)
        self.send("go")
        return self.lines_until("end")

    def lines_until(self, end="end", timeout=120):
        """The lines up to the one that equals `end` (not included)."""
        out = []
        while True:
            line = self.read_line(timeout)
            if line == end:
                return out
            out.append(line)

    def eval(self, code):
        """Runs one line of code in a script that ends with EVAL_LOOP: the lines it printed."""
        self.send(code)
        return "\n".join(self.lines_until("end"))

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def finish(self, timeout=120):
        """Closes stdin and waits: (rest of stdout, stderr); the status is in .proc.returncode."""
        try:
            self.proc.stdin.close()
            err = self.proc.stderr.read()
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("the script did not end within %ss" % timeout)
        self._reader.join(timeout)
        rest = []
        while not self._lines.empty():
            line = self._lines.get()
            if line is not None:
                rest.append(line)
        return "".join(rest), err

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


# ---- X tools -------------------------------------------------------------------------------------

def xdotool(*args, check=True):
    r = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=20)
    if check and r.returncode != 0:
        raise AssertionError("xdotool %s: %s" % (" ".join(map(str, args)), r.stderr.strip()))
    return r.stdout


def search(name, timeout=120.0):
    """X window ids of the windows whose name matches (waits for at least one)."""
    deadline = time.monotonic() + timeout
    while True:
        out = xdotool("search", "--name", name, check=False)
        ids = [int(x) for x in out.split()]
        if ids or time.monotonic() > deadline:
            return ids
        time.sleep(0.05)


def focus(xid):
    xdotool("windowfocus", "--sync", xid)


def key(xid, *keys):
    """Real key strokes (XTEST) into the focused window: focus first, then the keys."""
    focus(xid)
    xdotool("key", "--delay", 20, *keys)


class _Keymap:
    """Characters outside the keyboard's map, bound to spare keycodes for the rest of the test.

    xdotool binds such a character to a scratch keycode only for its stroke and unbinds it right
    after; a client that reads the press late (a loaded machine) then sees no keysym or the next
    character's. Bound once here, the characters are in the map when xdotool looks them up."""

    def __init__(self):
        import ctypes
        self.c = ctypes
        x = self.x11 = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDisplayKeycodes.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 2
        x.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        x.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                          ctypes.POINTER(ctypes.c_int)]
        x.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                             ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        self.display = x.XOpenDisplay(None)
        self.bound = set()
        if not self.display:
            return
        lo, hi, per = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        x.XDisplayKeycodes(self.display, ctypes.byref(lo), ctypes.byref(hi))
        n = hi.value - lo.value + 1
        m = x.XGetKeyboardMapping(self.display, lo.value, n, ctypes.byref(per))
        self.present = {m[i] for i in range(n * per.value)}
        # xdotool takes the highest empty keycode as its scratch one: leave that to it.
        self.spare = [lo.value + i for i in range(n)
                      if not any(m[i * per.value + j] for j in range(per.value))][:-1]
        x.XFree(m)

    def bind(self, text):
        if not self.display:
            return
        for ch in set(text) - self.bound:
            cp = ord(ch)
            sym = cp if 0x20 <= cp < 0x7f or 0xa0 <= cp < 0x100 else 0x1000000 | cp
            if sym in self.present or cp < 0x20 or not self.spare:
                continue
            syms = (self.c.c_ulong * 2)(sym, sym)
            self.x11.XChangeKeyboardMapping(self.display, self.spare.pop(), 2, syms, 1)
            self.present.add(sym)
            self.bound.add(ch)
        self.x11.XSync(self.display, 0)


_keymap = None


def type_text(xid, text):
    global _keymap
    if _keymap is None:
        _keymap = _Keymap()
    _keymap.bind(text)
    focus(xid)
    xdotool("type", "--delay", 20, text)


def set_clipboard(text):
    """xclip owns the clipboard with the text until another owner takes it (its output is not the
    test's: the background xclip would hold the runner's pipe open)."""
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)


def paste_text(xid, text):
    """Pastes text with Ctrl+V from the clipboard: one change of the entry, where typing makes one
    per character."""
    set_clipboard(text)
    key(xid, "ctrl+v")


def region(xid, rect):
    """The rgb bytes of rect (x, y, w, h) of a window as the X server shows it."""
    shot = screenshot(tmp_path("region.png"), xid)
    x, y, w, h = rect
    return subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                           "-depth", "8", "rgb:-"], capture_output=True, check=True, timeout=20).stdout


def font_chooser_row(xid, search, row):
    """Searches GTK's font chooser dialog and double-clicks a row of its list (rows are 49 pixels
    high under the test's fonts and theme), which chooses it, once the list shows the search's
    matches: the search is pasted, one change of its entry, so the list changes once."""
    rows = (20, 42, 280, 49 * 4)
    before = wait_for(lambda: (r := region(xid, rows)) and len(set(r)) > 1 and r)  # drawn
    paste_text(xid, search)
    check(wait_for(lambda: region(xid, rows) != before, interval=0.1), "the font list shows the search's matches")
    xdotool("mousemove", "--sync", "--window", xid, 160, 66 + 49 * row)
    double_click()


def move(xid, x, y):
    """Moves the pointer to (x, y) in the window's client area and waits until it is there. A move
    with --sync to where the pointer already stands would wait for a motion that never comes: the
    pointer is first put a pixel beside it, by the same connection."""
    xdotool("mousemove", "--window", xid, x + 1, y, "mousemove", "--sync", "--window", xid, x, y)


def click(xid, x, y, button=1):
    """Moves the pointer to (x, y) in the window's client area and clicks."""
    move(xid, x, y)
    xdotool("click", button)


def double_click(button=1):
    """Two clicks where the pointer stands, sent in one batch: the server stamps them within the
    double-click time however late this program runs (xdotool's --repeat sleeps between them, and
    a loaded machine may run it again only after the double-click time)."""
    import ctypes
    x11, xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        raise AssertionError("cannot open the display for a double click")
    for press in (1, 0, 1, 0):
        xtst.XTestFakeButtonEvent(display, button, press, 0)
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


def window_tree():
    """The lines of `xwininfo -root -tree` (one per window below the root)."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                         timeout=20).stdout
    return [l.strip() for l in out.splitlines() if l.strip().startswith("0x")]


def count_windows(name):
    """How many windows below the root carry the name (quoted in xwininfo's tree)."""
    return sum(1 for l in window_tree() if '"%s"' % name in l)


# ---- Pictures ------------------------------------------------------------------------------------

def screenshot(path, xid="root"):
    """import -window: the X server's own picture of a window (or of the whole screen)."""
    subprocess.run(["import", "-window", str(xid), path], check=True, timeout=20,
                   capture_output=True)
    return path


def compare_ae(a, b, fuzz=0):
    """ImageMagick's count of differing pixels (compare -metric AE -fuzz N%)."""
    r = subprocess.run(["compare", "-metric", "AE", "-fuzz", "%g%%" % fuzz, a, b, "null:"],
                       capture_output=True, text=True, timeout=20)
    text = r.stderr.strip().split()[0] if r.stderr.strip() else ""
    try:
        return int(float(text))
    except ValueError:
        raise AssertionError("compare failed: %s" % r.stderr.strip())


def crop(path, x, y, w, h, out):
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", out],
                   check=True, timeout=20, capture_output=True)
    return out


def size_of(path):
    out = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                         check=True, timeout=20).stdout.split()
    return int(out[0]), int(out[1])


def pixel(path, x, y):
    """The (r, g, b) of one pixel, read by ImageMagick."""
    out = subprocess.run(["convert", path, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                          "-format", "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"],
                         capture_output=True, text=True, check=True, timeout=20).stdout.split()
    return tuple(int(v) for v in out)


def client_geometry(xid, timeout=120.0):
    """x, y, width, height of a window's client area on the screen by xwininfo, once it is mapped
    (or as it is after `timeout` seconds)."""
    deadline = time.monotonic() + timeout
    while True:
        out = subprocess.run(["xwininfo", "-id", str(xid)], capture_output=True, text=True).stdout
        geo = {k.strip(): v.strip() for k, v in (l.split(":", 1) for l in out.splitlines() if ":" in l)}
        if geo.get("Map State") == "IsViewable" or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    return tuple(int(geo[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def box_of(png, rgb):
    """The bounding box (x, y, width, height) of the pixels of one colour, or None."""
    out = subprocess.run(["convert", png, "-fill", "black", "+opaque", "rgb(%d,%d,%d)" % rgb,
                          "-fill", "white", "-opaque", "rgb(%d,%d,%d)" % rgb, "-format", "%@", "info:"],
                         capture_output=True, text=True).stdout.strip()
    if not out or out.startswith("0x0"):
        return None
    size, x, y = out.replace("+", " ").split()
    w, h = size.split("x")
    return int(x), int(y), int(w), int(h)


_rasters = {}


def raster(png):
    """(width, height, rgb bytes) of a picture, flattened on white, read by ImageMagick once."""
    if png not in _rasters:
        w, h = size_of(png)
        data = subprocess.run(["convert", png, "-background", "white", "-flatten", "-depth", "8", "rgb:-"],
                              capture_output=True, check=True, timeout=20).stdout
        _rasters[png] = (w, h, data)
    return _rasters[png]


def ink_box(png, rect, test):
    """The box (x0, y0, x1, y1) of the pixels of rect (x, y, w, h) that pass test(r, g, b), or None."""
    w, h, data = raster(png)
    x, y, rw, rh = rect
    xs, ys = [], []
    for j in range(y, min(y + rh, h)):
        for i in range(x, min(x + rw, w)):
            o = (j * w + i) * 3
            if test(data[o], data[o + 1], data[o + 2]):
                xs.append(i)
                ys.append(j)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


# ---- Checks --------------------------------------------------------------------------------------

def check(ok, what):
    """Records one check; a failure is reported at once and fails the test at done()."""
    global _passes
    if ok:
        _passes += 1
    else:
        _failures.append(what)
        print("FAIL: " + what, flush=True)


def check_equal(got, want, what):
    check(got == want, "%s: got %r, want %r" % (what, got, want))


def done():
    """Ends the test: its status (0 when every check passed) and the summary line."""
    print("%d passed, %d failed" % (_passes, len(_failures)), flush=True)
    sys.exit(1 if _failures else 0)
