"""The real console's configuration where its place is damaged: an older file kept aside already,
a file where the folder should be, a read-only home, a link put in the file's place, a full disk at
quit, a file size limit. The console starts, says once that nothing will be saved where that is so,
never writes through the link, and leaves the file whole when the disk is full or the size limited."""
import os
import resource
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, CFG, CFG_DIR, read_cfg
from cfg_files import BAD, BASE, DEFAULTS, HOME, KEPT, READ, content, fresh, start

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
# be saved, and quits without trying to save.
fresh()
os.rmdir(CFG_DIR)
with open(CFG_DIR, "w") as f:
    f.write("in the way\n")
app = App(READ)
code, lines, notes = app.finish(0)
g.check_equal((code, notes.get("cfg")), (0, DEFAULTS), "folder in the way: starts with the defaults")
g.check_equal([l for l in lines if l.startswith("Console ")],
              ["Console settings will not be saved: cannot make %%%s/" % CFG_DIR], "folder in the way: said once")
g.check("not saved" not in app.proc.stderr.read(), "folder in the way: no failed save at quit")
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
        g.check("not saved" not in app.proc.stderr.read(), "read-only home: no failed save at quit")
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

# A full disk (a 4 KiB tmpfs filled up, where one can be mounted) and a file size limit (for the
# console alone, its SIGXFSZ left as it comes): a write typed at the prompt fails with its error
# and the console goes on; at quit the file stays whole, no part of a new file is left, and
# standard error says why.
big = os.path.join(CFG_DIR, "big.txt")
for how in ("full disk", "size limit"):
    fresh(BASE.replace(b'["print 42" "x: 1"]', b"[%s]" % b" ".join(b'"line %03d %s"' % (i, b"h" * 30) for i in range(75))))
    before = content(CFG)
    limit = len(before) - 1 if how == "size limit" else None
    if not limit:
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", CFG_DIR], capture_output=True).returncode:
            continue
        with open(CFG, "wb") as f:
            f.write(before)
        fd = os.open(os.path.join(CFG_DIR, "filler"), os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"\0" * 512):
                pass
        except OSError:
            pass
        os.close(fd)

    def cap():
        if limit:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    try:
        app = App(preexec_fn=cap)
        app.line('write %%%s append/dup copy "" "x" 100000' % big)
        code, lines, notes = app.finish(0)
        g.check_equal(code, 0, how + ": quit's status")
        g.check("*** Access Error: cannot write: %%%s" % big in lines, how + ": the typed write's error: %s" % lines)
        err = app.proc.stderr.read()
        g.check("Console configuration not saved" in err and "cannot write" in err, how + ": said on standard error: " + err)
        g.check(content(CFG) == before, how + ": the file stays whole")
        g.check_equal(sorted(n for n in os.listdir(CFG_DIR) if n != "filler"), ["console-cfg.zem"],
                      how + ": no part of a new file")
    finally:
        if not limit:
            subprocess.run(["umount", CFG_DIR], capture_output=True)
g.done()
