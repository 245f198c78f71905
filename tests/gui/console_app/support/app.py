"""The real console program under the test's X server: started with a script that gives the test
its readings, driven with real keys (XTEST through xdotool), ended with a typed `dump n`, which
writes the terminal's lines and readings to files and quits with status n.

The script given to `App` runs first (with --catch the console stays after it). It may call
`note "label" value` to record a reading; F9 records the input line as [text caret undo-records]
under the label "input" as it stood, while the console waits for input (keys that come while a line
is evaluated are dropped, as typed ahead of the prompt); the key then reaches the input, which it
leaves as it is but for a selection, deleted as by any key the input does not use. F8 writes the
faces of every window (`App.faces`)."""
import ctypes
import os
import subprocess
import time

import guitest as g

ZEM = os.path.join(os.path.dirname(g.zem_gui_run()), "zem")
ZEM_RUN = os.path.join(os.path.dirname(g.zem_gui_run()), "zem-run")
CFG_DIR = os.path.join(os.environ["HOME"], ".zem", "Zem-Console")
CFG = os.path.join(CFG_DIR, "console-cfg.zem")

PRELUDE = """Zem []
notes: copy ""
note: func [label [string!] value][append notes rejoin [label " " mold/flat :value newline]]
dump: func [n [integer!] /local out][
	out: copy ""
	foreach l gui-console-ctx/terminal/lines [append append out head l newline]
	write %{lines} out
	write %{notes} notes
	quit/return n
]
faces-of: func [w [object!] f [object!] at [pair!] out [string!] /local o][
	foreach c any [f/pane []][
		o: to pair! c/offset
		repend out [w/text "|" c/type "|" any [c/text ""] "|" any [c/color ""] "|" at/x + o/x "|" at/y + o/y "|" c/size/x "|" c/size/y newline]
		faces-of w c at + o out
	]
	out
]
f9-count: 0
;-- An input ended by a key stays asked for until its loop returns: F9 is not answered then.
ending?: false
exit-ask*: :gui-console-ctx/terminal/exit-ask-loop
gui-console-ctx/terminal/exit-ask-loop: func [/escape][ending?: true either escape [exit-ask*/escape][exit-ask*]]
ask*: :gui-console-ctx/terminal/ask
gui-console-ctx/terminal/ask: func [question hist hide? /local r][r: ask* question hist hide? ending?: false r]
input-state: func [/local t][
	t: gui-console-ctx/terminal
	f9-count: f9-count + 1
	if all [t/ask? not ending?][write %{input} rejoin [f9-count " " mold/flat reduce [copy t/line t/pos (length? t/undo-stack) / 2] newline]]
]
awake*: :system/view/awake
system/view/awake: func [event /with face /local out][
	if all [not with  event/type = 'key-down  event/key = 'F9][input-state]
	if all [not with  event/type = 'key-down  event/key = 'F8][
		out: copy ""
		foreach w head system/view/screens/1/pane [faces-of w w 0x0 out]
		write %{faces} append out "end^/"
	]
	either with [awake*/with event face][awake* event]
]
"""


def read_cfg(expr):
    """`expr` evaluated by the command-line interpreter with `cfg` = the saved configuration's
    pairs, molded flat."""
    script = script_file('Zem []\ncfg: skip load %%%s 2\nprint mold/flat (%s)\n' % (CFG, expr),
                         "read_cfg.zem")
    out = subprocess.run([ZEM_RUN, script], capture_output=True, text=True, timeout=60)
    return out.stdout.strip()


def script_file(text, name="app.zem", folder=None):
    path = os.path.join(folder or os.environ["HOME"], name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def visible_window(name="Zem Console", timeout=60.0):
    """The X id of the mapped window of that name, or None when none shows in time."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = g.xdotool("search", "--onlyvisible", "--name", "^%s$" % name, check=False)
        ids = [int(x) for x in out.split()]
        if ids:
            return ids[0]
        time.sleep(0.05)
    return None


set_clipboard = g.set_clipboard


def clipboard():
    """The clipboard's text as xclip reads it, None when there is none."""
    r = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, timeout=20)
    return r.stdout.decode("utf-8") if r.returncode == 0 else None


def gone(name, timeout=120.0):
    """True once no window of that name shows."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not g.xdotool("search", "--onlyvisible", "--name", "^%s$" % name, check=False).split():
            return True
        time.sleep(0.05)
    return False


def written(path, end, timeout, accept=lambda text: True):
    """The text of a file a script writes, once it ends with `end` (the script writes it last, so
    a file read while it is written is never taken) and `accept` takes it; None if it does not
    within `timeout`."""
    def whole():
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except FileNotFoundError:
            return None
        return text if text.endswith(end) and accept(text) else None
    return g.wait_for(whole, timeout=timeout, interval=0.02)


def enter_field(xid, field, typed):
    """Replaces the text of a field of `App.faces` in the window `xid` by typed keys."""
    g.click(xid, field[3] + 10, field[4] + field[6] // 2)
    g.key(xid, "End", "shift+Home", "BackSpace")
    if typed.startswith("-"):  # not an option of xdotool's
        g.key(xid, "minus")
    if typed.lstrip("-"):
        g.type_text(xid, typed.lstrip("-"))


def mapped(xid):
    out = subprocess.run(["xwininfo", "-id", str(xid)], capture_output=True, text=True).stdout
    return "IsViewable" in out


def send_close(xid):
    """A window manager's close request (WM_DELETE_WINDOW) to a window, through libX11."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(os.environ["DISPLAY"].encode())

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5), ("pad", ctypes.c_char * 96)]

    ev = ClientMessage()
    ev.type = 33  # ClientMessage
    ev.window = xid
    ev.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ev.format = 32
    ev.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(d, xid, 0, 0, ctypes.byref(ev))
    x.XFlush(d)
    x.XCloseDisplay(d)


class App:
    """One run of the console program with a script of the test's."""

    def __init__(self, script="", args=(), catch=True, options=(), env=None, folder=None,
                 prelude=True, wait_window=True, preexec_fn=None):
        home = os.environ["HOME"]
        self.files = {k: os.path.join(home, k + ".out") for k in ("lines", "notes", "input", "faces")}
        self.f9_count = 0
        self.prelude = prelude
        for f in self.files.values():
            if os.path.exists(f):
                os.remove(f)
        text = (PRELUDE.format(**self.files) if prelude else "Zem []\n") + script + "\n"
        self.script = script_file(text, folder=folder)
        cmd = [ZEM, *options, *(["--catch"] if catch else []), self.script, *args]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     env=env, preexec_fn=preexec_fn)
        self.xid = visible_window() if wait_window else None
        if wait_window and self.xid is None:
            self.kill()
            raise AssertionError("the console window did not show: %s" % self.proc.stderr.read())

    def type(self, text):
        g.type_text(self.xid, text)

    def keys(self, *keys):
        g.key(self.xid, *keys)

    def line(self, text):
        """Types a line at the prompt: keys typed while the line before is evaluated are dropped
        (without the prelude, which answers F9, as soon as the window shows)."""
        if self.prelude:
            self.sync()
        self.type(text)
        self.keys("Return")

    def input_state(self, expect=None, timeout=60.0):
        """[text caret undo-records] of the input line, read with F9; read again while it differs
        from `expect`, for a program slow enough that typed characters reach it after F9."""
        deadline = time.monotonic() + timeout
        while True:
            state = self._read_input_state(timeout)
            if expect is None or state == expect or time.monotonic() > deadline:
                return state
            time.sleep(0.2)

    def check_input(self, want, what):
        """Checks [text caret undo-records] of the input line against `want`."""
        g.check_equal(self.input_state(want), want, what)

    def sync(self):
        """Waits until the program has handled every key sent so far and waits for input."""
        self._read_input_state(600)

    def _read_input_state(self, timeout):
        """F9's reading, once the console waits for input: an F9 that came while a line was
        evaluated wrote nothing, and is pressed again."""
        path = self.files["input"]
        first = self.f9_count + 1
        deadline = time.monotonic() + timeout
        wait = 1.0
        while True:
            self.keys("F9")
            self.f9_count += 1
            # The script numbers the F9s it handled: an answer to one pressed before this reading
            # is not taken. A slow program is given longer before the next press.
            text = written(path, "\n", timeout=min(wait, max(0.0, deadline - time.monotonic())),
                           accept=lambda t: int(t.split(" ", 1)[0]) >= first)
            if text is not None:
                return text.split(" ", 1)[1].strip()
            if time.monotonic() > deadline:
                raise AssertionError("no input state")
            wait = min(wait * 2, 30.0)

    def menu(self, *keys, sync=True):
        """Opens File on the menu bar by the pointer, then moves through the menus by keys; first
        waits for the keys sent so far, unless `sync` is false (F9 would delete a selection)."""
        if sync:
            self.sync()
        # A slow program may take the press and the release as one quick click, which opens
        # nothing: the click is tried again.
        opened = False
        for _ in range(3):
            g.xdotool("mousemove", "0", "0")  # a --sync move to where the pointer stands would wait
            g.click(self.xid, 15, 10)
            opened = visible_window("zem", timeout=20) is not None
            if opened:
                break
        g.check(opened, "the File menu opens")
        g.xdotool("key", "--delay", 60, *keys)

    def dialog(self, title, *keys):
        """Opens a dialog through the menu bar (see `menu`): its X id and faces."""
        self.menu(*keys)
        xid = visible_window(title)
        g.check(xid is not None, "the %s window opens" % title)
        return xid, self.faces(xid, title)

    def press(self, xid, faces, button, title):
        """Clicks a button that closes the window."""
        self.click_face(xid, faces, "button", button)
        g.check(gone(title), button + " closes the window")

    def faces(self, xid, title, timeout=60.0):
        """The faces of the window titled `title` from F8 pressed in the window `xid`: a list of
        (type, text, color, x, y, width, height), places in the window's client area."""
        path = self.files["faces"]
        if os.path.exists(path):
            os.remove(path)
        g.key(xid, "F8")
        text = written(path, "end\n", timeout)
        if text is None:
            raise AssertionError("no faces")
        rows = [l.split("|") for l in text.splitlines()[:-1]]
        return [(t, text, color) + tuple(int(float(v)) for v in (x, y, w, h))
                for win, t, text, color, x, y, w, h in rows if win == title]

    def click_face(self, xid, faces, type_, text="", color=""):
        """Clicks the middle of the first face of that type (and text or color)."""
        for t, tx, c, x, y, w, h in faces:
            if t == type_ and (not text or tx == text) and (not color or c == color):
                g.click(xid, x + w // 2, y + h // 2)
                return
        raise AssertionError("no %s %s%s face in %r" % (type_, text, color, faces))

    def wait(self, timeout=300):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("the console did not end")
        return self.proc.returncode

    def finish(self, status=0):
        """Types `dump status`: (exit status, terminal lines, notes by label)."""
        self.line("dump %d" % status)
        code = self.wait()
        return code, self.read_lines(), self.read_notes()

    def read_lines(self):
        with open(self.files["lines"], encoding="utf-8") as f:
            return f.read().split("\n")[:-1]

    def read_notes(self):
        notes = {}
        if os.path.exists(self.files["notes"]):
            with open(self.files["notes"], encoding="utf-8") as f:
                for l in f.read().splitlines():
                    label, _, rest = l.partition(" ")
                    notes[label] = rest
        return notes

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def blue_rows(xid, shot):
    """Pixel rows of the window's picture of which most is pure blue."""
    g.screenshot(shot, xid)
    w, h = g.size_of(shot)
    out = subprocess.run(["convert", shot, "-fill", "black", "+opaque", "rgb(0,0,255)", "-fill", "white",
                          "-opaque", "rgb(0,0,255)", "-colorspace", "gray", "-scale", "1x%d!" % h,
                          "-depth", "16", "txt:-"], capture_output=True, text=True, check=True,
                         timeout=60).stdout
    rows = 0
    for line in out.splitlines()[1:]:
        level = float(line.partition(":")[2].split("(")[1].split(")")[0].split(",")[0]) / 65535.0
        rows += level > 0.6
    return rows
