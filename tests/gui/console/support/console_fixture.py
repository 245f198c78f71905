"""What the console's GUI tests share: zem-console-run and the console window opened as the console's
start-up opens it (open_console.zem)."""
import os

import guitest as g

HERE = os.path.dirname(os.path.abspath(__file__))
# The console's scripts run with zem-console-run, built beside zem-gui-run.
os.environ["ZEM_GUI_RUN"] = os.path.join(os.path.dirname(g.zem_gui_run()), "zem-console-run")

# Under the sanitizers with collector stress a script runs many times slower. The console's scripts
# print thousands of lines, some from thousands of frames deep, and a collection walks every frame:
# they collect at every 997th safe point there instead of every 97th.
SLOW = 1
if os.environ.get("ZEM_GC_STRESS", "0") != "0":
    SLOW = 20
    os.environ["ZEM_GC_STRESS"] = "997"

with open(os.path.join(HERE, "open_console.zem"), encoding="utf-8") as f:
    OPEN = f.read() + "\ndo %" + os.path.join(HERE, "input_line.zem") + "\n"

def source(body):
    return "Zem []\n" + OPEN + "\n" + body + "\n"


def require_console():
    """Fails the test at once, with the script's message, when the console window cannot open."""
    r = g.run_zem(source('say "ready" true'))
    if "ready true" not in r.stdout:
        g.check(False, "the console window opens: status %d, %s" % (r.returncode, r.stderr.strip()[:500]))
        g.done()


def run(body, timeout=300):
    """Runs the body after the console window opened; its `say` lines by label."""
    r = g.run_zem(source(body), timeout=timeout * SLOW)
    if r.returncode != 0:
        g.check(False, "script status %d: %s" % (r.returncode, r.stderr.strip()[:800]))
    said = {}
    for line in r.stdout.splitlines():
        label, _, rest = line.partition(" ")
        said[label] = rest
    return said, r


def script(body):
    return g.Script(source(body))
