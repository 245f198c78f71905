"""Scripts on the console's command line: a silent script ends with status 0 and never shows the
window; one that prints shows it and the console stays; quit/return gives the status; --catch
keeps the console; other options are stepped over; the header errors; the script's folder
becomes the current directory."""
import os
import subprocess
import time
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, ZEM, script_file, visible_window

HOME = os.environ["HOME"]


def run_silent(text, *args, options=()):
    """Runs a script that shows no window: (status, whether a console window showed meanwhile)."""
    path = script_file(text, "silent.zem")
    p = subprocess.Popen([ZEM, *options, path, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True)
    shown = False
    while p.poll() is None:
        if visible_window(timeout=0.02):
            shown = True
        time.sleep(0.02)
    p.communicate()
    return p.returncode, shown


for text, status, what in [
    ("Zem []\nx: 1 + 2\nwait 0.3", 0, "a silent script"),
    ("Zem []\nwait 0.3\nquit/return 3", 3, "quit/return 3"),
    ("Zem []\nquit/return -2", 254, "a negative status"),
]:
    code, shown = run_silent(text)
    g.check_equal((code, shown), (status, False), what + ": status, window shown")

# A script that prints: the window shows and the console stays, without the banner.
app = App('print "from the script"', catch=False)
code, lines, notes = app.finish(5)
g.check_equal(code, 5, "the console ran after the printing script")
g.check_equal(lines[:2], ["from the script", ">> dump 5"], "no banner after the script")

# --catch among other options keeps the console after a silent script; --foo is stepped over
# and the arguments after the script are its own.
app = App('note "args" system/options/args note "text" system/script/args note "catch" system/console/catch?',
          args=("a", "b c"), options=("--foo", "--catch", "--bar"), catch=False)
code, lines, notes = app.finish(0)
g.check_equal((notes.get("args"), notes.get("text"), notes.get("catch")),
              ('["a" "b c"]', '{a "b c"}', "true"), "the script's own arguments")

# Header errors are printed in the console, which then stays.
for text, message in [
    ("print 1", "*** Error: Zem header not found!"),
    ("Zem/System []\nprint 1", "*** Error: contains Zem/System code which requires compilation!"),
]:
    path = script_file(text, "bad.zem")
    p = subprocess.Popen([ZEM, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    xid = visible_window()
    g.check(xid is not None, "the window shows the error of %r" % text)
    if xid:
        # Without the test's prelude the console's own quit ends it; the lines come from a note.
        out = os.path.join(HOME, "bad.out")
        g.type_text(xid, 'write %%%s form gui-console-ctx/terminal/lines quit/return 7' % out)
        g.key(xid, "Return")
        try:
            p.wait(300)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        g.check_equal(p.returncode, 7, "the console stayed after the error")
        with open(out, encoding="utf-8") as f:
            g.check(f.read().startswith(message), "the message %r" % message)
    else:
        p.kill()

# A script in another folder runs there.
sub = os.path.join(HOME, "sub folder")
os.makedirs(sub, exist_ok=True)
app = App('note "dir" what-dir', folder=sub)
code, lines, notes = app.finish(0)
g.check_equal(notes.get("dir"), '%"' + sub + '/"', "the script's folder is current")
g.done()
