"""What the theme in force gives the back end, and the fatal-error box. GTK_THEME chooses the theme
as a user would: a dark variant is dark mode in use with dark colours in the metrics; a
high-contrast theme can have no dark mode. The fatal-error box never waits in an unattended run
(ZEM_NO_MSGBOX=1, no display): its text goes to stderr and the process ends with the status;
on a display without the switch it is a dialog, and the status follows its OK."""
import os
import subprocess
import time

import guitest as g


def run(text, **env_changes):
    path = g.tmp_path("theme.zem")
    with open(path, "w") as f:
        f.write("Zem []\n" + text)
    env = dict(os.environ)
    for k, v in env_changes.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    return subprocess.run([g.zem_gui_run(), path], env=env, capture_output=True, text=True, timeout=300)


def luminance(tuple_text):
    r, gr, b = (int(v) for v in tuple_text.split("."))
    return 0.2126 * r + 0.7152 * gr + 0.0722 * b


PROBE = """print [system/view/platform/support-dark-mode? test-dark-mode-in-use
	system/view/metrics/colors/window system/view/metrics/colors/text]
"""
cases = [
    ("Adwaita", "true false", False),
    ("Adwaita:dark", "true true", True),
    ("HighContrast", "false false", False),
    ("HighContrastInverse", "false false", True),
]
for theme, want, dark_colours in cases:
    r = run(PROBE, GTK_THEME=theme)
    g.check_equal(r.returncode, 0, "%s: status (%s)" % (theme, r.stderr.strip()))
    words = r.stdout.split()
    if len(words) != 4:
        g.check(False, "%s: output %r" % (theme, r.stdout))
        continue
    g.check_equal(" ".join(words[:2]), want, "%s: support-dark-mode? and dark mode in use" % theme)
    window, text = luminance(words[2]), luminance(words[3])
    g.check_equal(window < text, dark_colours, "%s: window colour %s against text %s" % (theme, words[2], words[3]))

# Without a display nothing can be made: make-view says so instead of answering a window that
# never appears.
r = run("""e: try [system/view/platform/make-view make face! [type: 'window] system/view/platform/make-null-handle]
print [system/view/platform/version e/type e/id]
""", DISPLAY=None)
g.check_equal(r.stdout.split(), ["none", "access", "no-create"], "make-view without a display (%s)" % r.stderr.strip())

# The fatal-error box in unattended runs: the text on stderr, the status kept.
BOX = 'test-fatal-box "Zem Error" "*** Script Error: boom" 3\nprint "not reached"\n'
for what, env in (("ZEM_NO_MSGBOX=1", {}), ("no display", {"DISPLAY": None, "ZEM_NO_MSGBOX": None})):
    r = run(BOX, **env)
    g.check_equal(r.returncode, 3, "%s: status" % what)
    g.check_equal(r.stdout, "", "%s: nothing after the box" % what)
    g.check("Zem Error" in r.stderr and "*** Script Error: boom" in r.stderr, "%s: stderr %r" % (what, r.stderr))

# On a display without the switch: a dialog that ends the process with the status once it is
# answered.
path = g.tmp_path("box.zem")
with open(path, "w") as f:
    f.write("Zem []\n" + BOX)
env = dict(os.environ)
env.pop("ZEM_NO_MSGBOX", None)
proc = subprocess.Popen([g.zem_gui_run(), path], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
ids = g.search("Zem Error")
g.check_equal(len(ids), 1, "one dialog titled with the caption")
if ids:
    g.focus(ids[0])
    g.key(ids[0], "Return")
try:
    out, err = proc.communicate(timeout=120)
except subprocess.TimeoutExpired:
    proc.kill()
    out, err = proc.communicate()
g.check_equal(proc.returncode, 3, "status after the dialog")
g.check("boom" not in err, "the text not on stderr when the dialog showed: %r" % err)
g.done()
