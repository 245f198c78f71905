"""The real console starting on a damaged configuration: a file cut after a key, a window size of
0x0 or -50x-50, a byte that is not UTF-8, NULs, no header, a value too deeply nested to save, a file
where its folder should be, a read-only home, a link put in the file's place, a full disk at quit. Each starts a console that takes typed lines, keeps
every setting it can read, says once what it could not use, never overwrites a file it could not
read (kept as console-cfg.zem.bad) and never writes through the link."""
import os
import resource
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, CFG, CFG_DIR, read_cfg

HOME = os.environ["HOME"]
BAD = CFG + ".bad"
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "support")
HEADER = b'Zem [\n\tPurpose: "Zem Console Configuration File"\n]\n\n'
BASE = HEADER + b'''win-pos: (100, 120)
win-size: 800x500
font-name: "DejaVu Sans Mono"
font-size: 14
font-color: 0.0.128
background: 230.230.200
mouse-paste?: false
menu-bar?: true
dark-mode?: no
buffer-lines: 5000
history: ["print 42" "x: 1"]
my-key: 42
'''
READ = """c: gui-console-ctx/cfg
note "cfg" reduce [c/win-size c/font-name c/font-size c/background select c 'my-key select c 'mouse-paste?]
note "window" gui-console-ctx/win/size
"""
DEFAULTS = '[640x480 "Consolas" 11 252.252.252 none false]'
KEPT = '[800x500 "DejaVu Sans Mono" 14 230.230.200 42 false]'


def fixture(name):
    with open(os.path.join(SUPPORT, name), "rb") as f:
        return f.read()


def fresh(data=None):
    """An empty HOME but for the configuration file `data` (bytes)."""
    for p in (os.path.join(HOME, ".zem"), os.path.join(HOME, "elsewhere")):
        if os.path.isdir(p) and not os.path.islink(p):
            shutil.rmtree(p)
        elif os.path.lexists(p):
            os.remove(p)
    os.makedirs(CFG_DIR)
    if data is not None:
        with open(CFG, "wb") as f:
            f.write(data)


def content(path):
    if not os.path.lexists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def start(what):
    """A console on the prepared HOME, its readings and the lines it shows, then quit: the notes
    and the lines that speak of the configuration."""
    app = App(READ)
    code, lines, notes = app.finish(0)
    g.check_equal(code, 0, what + ": the console takes typed lines and quits")
    said = [l for l in lines if l.startswith("Console ")]
    return notes, said


# ---- damaged files: what, the bytes, the settings read, whether the file is kept aside, and
# [win-size font-size my-key] as saved at quit
for what, data, want, aside, saved in [
    ("cut after a key", fixture("cfg-truncated-after-key.zem"),
     '[800x500 "DejaVu Sans Mono" 11 252.252.252 none false]', False, "[800x500 11 none]"),
    ("window 0x0", fixture("cfg-zero-win-size.zem"), DEFAULTS, False, "[640x480 11 none]"),
    ("window -50x-50, font 0", BASE.replace(b"800x500", b"-50x-50").replace(b"font-size: 14", b"font-size: 0"),
     '[640x480 "DejaVu Sans Mono" 11 230.230.200 42 false]', False, "[640x480 11 42]"),
    ("a key cut mid-file", BASE.replace(b"font-color: 0.0.128\n", b"font-color:\n7\n"), KEPT, False,
     "[800x500 14 42]"),
    ("bad bytes in a string", BASE.replace(b"Sans Mono", b"\xff\xfe Mono"),
     '[800x500 "DejaVu ?? Mono" 14 230.230.200 42 false]', True, "[800x500 14 42]"),
    ("NULs", BASE.replace(b"font-size: 14", b"font-size: 14\0\0"), KEPT, True, "[800x500 14 42]"),
    ("no header", BASE[len(HEADER):], DEFAULTS, True, "[640x480 11 none]"),
    ("empty", b"", DEFAULTS, True, "[640x480 11 none]"),
    ("cut inside a string", BASE[:BASE.index(b"Sans")], DEFAULTS, True, "[640x480 11 none]"),
    ("a value too deep to save", BASE + b"deep: " + b"[" * 2000 + b"]" * 2000 + b"\n", KEPT, True,
     "[800x500 14 42]"),
]:
    fresh(data)
    notes, said = start(what)
    g.check_equal(notes.get("cfg"), want, what + ": the settings read")
    g.check(notes.get("window") not in ("0x0", "-50x-50"), what + ": window " + str(notes.get("window")))
    if aside:
        g.check_equal(said, ["Console configuration damaged: kept as %%%s; the defaults replace what could "
                             "not be read" % BAD], what + ": said once")
        g.check(content(BAD) == data, what + ": the file is kept aside as it was")
    else:
        g.check_equal(said, [], what + ": nothing to say")
        g.check(content(BAD) is None, what + ": nothing kept aside")
    g.check_equal(read_cfg("reduce [cfg/win-size cfg/font-size select cfg 'my-key]"), saved,
                  what + ": the settings saved at quit")

# A damaged file with an older one kept aside already: neither is touched, nothing is saved.
fresh(b"no header")
with open(BAD, "wb") as f:
    f.write(b"older")
notes, said = start("kept aside before")
g.check_equal(notes.get("cfg"), DEFAULTS, "kept aside before: the defaults")
g.check_equal(said, ["Console configuration damaged: it could not be kept aside as %%%s, so settings will "
                     "not be saved" % BAD], "kept aside before: said once")
g.check((content(CFG), content(BAD)) == (b"no header", b"older"), "kept aside before: both files as they were")

# A file where the configuration folder should be: the console starts, says once that nothing will
# be saved, and quits with no message on standard error.
fresh()
os.rmdir(CFG_DIR)
with open(CFG_DIR, "w") as f:
    f.write("in the way\n")
app = App(READ)
code, lines, notes = app.finish(0)
g.check_equal((code, notes.get("cfg")), (0, DEFAULTS), "folder in the way: starts with the defaults")
g.check_equal([l for l in lines if l.startswith("Console ")],
              ["Console settings will not be saved: cannot make %%%s/" % CFG_DIR], "folder in the way: said once")
g.check_equal(app.proc.stderr.read(), "", "folder in the way: nothing on standard error")
g.check_equal(content(CFG_DIR), b"in the way\n", "folder in the way: the file stays")
os.remove(CFG_DIR)

# A read-only home without the folder, where one can be mounted: the same.
ro_home = os.path.join(HOME, "ro-home")
os.makedirs(ro_home, exist_ok=True)
if subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", ro_home], capture_output=True).returncode == 0:
    try:
        app = App(READ, env=dict(os.environ, HOME=ro_home))
        code, lines, notes = app.finish(0)
        g.check_equal((code, notes.get("cfg")), (0, DEFAULTS), "read-only home: starts with the defaults")
        g.check_equal([l for l in lines if l.startswith("Console ")],
                      ["Console settings will not be saved: cannot make %%%s/.zem/Zem-Console/" % ro_home],
                      "read-only home: said once")
        g.check_equal(app.proc.stderr.read(), "", "read-only home: nothing on standard error")
    finally:
        subprocess.run(["umount", ro_home], capture_output=True)

# A link put where the file is: read as any file, then replaced, never written through.
fresh()
os.makedirs(os.path.join(HOME, "elsewhere"))
target = os.path.join(HOME, "elsewhere", "kept.zem")
with open(target, "wb") as f:
    f.write(BASE)
os.symlink(target, CFG)
notes, said = start("link")
g.check_equal(notes.get("cfg"), KEPT, "link: the settings read through it")
g.check(content(target) == BASE and not os.path.islink(CFG), "link: replaced, the file it named untouched")
g.check_equal(read_cfg("cfg/font-size"), "14", "link: the settings saved in its place")

# A full disk at quit: the file stays whole and no part of the new one is left; standard error
# says why. A 4 KiB tmpfs filled up where one can be mounted, else a file size limit.
fresh(BASE.replace(b'["print 42" "x: 1"]', b"[%s]" % b" ".join(b'"line %03d %s"' % (i, b"h" * 30) for i in range(75))))
before = content(CFG)
mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", CFG_DIR], capture_output=True).returncode == 0
limit = None
try:
    if mounted:
        with open(CFG, "wb") as f:
            f.write(before)
        fd = os.open(os.path.join(CFG_DIR, "filler"), os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"\0" * 512):
                pass
        except OSError:
            pass
        os.close(fd)
    else:
        limit = len(before) - 1

    def cap():
        if limit:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    app = App(preexec_fn=cap, prelude=False)
    app.line("quit")
    g.check_equal(app.wait(), 0, "full disk: quit's status")
    err = app.proc.stderr.read()
    g.check("Console configuration not saved" in err and "cannot write" in err, "full disk: said on standard error: " + err)
    g.check(content(CFG) == before, "full disk: the file stays whole")
    g.check_equal(sorted(n for n in os.listdir(CFG_DIR) if n != "filler"), ["console-cfg.zem"],
                  "full disk: no part of a new file")
finally:
    if mounted:
        subprocess.run(["umount", CFG_DIR], capture_output=True)
g.done()
