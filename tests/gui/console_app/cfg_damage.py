"""The real console starting on a damaged configuration file: cut after a key, a window size of
0x0 or -50x-50, a key cut from its value, a byte that is not UTF-8, NULs, no header, cut inside a
string, a value too deeply nested to save. Each starts a console that takes typed lines, keeps
every setting it can read, says once what it could not use, and never overwrites a file it could
not read (kept as console-cfg.zem.bad)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import read_cfg
from cfg_files import BAD, BASE, DEFAULTS, HEADER, KEPT, content, fixture, fresh, start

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
g.done()
