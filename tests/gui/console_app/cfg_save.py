"""The console's configuration as quitting writes it: the file of a first run against a golden
copy, the newest 100 of 150 history lines and the window's place kept when the window is closed,
the file loading back to the values the next run holds and the window opening at the saved place,
and a folder that cannot be made again at quit reported on standard error while quit still ends
the program with its status."""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App, CFG, CFG_DIR, read_cfg, send_close

HOME = os.environ["HOME"]
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "support", "cfg_golden.zem")


# A first run quit at once writes the defaults and its one history line.
shutil.rmtree(os.path.join(HOME, ".zem"), ignore_errors=True)
app = App()
app.line("quit")
g.check_equal(app.wait(), 0, "quit's status")
diff = subprocess.run(["diff", GOLDEN, CFG], capture_output=True, text=True)
g.check(diff.returncode == 0, "the written file is the golden one: " + diff.stdout)

# Moved, 150 more history lines, then closed: the newest 100 and the place are saved.
app = App()
g.xdotool("windowmove", str(app.xid), "300", "250")
app.line("repeat i 150 [insert system/console/history form i]")
app.line('write %{0}/offset.out mold gui-console-ctx/win/offset'.format(HOME))
app.sync()
send_close(app.xid)
g.check_equal(app.wait(), 0, "closing the window ends with status 0")
with open(os.path.join(HOME, "offset.out")) as f:
    offset = f.read().strip()
# The offset is a pair once the window manager has moved the window, and still the point the
# configuration gave when the move has not arrived yet (a slow run).
as_point = offset if offset.startswith("(") else offset.replace("x", ", ").join("()")
# The last line typed comes first, then the 150 inserted.
g.check_equal(read_cfg("reduce [length? cfg/history second cfg/history last cfg/history cfg/win-pos]"),
              '[100 "150" "52" %s]' % as_point, "newest 100 lines and the window's place")

# The next run holds what the file loads to, and opens the window at the saved place.
saved = read_cfg("reduce [copy/part cfg 20 cfg/history]")
app = App()
g.check_equal(g.client_geometry(app.xid)[:2], tuple(int(n) for n in re.findall(r"\d+", offset)),
              "the window opens at the saved place")
app.line("note {cfg} reduce [copy/part gui-console-ctx/cfg 20 next select gui-console-ctx/cfg 'history]")
code, lines, notes = app.finish(0)
g.check_equal(notes.get("cfg"), saved, "the saved file loads back to the same values")

# A folder that cannot be made again at quit: the error goes to standard error and quit ends with
# its status.
app = App()
shutil.rmtree(CFG_DIR)
with open(CFG_DIR, "w") as f:
    f.write("in the way\n")
app.line("quit/return 3")
code = app.wait()
err = app.proc.stderr.read()
g.check_equal(code, 3, "quit's own status")
g.check("Console configuration not saved" in err and "cannot open" in err, "the error on standard error: " + err)
g.done()
