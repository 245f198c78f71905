#!/usr/bin/env python3
"""The console program as a user meets it, under Xvfb 1280x1024x24 with openbox and a fresh HOME
per run; medians of the runs:
- start to usable: from the process start until a typed marker line has run (it writes a file);
- Return to result drawn: with the font colour pure blue, from the Return after `1 + 2` until the
  window holds more blue pixels;
- 100,000 printed lines (`repeat i 100000 [print i]`, then a marker) and the next typed line;
- VmRSS after start, after the flood and after a second flood, each read a second after its
  marker, when the console waits for input; and VmHWM;
- 20,000 `print`s of 10 characters, then the same with `prin`, which builds one line of 200,000
  characters, each until its marker has run;
- a key flood: 4,000 characters of one input line sent as fast as XTEST takes them (the console lays
  the line out again at each key, so it falls behind and X events queue up), then a marker: the rate
  the console took the keys at, and VmRSS a second after the marker ran, over VmRSS before.
Keys go through XTEST (libXtst through ctypes); the window is found by polling every 2 ms.
Goals: usable within 120 ms, result drawn within 4 ms, the flood within 5 s, RSS within 30 MiB and
flat while printing: the first flood fills the scroll-back buffer (buffer-lines, 10,000 lines by
default), the second shows whether printing on costs more; the prins within 2x the prints.

usage: bench/console.py [--build DIR] [--runs N]
"""
import argparse
import array
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
VP = ctypes.c_void_p
x11.XOpenDisplay.restype = VP
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [VP]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [VP, ctypes.c_char_p, ctypes.c_int]
x11.XGetWindowProperty.argtypes = [VP, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                   ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(VP)]
x11.XFetchName.argtypes = [VP, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [VP]
x11.XFlush.argtypes = [VP]
x11.XSync.argtypes = [VP, ctypes.c_int]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [VP, ctypes.c_ulong]
x11.XGetImage.restype = VP
x11.XGetImage.argtypes = [VP, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [VP, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
# A window of the client list may be gone by the time its name is read (a window the program
# closes at start-up): Xlib's default handler would end the benchmark for it.
ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, VP, VP)
IGNORE_ERRORS = ErrorHandler(lambda d, e: 0)
x11.XSetErrorHandler.argtypes = [ErrorHandler]
x11.XSetErrorHandler.restype = VP
x11.XSetErrorHandler(IGNORE_ERRORS)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", VP), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


SHIFTED = {'~': "asciitilde", '!': "exclam", '@': "at", '#': "numbersign", '$': "dollar",
           '%': "percent", '^': "asciicircum", '&': "ampersand", '*': "asterisk",
           '(': "parenleft", ')': "parenright", '_': "underscore", '+': "plus", '{': "braceleft",
           '}': "braceright", '|': "bar", ':': "colon", '"': "quotedbl", '<': "less",
           '>': "greater", '?': "question"}
PLAIN = {' ': "space", '-': "minus", '=': "equal", '[': "bracketleft", ']': "bracketright",
         ';': "semicolon", "'": "apostrophe", ',': "comma", '.': "period", '/': "slash",
         '\\': "backslash", '`': "grave", '\n': "Return"}


class Display:
    def __init__(self, name):
        self.d = None
        deadline = time.monotonic() + 30
        while not self.d:  # a loaded machine may take a while to start the server
            self.d = x11.XOpenDisplay(name.encode())
            if not self.d:
                if time.monotonic() > deadline:
                    raise SystemExit("cannot open display " + name)
                time.sleep(0.1)
        self.root = x11.XDefaultRootWindow(self.d)
        self.clients = x11.XInternAtom(self.d, b"_NET_CLIENT_LIST", 0)
        self.shift = x11.XKeysymToKeycode(self.d, x11.XStringToKeysym(b"Shift_L"))

    def wait_wm(self, timeout=60.0):
        """Waits until a window manager has announced itself on the root window."""
        check = x11.XInternAtom(self.d, b"_NET_SUPPORTING_WM_CHECK", 0)
        deadline = time.monotonic() + timeout
        while True:
            t, f = ctypes.c_ulong(), ctypes.c_int()
            n, after, data = ctypes.c_ulong(), ctypes.c_ulong(), VP()
            if x11.XGetWindowProperty(self.d, self.root, check, 0, 1, 0, 33, ctypes.byref(t),
                                      ctypes.byref(f), ctypes.byref(n), ctypes.byref(after),
                                      ctypes.byref(data)) == 0 and data.value:
                x11.XFree(data)
                if n.value:
                    return
            if time.monotonic() > deadline:
                raise SystemExit("the window manager did not start")
            time.sleep(0.05)

    def find(self, title):
        """The client window of that title among the window manager's clients, or 0."""
        t, f = ctypes.c_ulong(), ctypes.c_int()
        n, after, data = ctypes.c_ulong(), ctypes.c_ulong(), VP()
        if x11.XGetWindowProperty(self.d, self.root, self.clients, 0, 1024, 0, 33, ctypes.byref(t),
                                  ctypes.byref(f), ctypes.byref(n), ctypes.byref(after),
                                  ctypes.byref(data)) != 0 or not data.value:
            return 0
        ids = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))
        found = 0
        for i in range(n.value):
            name = ctypes.c_char_p()
            if x11.XFetchName(self.d, ids[i], ctypes.byref(name)) and name.value == title.encode():
                found = ids[i]
            if name.value:
                x11.XFree(name)
        x11.XFree(data)
        return found

    def key(self, keysym, shift=False):
        code = x11.XKeysymToKeycode(self.d, x11.XStringToKeysym(keysym.encode()))
        if shift:
            xtst.XTestFakeKeyEvent(self.d, self.shift, 1, 0)
        xtst.XTestFakeKeyEvent(self.d, code, 1, 0)
        xtst.XTestFakeKeyEvent(self.d, code, 0, 0)
        if shift:
            xtst.XTestFakeKeyEvent(self.d, self.shift, 0, 0)
        x11.XFlush(self.d)

    def type(self, text):
        for c in text:
            if c in SHIFTED:
                self.key(SHIFTED[c], True)
            elif c in PLAIN:
                self.key(PLAIN[c])
            else:
                self.key(c.lower(), c.isupper())
            x11.XSync(self.d, 0)

    def blue(self, win, w, h):
        """Pure blue pixels of the window's picture from its top left corner: a strip as wide as
        "== 3" keeps a grab (a copy out of the X server) within a millisecond or two."""
        p = x11.XGetImage(self.d, win, 0, 0, w, h, 0xFFFFFFFF, 2)
        if not p:
            return -1
        img = ctypes.cast(p, ctypes.POINTER(XImage)).contents
        pixels = array.array("I", ctypes.string_at(img.data, img.bytes_per_line * img.height))
        x11.XFree(img.data)
        x11.XFree(p)
        # 0x00RRGGBB with the pad byte either way
        return pixels.count(0x0000FF) + pixels.count(0xFF0000FF)


def vm(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def wait_file(path, timeout=600.0):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise SystemExit("timed out waiting for " + path)
        time.sleep(0.0005)
    return time.perf_counter()


def one_run(zem, disp, env_base):
    home = tempfile.mkdtemp(prefix="zem-bench-")
    try:
        os.makedirs(os.path.join(home, ".zem", "Zem-Console"))
        with open(os.path.join(home, ".zem", "Zem-Console", "console-cfg.zem"), "w") as f:
            f.write('Zem [\n\tPurpose: "Zem Console Configuration File"\n]\n\nfont-color: 0.0.255\n')
        env = dict(env_base, HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"))
        marker = os.path.join(home, "m")
        t0 = time.perf_counter()
        p = subprocess.Popen([zem], env=env, cwd=home, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        win = 0
        while not win:
            win = disp.find("Zem Console")
            if not win:
                time.sleep(0.002)
        disp.type('write %m ""\n')
        usable = wait_file(marker) - t0
        time.sleep(1.0)
        rss_start = vm(p.pid, "VmRSS")

        disp.type("1 + 2")
        time.sleep(0.3)
        before = disp.blue(win, 48, 480)
        t1 = time.perf_counter()
        disp.key("Return")
        while disp.blue(win, 48, 480) <= before:
            if time.perf_counter() - t1 > 5:
                break
        drawn = time.perf_counter() - t1

        disp.type('repeat i 100000 [print i] write %f ""')
        t2 = time.perf_counter()
        disp.key("Return")
        flood = wait_file(os.path.join(home, "f")) - t2
        time.sleep(1.0)
        rss_flood = vm(p.pid, "VmRSS")
        t3 = time.perf_counter()
        disp.type('write %n ""\n')
        next_line = wait_file(os.path.join(home, "n")) - t3
        # A second flood: the scroll-back buffer is full after the first, so this one shows whether
        # printing itself makes memory grow
        disp.type('repeat i 100000 [print i] write %g ""\n')
        wait_file(os.path.join(home, "g"))
        time.sleep(1.0)
        rss_flood2 = vm(p.pid, "VmRSS")
        hwm = vm(p.pid, "VmHWM")
        disp.type('loop 20000 [print "xxxxxxxxxx"] write %pa ""')
        t4 = time.perf_counter()
        disp.key("Return")
        print_line = wait_file(os.path.join(home, "pa")) - t4
        disp.type('loop 20000 [prin "xxxxxxxxxx"] print "" write %pb ""')
        t5 = time.perf_counter()
        disp.key("Return")
        prin_line = wait_file(os.path.join(home, "pb")) - t5
        time.sleep(1.0)
        rss_keys = vm(p.pid, "VmRSS")
        disp.type('write %k {')
        t6 = time.perf_counter()
        for i in range(4000):
            disp.key("abcdefghij"[i % 10])
        disp.type("}\n")
        keys_rate = 4000 / (wait_file(os.path.join(home, "k")) - t6)
        time.sleep(1.0)
        rss_keys_after = vm(p.pid, "VmRSS") - rss_keys
        p.kill()
        p.wait()
        return (usable * 1000, drawn * 1000, flood, next_line * 1000, rss_start, rss_flood, rss_flood2, hwm,
                print_line, prin_line, keys_rate, rss_keys_after)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=10)
    args = ap.parse_args()
    zem = os.path.join(args.build, "zem")
    if not os.access(zem, os.X_OK):
        print(zem + " not found: build first (make build)", file=sys.stderr)
        return 2
    r, w = os.pipe()
    # -noreset: the server stays up while no client is connected (between openbox's start and
    # ours); the display number may come in pieces on a loaded machine.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(w,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(r)
    display = ":" + number.decode().strip()
    env = {k: v for k, v in os.environ.items() if not k.startswith(("GTK_", "XDG_", "WAYLAND"))}
    env.update(DISPLAY=display, LANG="C.UTF-8", GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1",
               GDK_BACKEND="x11")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    try:
        disp = Display(display)
        disp.wait_wm()
        rows = [one_run(zem, disp, env) for _ in range(args.runs)]
    finally:
        wm.terminate()
        xvfb.terminate()
        wm.wait()
        xvfb.wait()
    med = [statistics.median(c) for c in zip(*rows)]
    print("runs: %d (medians)" % len(rows))
    print("start to usable        %8.1f ms   goal <= 120 ms" % med[0])
    print("Return to result drawn %8.1f ms   goal <= 4 ms" % med[1])
    print("100,000 printed lines  %8.2f s    goal <= 5 s" % med[2])
    print("next typed line after  %8.1f ms" % med[3])
    print("VmRSS after start      %8.1f MiB  goal <= 30 MiB" % med[4])
    print("VmRSS after the flood  %8.1f MiB  %+.1f MiB over start: the scroll-back buffer filled" %
          (med[5], med[5] - med[4]))
    print("VmRSS after another    %8.1f MiB  %+.1f MiB over the first flood (goal: flat)" %
          (med[6], med[6] - med[5]))
    print("VmHWM                  %8.1f MiB" % med[7])
    print("20,000 prints          %8.2f s" % med[8])
    print("the same by prin       %8.2f s    goal <= 2x the prints (%.1fx)" % (med[9], med[9] / max(med[8], 1e-9)))
    print("keys of a flood taken  %8.0f /s" % med[10])
    print("VmRSS after key flood  %+8.1f MiB  over before it (goal: flat)" % med[11])
    return 0


if __name__ == "__main__":
    sys.exit(main())
