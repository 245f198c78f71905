"""The About window on the real program: 360x330 and titled "About"; a link is underlined while
the pointer is over it and not after it leaves, and a click opens its address with the desktop's
opener (a stand-in xdg-open on PATH records what it was given); Close gives the keyboard back to
the console."""
import os
import stat
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App

HOME = os.environ["HOME"]
BIN = os.path.join(HOME, "bin")
BROWSED = os.path.join(HOME, "browsed.out")
os.makedirs(BIN)
opener = os.path.join(BIN, "xdg-open")
with open(opener, "w") as f:
    f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> %s\n' % BROWSED)
os.chmod(opener, stat.S_IRWXU)


def link_shot(xid, link, name):
    shot = g.screenshot(g.tmp_path(name + ".png"), xid)
    return g.crop(shot, link[3], link[4], link[5], link[6], g.tmp_path(name + "-link.png"))


app = App(env=dict(os.environ, PATH=BIN + os.pathsep + os.environ["PATH"]))
a, faces = app.dialog("About", "Right", "Right", "Down", "Down", "Return")  # Help > About
g.check_equal(g.client_geometry(a)[2:], (360, 330), "the About window's size")
link = [f for f in faces if f[1].startswith("https://")][0]

g.xdotool("mousemove", "--sync", "--window", a, 5, 5)
shots = [link_shot(a, link, "plain0")]


def settled():
    """The link's picture once two in a row agree: the window has drawn what it had to."""
    shots.append(link_shot(a, link, "plain%d" % len(shots)))
    return shots[-1] if g.compare_ae(shots[-2], shots[-1]) == 0 else None


plain = g.wait_for(settled) or shots[-1]
g.xdotool("mousemove", "--sync", "--window", a, link[3] + link[5] // 2, link[4] + link[6] // 2)
g.check(g.wait_for(lambda: g.compare_ae(plain, link_shot(a, link, "over")) > 0),
        "the link is underlined under the pointer")
g.xdotool("mousemove", "--sync", "--window", a, 5, 5)
g.check(g.wait_for(lambda: g.compare_ae(plain, link_shot(a, link, "left")) == 0),
        "and plain again once the pointer leaves")


def browsed():
    """The addresses the opener was given, once a whole line is written."""
    if not os.path.exists(BROWSED):
        return None
    with open(BROWSED) as f:
        text = f.read()
    return text if text.endswith("\n") else None


app.click_face(a, faces, "text", link[1])
g.check_equal(g.wait_for(browsed), link[1] + "\n", "a click opens the link's address")

app.press(a, faces, "Close", "About")
app.line("note {focus} same? gui-console-ctx/win/selected gui-console-ctx/console")
code, lines, notes = app.finish(0)
g.check_equal(notes.get("focus"), "true", "the console face has the keyboard again")
g.done()
