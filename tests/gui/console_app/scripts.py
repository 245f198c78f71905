"""Scripts on the console's command line: a silent script ends with status 0 and never shows the
window; one that prints shows it and the console stays; quit/return gives the status; --catch
keeps the console; other options are stepped over; the header and preprocessor errors, and a
script that cannot be read, shown in the console that stays; the script's folder becomes the
current directory."""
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


def console_text(cmd, what):
    """Runs `cmd`, a zem that must leave its console open: the terminal's lines as one text once a
    typed quit/return 7 has ended it, or None when no window showed."""
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    xid = visible_window()
    g.check(xid is not None, what + ": the window shows")
    if not xid:
        p.kill()
        p.communicate()
        return None
    # Without the test's prelude the console's own quit ends it; the lines come from a file.
    out = os.path.join(HOME, "bad.out")
    g.type_text(xid, 'write %%%s form gui-console-ctx/terminal/lines quit/return 7' % out)
    g.key(xid, "Return")
    try:
        p.communicate(timeout=300)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
    g.check_equal(p.returncode, 7, what + ": the console stayed")
    with open(out, encoding="utf-8") as f:
        return f.read()


BANNER = "--== Zem"

# Header and preprocessor errors are printed in the console, which then stays; the script does not
# run, and no banner comes.
for text, options, messages in [
    ("print 1", (), ["*** Error: Zem header not found!"]),
    ("Zem/System []\nprint 1", (), ["*** Error: contains Zem/System code which requires compilation!"]),
    ("Zem [title: \"t\"]\n#if undefined-word [x: 1]\nprint \"body ran\"", (),
     ["*** Preprocessor Error in #if", "undefined-word has no value"]),
    ("Zem [title: \"t\"]\n#if 1 2\nprint \"body ran\"", (),
     ["*** Preprocessor Error: Syntax error", "*** Where: #if 1 2"]),
    ("Zem [title: \"t\"]\n#do [1 / 0]\nprint \"body ran\"", ("--catch",),
     ["*** Preprocessor Error in #do", "attempt to divide by zero"]),
]:
    got = console_text([ZEM, *options, script_file(text, "bad.zem")], repr(text))
    if got is not None:
        g.check(got.startswith(messages[0]) and all(m in got for m in messages[1:]),
                "%r: the messages %r in %r" % (text, messages, got))
        g.check("body ran" not in got and BANNER not in got, "%r: nothing after them but the prompt" % text)

# A script that cannot be read prints its error, and the console starts with its banner.
UNPRIVILEGED = ["setpriv", "--inh-caps=-all", "--bounding-set=-all", "--"] if os.geteuid() == 0 else []
locked = os.path.join(HOME, "locked")
os.makedirs(locked, exist_ok=True)
with open(os.path.join(locked, "x.zem"), "w") as f:
    f.write("Zem []\nprint 1\n")
os.chmod(locked, 0)
unreadable = [
    ("missing file", [os.path.join(HOME, "nosuch.zem")]),
    ("missing folder", [os.path.join(HOME, "nosuchdir", "x.zem")]),
    ("a folder", [HOME]),
]
if not UNPRIVILEGED or subprocess.run(UNPRIVILEGED + ["true"], capture_output=True).returncode == 0:
    unreadable.append(("a folder without permission", UNPRIVILEGED + [os.path.join(locked, "x.zem")]))
for what, cmd in unreadable:
    got = console_text(cmd[:-1] + [ZEM, cmd[-1]], what)
    if got is not None:
        g.check(got.startswith("*** Access Error: cannot open:") and BANNER in got, "%s: %r" % (what, got))
os.chmod(locked, 0o700)

# A script in another folder runs there.
sub = os.path.join(HOME, "sub folder")
os.makedirs(sub, exist_ok=True)
app = App('note "dir" what-dir', folder=sub)
code, lines, notes = app.finish(0)
g.check_equal(notes.get("dir"), '%"' + sub + '/"', "the script's folder is current")
g.done()
