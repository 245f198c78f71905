"""What the configuration tests of the console share: a full configuration file, the readings a
console started on it gives, and a HOME made afresh for each start."""
import os
import shutil

import guitest as g
from app import App, CFG, CFG_DIR

HOME = os.environ["HOME"]
BAD = CFG + ".bad"
SUPPORT = os.path.dirname(os.path.abspath(__file__))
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
