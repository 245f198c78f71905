"""The console's configuration as the real program reads it: the first run's defaults, values of
the wrong datatype reset (the history and the buffer size too), the mouse mode, the caret colour,
and the caret blink time taken from GTK's settings."""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App

HOME = os.environ["HOME"]
CFG_DIR = os.path.join(HOME, ".zem", "Zem-Console")
CFG = os.path.join(CFG_DIR, "console-cfg.zem")
GTK_INI = os.path.join(HOME, ".config", "gtk-3.0", "settings.ini")

READ = """
c: gui-console-ctx
note "cfg" c/cfg
note "win" reduce [c/win/offset c/win/size]
note "menu" none? c/console/menu
note "caret" c/caret-clr
note "rate" c/caret-rate
note "max" c/terminal/max-lines
note "same-history" same? system/console/history select c/cfg 'history
"""


def run(cfg_text=None, gtk=None):
    shutil.rmtree(os.path.join(HOME, ".zem"), ignore_errors=True)
    if cfg_text is not None:
        os.makedirs(CFG_DIR)
        with open(CFG, "w", encoding="utf-8") as f:
            f.write('Zem [\n\tPurpose: "Zem Console Configuration File"\n]\n\n' + cfg_text + "\n")
    if os.path.exists(GTK_INI):
        os.remove(GTK_INI)
    if gtk is not None:
        os.makedirs(os.path.dirname(GTK_INI), exist_ok=True)
        with open(GTK_INI, "w") as f:
            f.write("[Settings]\n" + gtk + "\n")
    app = App(READ)
    code, lines, notes = app.finish(0)
    g.check_equal(code, 0, "status")
    return notes


notes = run()
g.check(os.path.isdir(CFG_DIR), "the first run makes the configuration folder")
g.check_equal(notes.get("cfg"),
              '[win-pos: (200, 200) win-size: 640x480 font-name: "Consolas" font-size: 11 '
              'font-color: 0.0.0 background: 252.252.252 mouse-paste?: false menu-bar?: true '
              'dark-mode?: no buffer-lines: 10000 history: []]', "the defaults")
g.check_equal(notes.get("win"), "[(200, 200) 640x480]", "the window's place and size")
g.check_equal((notes.get("menu"), notes.get("max"), notes.get("same-history")), ("false", "10000", "true"),
              "context menu, buffer size, one history block")

for text, key, want in [
    ("win-pos: 300x300", "win-pos:", "(200, 200)"),
    ("win-pos: (300, 310)", "win-pos:", "(300, 310)"),
    ("history: 5", "history:", "[]"),
    ('history: ["a" 1]', "history:", "[]"),
    ('history: ["b" "a"]', "history:", '["b" "a"]'),
    ("buffer-lines: -1", "buffer-lines:", "10000"),
    ("buffer-lines: 2000000", "buffer-lines:", "10000"),
    ("buffer-lines: 500", "buffer-lines:", "500"),
    ("font-size: 12.5", "font-size:", "11"),
]:
    cfg = run(text).get("cfg", "")
    got = cfg.split(key + " ", 1)[1] if key + " " in cfg else None
    g.check(got is not None and got.startswith(want), "%s is read as %s: %s" % (text, want, cfg))

notes = run("win-pos: (300, 310)")
g.check_equal(notes.get("win"), "[(300, 310) 640x480]", "a stored position is restored")
notes = run("buffer-lines: 500")
g.check_equal(notes.get("max"), "500", "the buffer size reaches the terminal")
notes = run("mouse-paste?: true")
g.check_equal(notes.get("menu"), "true", "mouse paste: no context menu")
for color, caret in [("255.0.0", "255.0.0.1"), ("10.20.30.40", "10.20.30.40")]:
    notes = run("font-color: " + color)
    g.check_equal(notes.get("caret"), caret, "caret colour for font colour " + color)

for gtk, rate in [("gtk-cursor-blink-time=1060", "0:00:00.53"), ("gtk-cursor-blink=false", "none"),
                  (None, "0:00:00.6")]:
    notes = run(gtk=gtk)
    g.check_equal(notes.get("rate"), rate, "caret rate for %s" % gtk)
g.done()
