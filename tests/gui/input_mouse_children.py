"""A plain window (no `all-over`) and its children under real pointer moves (XTEST), each move's
events on their own: from the window's own area into each kind of child and back, the child hears
one `over` and one `away`, the window its own `over` on the move back and never an `away` while the
pointer stays inside it, whether or not the child has a window of its own; the same when the
pointer comes into the child straight from outside the window and leaves it on any side."""
import guitest as g

s = g.Script("""Zem []
log: copy []
insert-event-func 'log [if event/type = 'over [append/only log reduce [face/extra event/away?]] none]
w: layout [
	b1: base 60x40 bt: button "bt" tx: text "tx" return
	fd: field 60 pr: progress 60 50% im: image 30x30 return
	p1: panel 80x50 [pb: base 30x20] sl: slider 60 tl: text-list 60x40 data ["a" "b"]
]
foreach [f n] reduce [b1 'b1 bt 'bt tx 'tx fd 'fd pr 'pr im 'im p1 'p1 pb 'pb sl 'sl tl 'tl w 'w][f/extra: n]
w/text: "children" view/no-wait w
foreach f reduce [b1 bt tx fd pr im p1 sl tl][print ["at" f/extra f/offset/x + 5 f/offset/y + 5 f/size/x f/size/y]]
print ["pb" p1/offset/x + pb/offset/x + 5 p1/offset/y + pb/offset/y + 5]
print ["ready" w/size/x - 4 4]
""" + g.EVAL_LOOP)
at, size = {}, {}
while True:
    line = s.read_line().split()
    if line[0] == "ready":
        home = (round(float(line[1])), round(float(line[2])))
        break
    if line[0] == "pb":
        at["pb"] = (round(float(line[1])), round(float(line[2])))
    else:
        at[line[1]] = (round(float(line[2])), round(float(line[3])))
        size[line[1]] = (round(float(line[4])), round(float(line[5])))
xid = g.search("^children$")[0]
g.client_geometry(xid)


def moves(*points):
    """The over events of moves to each point in turn ("outside": out of the window), one round
    trip each: per move, the events as [face away?] joined by spaces."""
    seen = []
    for p in points:
        # One move each, straight to the point (consecutive points differ: --sync waits for a motion)
        if p == "outside":
            g.xdotool("mousemove", "--sync", 2, 2)
        else:
            g.xdotool("mousemove", "--sync", "--window", xid, *p)
        logged = s.eval("test-settle w/state/1 also copy log clear log").splitlines()[-1]
        seen.append(logged[1:-1])
    return seen


home2 = (home[0] - 2, home[1] + 2)
moves(home)
for child in ["b1", "bt", "tx", "fd", "pr", "im", "p1", "sl", "tl"]:
    g.check_equal(moves(at[child], home, home2), ["[%s false]" % child, "[%s true] [w false]" % child, ""],
                  "into %s and back to the window's area" % child)
# Into a face inside a panel and back out: the panel's and its face's over, then both leave
g.check_equal(moves(at["pb"], home, home2), ["[p1 false] [pb false]", "[pb true] [p1 true] [w false]", ""],
              "into a panel's face and back to the window's area")
# Straight from outside the window into a child, then out of it to its right or below it
for child in ["b1", "bt", "tx", "fd", "p1", "sl"]:
    x, y = at[child]
    for side, out in (("right", (x + size[child][0] - 2, y)), ("down", (x, y + size[child][1] - 2))):
        g.check_equal(moves("outside", at[child], out)[1:],
                      ["[w false] [%s false]" % child, "[%s true] [w false]" % child],
                      "from outside the window into %s, then out %s" % (child, side))

s.finish()
g.done()
