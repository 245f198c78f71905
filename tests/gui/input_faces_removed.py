"""Clicks and keys while faces are removed: each kind of face clicked open (a combo's list, a
calendar's) and taken away by a timer as the next keys and click come; then a short seeded run of
random input (XTEST) into a window whose faces a face timer takes away and puts back, and whose
second window it closes and opens again; and keys for a face not drawn that `selected` gave the
focus. The process survives, and GTK says nothing on stderr: input that reaches a face while it
goes away is dropped, not handed to a widget no longer drawn."""
import random

import guitest as g

rng = random.Random(115)
KINDS = ["button", "field", "area", "text-list", "drop-list", "drop-down", "check", "radio", "toggle",
         "slider", "progress", "base", "text", "calendar", "panel", "tab-panel", "rich-text"]
BODY = {"text-list": ' data ["a" "b"]', "drop-list": ' data ["a" "b"]', "drop-down": ' data ["a" "b"]',
        "panel": ' [button "in" field "in"]', "tab-panel": ' ["a" [button "p"] "b" [field "q"]]'}


def face(kind):
    return '%s "x" %dx%d%s' % (kind, rng.randint(20, 120), rng.randint(15, 80), BODY.get(kind, ""))


faces = " ".join(face(rng.choice(KINDS)) for _ in range(14))
spares = " ".join("[%s]" % face(kind) for kind in KINDS)
s = g.Script("""Zem []
random/seed 115
spares: [%s]
other: none
reopen: does [
    if other [unview/only other]
    other: view/no-wait/options compose [button "o" field "o" text-list data ["o"]] [offset: 600x50]
]
w: view/no-wait/options [size 500x400 t: base 1x1 rate 25 on-time [
    if 3 < length? w/pane [remove at w/pane 1 + random (length? w/pane) - 1]
    if 1 = random 2 [append w/pane first layout/only/tight pick spares random length? spares]
    if 1 = random 4 [foreach f w/pane [f/offset: random 420x340]]
    if 1 = random 8 [reopen]
] %s] [offset: 0x0]
reopen
test-drawn w/state/1
print ["ready" test-xid w/state/1]
%s""" % (spares, faces, g.EVAL_LOOP))
xid = int(s.expect("ready"))

# Each kind of face clicked, its list or menu opened, and taken away by a timer the click started
# while the keys and the next click come.
for kind in KINDS:
    out = s.eval("v: view/no-wait/options [size 200x100 d: %s 120x30%s on-down [u/rate: 5] on-focus [u/rate: 5] "
                 "u: base 1x1 on-time [u/rate: none remove find v/pane d]] [offset: 0x500] "
                 "test-drawn v/state/1 test-xid v/state/1" % (kind, BODY.get(kind, "")))
    vid = int(out.split()[-1])
    g.xdotool("mousemove", "--window", vid, 100, 15, "click", 1, "sleep", 0.3, "mousemove", "--window", vid,
              150, 60, "click", 1, "key", "a", "Tab", "Down", "Escape", check=False)
    g.check_equal(s.eval("test-settle v/state/1 unview/only v none? find system/view/screens/1/pane v"), "true",
                  kind + ": taken away while open")

# A face not drawn (hidden from the start, or inside a panel hidden since) given the focus by
# `selected`: the keys that come go to the window, the focus leaves that face, and Tab takes it to
# a face that is drawn. The timer rests meanwhile: a window it opens would take the keys.
s.eval("t/rate: none")
for spec, hide in (("b: base 40x40 hidden", ""),
                   ('p: panel 60x40 [b: button "in"]', "p/visible?: false")):
    out = s.eval('v: view/no-wait/options [size 200x100 f: field "x" %s] [offset: 0x500] '
                 "test-drawn v/state/1 %s v/selected: b test-xid v/state/1" % (spec, hide))
    vid = int(out.split()[-1])
    g.key(vid, "a")
    g.check_equal(s.eval("test-settle v/state/1 none? v/selected"), "true",
                  spec + ": a key leaves the face not drawn")
    g.key(vid, "Tab")
    g.check_equal(s.eval("test-settle v/state/1 also reduce [v/selected = f] unview/only v"), "[true]",
                  spec + ": Tab goes to the face drawn")
s.eval("t/rate: 25")

KEYS = ["a", "b", "Tab", "shift+Tab", "Return", "space", "Escape", "BackSpace", "Up", "Down", "Left",
        "Right", "ctrl+a", "Home", "End", "Delete"]
for batch in range(6):
    steps = []
    for _ in range(25):
        if rng.random() < 0.6:
            steps += ["mousemove", rng.randint(0, 900), rng.randint(0, 450), "click", rng.choice([1, 1, 1, 3])]
        else:
            steps += ["key", "--delay", 2, rng.choice(KEYS)]
    g.xdotool(*steps, check=False)
    # One round trip through the script between batches: the timer runs meanwhile.
    g.check_equal(s.eval("test-settle w/state/1 (length? w/pane) > 0"), "true", "batch %d: the window lives" % batch)

s.send("unview/all")
out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status")
complaints = [l for l in err.splitlines() if "Gtk-" in l or "Gdk-" in l or "GLib-" in l or "CRITICAL" in l
              or "WARNING" in l]
g.check_equal(complaints[:5], [], "GTK's complaints")
g.done()
