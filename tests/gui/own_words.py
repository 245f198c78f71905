"""A GUI script that names its variables after common words (a game's `head` and `tail`) before
`layout` and `view` still gets its window: laid out, shown, driven by real clicks and keys, its
faces changed and shown again, closed. The script's own code calls none of the words it set."""
import guitest as g

SCRIPT = """Zem []
pick: 5 find: 5 head: 5 tail: 5 last: 5 select: 5 skip: 5 insert: 5 length?: 5 index?: 5
clicks: 0
w: layout [
	title "own words"
	b: button "Press" [clicks: clicks + 1  f/text: "pressed"  show f]
	f: field 120 ""
	return
	d: drop-list 120 data ["x" "y" "z"] select 2
	t: text-list 120x60 data ["a" "b" "c"]
]
view/no-wait w
test-drawn w/state/1
test-settle w/state/1
print ["ready" test-xid w/state/1 to pair! b/offset + (b/size / 2) to pair! f/offset + (f/size / 2)]
while [line: test-wait-line 600000][
	if w/state [test-settle w/state/1]
	set/any 'r try [do line]
	if w/state [test-settle w/state/1]
	print ["=>" mold/flat :r]
	print "end"
]
"""

s = g.Script(SCRIPT)
xid, button, field = s.expect("ready").split()
xid = int(xid)


def at(pair):
    x, y = pair.split("x")
    return int(x), int(y)


def value(expr):
    s.send(expr)
    lines = s.lines_until("end")
    return next((line[3:] for line in lines if line.startswith("=> ")), None)


g.check_equal(value("reduce [d/selected t/data/3 f/text]"), '[2 "c" ""]', "the layout made its faces")
g.click(xid, *at(button))
g.check(g.wait_for(lambda: value("clicks") == "1"), "a click runs the button's actor")
g.check_equal(value("f/text"), '"pressed"', "the actor changed the field and showed it")
g.click(xid, *at(field))
g.key(xid, "ctrl+a")
g.type_text(xid, "typed")
g.check(g.wait_for(lambda: value("f/text") == '"typed"'), "keys typed into the field reach its text")
g.check_equal(value("t/selected: 2 show t t/selected"), "2", "a change shown")
g.check_equal(value("unview w  empty? system/view/screens/1/pane"), "true", "the window closes")
out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "the script ends well")
g.check("Error" not in err, "no error on stderr: " + err[-300:])
g.done()
