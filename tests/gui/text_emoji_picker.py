"""Ctrl+period in a field, an area or a drop-down's entry opens no emoji picker: GTK's picker lays
out every emoji it knows (some 30 MB per text widget, kept while the widget lives), and it takes
the keys away from the face. The next key goes into the face's text."""
import guitest as g

s = g.Script("""Zem []
w: layout [f: field 120 "x" ar: area 100x40 "y" dd: drop-down data ["p" "q"]]
w/text: "picker" view/no-wait w
print "ready"
""" + g.EVAL_LOOP)
s.expect("ready")
xid = g.search("^picker$")[0]
g.client_geometry(xid)


def value(code):
    return s.eval("test-settle w/state/1 " + code).splitlines()[-1]


for name, text in (("f", '"x"'), ("ar", '"y"'), ("dd", '""')):
    s.eval("set-focus %s  %s/text: copy %s" % (name, name, text))
    g.key(xid, "ctrl+period")
    g.key(xid, "z")
    got = g.wait_for(lambda: value("find %s/text {z}" % name) != "none", timeout=30)
    g.check(got, "%s: the key after ctrl+period reaches the face (text %s)" % (name, value(name + "/text")))

s.finish()
g.done()
