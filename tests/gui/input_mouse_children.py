"""A plain window (no `all-over`) and its children under real pointer moves (XTEST): from the
window's own area into each kind of child and back, the child hears one `over` and one `away`,
the window its own `over` on the way back and never an `away` while the pointer stays inside it,
whether or not the child has a window of its own."""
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
foreach f reduce [b1 bt tx fd pr im p1 sl tl][print ["at" f/extra f/offset/x + 5 f/offset/y + 5]]
print ["pb" p1/offset/x + pb/offset/x + 5 p1/offset/y + pb/offset/y + 5]
print ["ready" w/size/x - 4 4]
""" + g.EVAL_LOOP)
at = {}
while True:
    line = s.read_line().split()
    if line[0] == "ready":
        home = (round(float(line[1])), round(float(line[2])))
        break
    if line[0] == "pb":
        at["pb"] = (round(float(line[1])), round(float(line[2])))
    else:
        at[line[1]] = (round(float(line[2])), round(float(line[3])))
xid = g.search("^children$")[0]
g.client_geometry(xid)


def moves(*points):
    """The over events, as [face away?], of moves to each point in turn, one round trip each."""
    seen = []
    for p in points:
        g.move(xid, *p)
        seen += s.eval("test-settle w/state/1 also copy log clear log").splitlines()[-1:]
    return " ".join(l[1:-1] for l in seen if l != "[]")


home2 = (home[0] - 2, home[1] + 2)
moves(home)
for child in ["b1", "bt", "tx", "fd", "pr", "im", "p1", "sl", "tl"]:
    g.check_equal(moves(at[child], home, home2), "[%s false] [%s true] [w false]" % (child, child),
                  "into %s and back to the window's area" % child)
# Into a face inside a panel and back out: the panel's and its face's over, then both leave
g.check_equal(moves(at["pb"], home, home2), "[p1 false] [pb false] [pb true] [p1 true] [w false]",
              "into a panel's face and back to the window's area")

s.finish()
g.done()
