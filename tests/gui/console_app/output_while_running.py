"""What a program prints is on the screen while it goes on computing silently, whatever the shape of
the code that printed it: one print, a print long after the last paint, prin, a function that
prints, probe, the lines after a forced paint, and a script run as `zem script.zem`, whose window
shows its menu bar and text; whatever dispatched the code: typed at the prompt, or an actor, a timer
or a reaction of a window opened at the prompt, run while the console waits for input; and before a
call that blocks: wait, call/wait, reading and writing a file (a named pipe here) or a URL. Each
piece of code ends in a loop or call that runs until the test lets it go, so a picture taken before
that is one of a program still running; it then writes another file.
The font colour is pure blue: a print of full blocks twice the console's width is a band of blue
rows no typed text makes."""
import http.server
import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, CFG, CFG_DIR, blue_rows

HOME = os.environ["HOME"]
GO = os.path.join(HOME, "go")
ENDED = os.path.join(HOME, "ended")
SHOT = os.path.join(HOME, "shot.png")
BOUND = 30  # seconds; a loaded machine is slow, a console that defers the paint never shows it

os.makedirs(CFG_DIR, exist_ok=True)
with open(CFG, "w") as f:
    f.write('Zem [\n\tPurpose: "Zem Console Configuration File"\n]\n\nfont-color: 0.0.255\n')

# `spin` computes silently until GO exists, then writes ENDED, as `ended` does.
RUNNER = """
blocks: func [][append/dup copy {} #"^(2588)" 2 * system/console/size/x]
ended: func [][write %%%s "ended"]
spin: func [][until [exists? %%%s] ended]
""" % (ENDED, GO)


def fresh():
    for f in (GO, ENDED):
        if os.path.exists(f):
            os.remove(f)


def let_go():
    open(GO, "w").close()


def shown_while_running(xid, what, also=lambda: True, release=let_go):
    """Waits for the band (and `also`) while the program has not ended, then lets it end."""
    g.check(g.wait_for(lambda: blue_rows(xid, SHOT) >= 10 and also(), timeout=BOUND, interval=0.1),
            what + ": shown while the program runs")
    g.check(not os.path.exists(ENDED), what + ": the program had not ended")
    release()
    g.check(g.wait_for(lambda: os.path.exists(ENDED), timeout=BOUND), what + ": the program ends")


def cleared(what):
    """The console is cleared (Ctrl+L): only the output to come can make the band."""
    app.sync()
    app.keys("ctrl+l")
    app.sync()
    g.check(g.wait_for(lambda: blue_rows(app.xid, SHOT) < 3, timeout=BOUND), what + ": no band before")
    fresh()


app = App(RUNNER)
for code, what in [
    ("print blocks spin", "one print"),
    ("print {one} print {two} print blocks spin", "three prints"),
    ("t: now/precise while [(difference now/precise t) < 0:00:00.5][] print blocks spin",
     "a print long after the last paint"),
    ("prin blocks spin print {}", "prin"),
    ("f: func [x][print x] repeat i 2 [f blocks] spin", "a function that prints"),
    ("foreach x reduce [blocks] [probe x] spin", "probe in foreach"),
    ("repeat i 24 [print i] print blocks spin", "the lines after the 21st"),
]:
    cleared(what)
    app.line(code)
    shown_while_running(app.xid, what)

# Code that a window opened at the prompt runs while the console waits for input. The windows stand
# beside the console.
x, y, w, h = g.client_geometry(app.xid)
beside = "%dx0" % (x + w + 10 if x + w + 140 < g.SCREEN[0] else 0)
for title, faces, click, what in [
    ("WB", "button {go} 120x60 [print blocks spin]", True, "a button's actor"),
    ("WT", "base 20x20 rate 20 on-time [face/rate: none print blocks spin]", False, "a timer's actor"),
    ("WR", "b: button {go} 120x60 [b/data: 1] text react [if b/data = 1 [print blocks spin]]", True,
     "a reaction to a face changed by an actor"),
]:
    cleared(what)
    app.line("view/no-wait/options [title {%s} %s] [offset: %s]" % (title, faces, beside))
    if click:
        win = g.search("^%s$" % title)[0]
        g.click(win, 70, 40)
    shown_while_running(app.xid, what)


class Held(http.server.BaseHTTPRequestHandler):
    """Answers a GET once the test lets it go."""
    go = threading.Event()

    def do_GET(self):
        Held.go.wait(BOUND * 4)
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Held)
threading.Thread(target=server.serve_forever, daemon=True).start()
FIFO = os.path.join(HOME, "fifo")
os.mkfifo(FIFO)
reader = []


def fifo_end(flags):
    """Opens the test's end of the pipe without blocking (a write end opens only once the program
    holds the read end)."""
    def opened():
        try:
            return os.open(FIFO, flags | os.O_NONBLOCK) + 1
        except OSError:
            return None
    fd = g.wait_for(opened, timeout=BOUND)
    return fd - 1 if fd else None


def feed():
    fd = fifo_end(os.O_WRONLY)
    if fd is not None:
        os.write(fd, b"x")
        os.close(fd)


def drain():
    # Kept open until the program has written and ended: a reader gone early would fail the write.
    fd = fifo_end(os.O_RDONLY)
    if fd is not None:
        reader.append(fd)


# A print, then a call that blocks until the test lets it go (wait ends by itself).
for code, release, what in [
    ("print blocks wait 8 ended", lambda: None, "wait"),
    ("print blocks call/wait/shell {until [ -e '%s' ]; do sleep 0.05; done} ended" % GO, let_go, "call/wait"),
    ("print blocks read %%%s ended" % FIFO, feed, "a file read"),
    ("print blocks write %%%s {x} ended" % FIFO, drain, "a file write"),
    ("print blocks read http://127.0.0.1:%d/ ended" % server.server_address[1], Held.go.set, "a URL read"),
]:
    cleared(what)
    app.line(code)
    shown_while_running(app.xid, what + " after a print", release=release)
for fd in reader:
    os.close(fd)
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "the console ends")


def menu_bar_drawn():
    """Most of the menu bar's top row is light, as drawn, not the black of a window never painted."""
    g.screenshot(SHOT, script.xid)
    w, _ = g.size_of(SHOT)
    row = subprocess.run(["convert", SHOT, "-crop", "%dx1+0+3" % w, "-depth", "8", "gray:-"],
                         capture_output=True, check=True, timeout=20).stdout
    return sum(v > 128 for v in row) > len(row) // 2


# A script that prints, then computes: its window shows the text and the menu bar meanwhile.
fresh()
script = App(RUNNER + "print blocks spin", catch=False)
shown_while_running(script.xid, "a script run by zem", menu_bar_drawn)
code, lines, notes = script.finish(0)
g.check_equal(code, 0, "the script's console ends")
g.done()
