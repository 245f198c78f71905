"""Typing into an area and a field that hold a long text, as a user does (XTEST keys at the start of
a 20,000-character paragraph): every key lands, in order; each `change` brings the face's text in
step with the widget, so that the change actor reading face/text sees every key typed so far and
nothing else; the face ends with the widget's text, and the field's data follows its text."""
import guitest as g

LENGTH = 20000
TYPED = "ab cd\u00e9 fgh ijk " * 4

s = g.Script("""Zem []
typed: %s
paragraph: head clear skip append/dup copy "" "abcdefghi " %d %d
; one record per change: the keys seen so far, and whether face/text held them before the
; untouched rest, and equalled the widget's text
seen: func [face base /local k][
	k: (length? select log face/extra) / 3 + 1
	append select log face/extra reduce [
		k
		strict-equal? face/text append copy/part typed k base
		strict-equal? face/text test-native-text face
	]
]
w: layout [
	ar: area 400x200 on-change [seen face ar-base]
	fd: field 400 on-change [seen face paragraph]
]
ar-base: append copy paragraph "^/end"
ar/text: copy ar-base
fd/text: copy paragraph
ar/extra: 'ar fd/extra: 'fd
log: reduce ['ar copy [] 'fd copy []]
w/text: "long text"
view/no-wait w
print "ready"
""" % ('"%s"' % TYPED, LENGTH // 10 + 1, LENGTH) + g.EVAL_LOOP)
s.expect("ready")
xid = g.search("^long text$")[0]
g.client_geometry(xid)
g.check_equal(s.eval("length? ar/text"), str(LENGTH + 4), "the area's text")


def value(code):
    return s.eval(code).splitlines()[-1]


for name, home, base in (("ar", "ctrl+Home", "ar-base"), ("fd", "Home", "paragraph")):
    s.eval("set-focus " + name)
    g.key(xid, home)
    g.type_text(xid, TYPED)
    # the keys are all in once a change has seen the last of them (one more would show below)
    changes = "test-settle w/state/1 (length? log/%s) / 3" % name
    g.wait_for(lambda: value(changes) == str(len(TYPED)), timeout=300)
    g.check_equal(value(changes), str(len(TYPED)), "%s: one change a key" % name)
    records = value("log/%s" % name)
    want = "[" + " ".join("%d true true" % k for k in range(1, len(TYPED) + 1)) + "]"
    if records != want:
        first = value("collect [foreach [k typed? native?] log/%s [if not all [typed? native?] [keep k keep typed? keep native? break]]]" % name)
        g.check_equal(first, "[]", "%s: the first change whose face/text was not the widget's, or not the keys so far (key, keys?, widget?)" % name)
    g.check_equal(value("strict-equal? %s/text append copy typed %s" % (name, base)), "true",
                  "%s: the face's text at the end" % name)
    g.check_equal(value("strict-equal? %s/text test-native-text %s" % (name, name)), "true",
                  "%s: the face's text is the widget's at the end" % name)

g.check_equal(value("strict-equal? fd/data load fd/text"), "true", "the field's data is its text loaded")
g.check_equal(value("length? fd/data"), str(LENGTH // 10 + len(TYPED.split())), "the field's data")
out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "status (%s)" % err.strip())
g.done()
