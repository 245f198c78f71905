"""Real key strokes (XTEST, named by the X server's own keysyms) into a window bound to a face: the
events that reach system/view/awake carry the codes the engine and console expect."""
import guitest as g

SOURCE = """Zem []
log: copy []
; the flags block is shared by every read: the log keeps copies
system/view/awake: func [event] [
	if find [key key-down] event/type [append/only log reduce [event/type event/key copy event/flags]]
	none
]
f: make face! [type: 'window]
w: test-face-window f 240x120 "typed keys"
test-drawn w
print ["ready" test-xid w]
test-wait-line 600000
test-settle w
foreach e log [print mold e]
print "end"
"""


def run_once():
    script = g.Script(SOURCE)
    xid = int(script.expect("ready"))
    for keys in (["ctrl+a"], ["ctrl+BackSpace"], ["Return"], ["Delete"]):
        g.key(xid, *keys)
    g.type_text(xid, "\U0001F600")
    script.send("go")
    seen = []
    while True:
        line = script.read_line()
        if line == "end":
            break
        seen.append(line)
    out, err = script.finish()
    g.check_equal(script.proc.returncode, 0, "status (%s)" % err.strip())
    return seen


seen = run_once()

typed = [l for l in seen if l.startswith("[key ")]
g.check_equal(typed, [
    '[key #"^A" [control]]',     # Ctrl+a: the control code 1, never 0xA1
    '[key #"^~" [control]]',     # Ctrl+BackSpace: 127
    '[key #"^M" []]',            # Return: 13
    '[key delete []]',           # Delete: a key word, no character
    '[key #"\U0001F600" []]',    # one event for the astral character, its whole code point
], "key events")
downs = [l for l in seen if l.startswith("[key-down ")]
g.check('[key-down left-control []]' in downs or '[key-down left-control [control]]' in downs,
        "Control reports its side: %s" % downs)
g.check('[key-down #"A" [control]]' in downs, "a key-down reports its key's character: %s" % downs)
g.check('[key-down delete []]' in downs, "Delete's key-down: %s" % downs)
g.done()
