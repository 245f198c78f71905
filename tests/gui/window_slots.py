"""Window slots and the face link under a real X server: binding, freeing and destroying faces
whose widgets are native X windows, counted in the server's own window tree."""
import guitest as g

script = g.Script("""Zem []
system/view/auto-sync?: off
f: make face! [type: 'window text: "slots top"]
c1: make face! [type: 'base]
c2: make face! [type: 'base]
f/pane: reduce [c1 c2]
base: test-pool-used
w: test-face-window f 200x150 "slots top"
h1: test-child-face w c1 10x10 50x50
h2: test-child-face w c2 70x10 50x50
test-pump 0
print ["used" test-pool-used - base]
print ["ready" test-xid w]
test-wait-line 600000

; a bound window keeps its face and takes no second slot
other: make face! [type: 'window]
test-bind w other
print ["twice" same? test-face-of w f test-pool-used - base]

; freeing a child twice, and a face that never had a window, change nothing more
test-free-face c1 false
test-free-face c1 false
test-free-face make face! [type: 'base] true
print ["child" test-pool-used - base none? c1/state none? test-face-of h1]

; the window face: its pane tree is freed, the window alone is closed
system/view/platform/destroy-view f false
test-pump 0
print ["closed" test-pool-used - base none? f/state none? c2/state none? test-face-of h2]
test-wait-line 600000

; a child that dies with its parent gives its slot back
f3: make face! [type: 'window]
c3: make face! [type: 'base]
w3: test-face-window f3 100x100 "slots second"
h3: test-child-face w3 c3 0x0 20x20
kept: c3/state/1
test-destroy w3
test-pump 0
print ["parent-gone" test-pool-used - base]

; the handle of a destroyed widget finds nothing, also once its table slot is reused
f4: make face! [type: 'window]
w4: test-face-window f4 100x100 "slots third"
print ["stale" none? test-face-of kept same? test-face-of w4 f4 kept = w4]
""")
g.check_equal(script.expect("used"), "3", "pool slots of a window and two children")
xid = int(script.expect("ready"))
tree = len(g.window_tree())
g.check_equal(g.count_windows("slots top"), 1, "the window is on the server")
script.send("go")
g.check_equal(script.expect("twice"), "true 3", "binding a bound window again")
g.check_equal(script.expect("child"), "2 true true", "a freed child face")
g.check_equal(script.expect("closed"), "0 true true true", "the freed window face and its pane")
g.check_equal(g.count_windows("slots top"), 0, "the window left the server")
# The top-level, GTK's frame-less wrapper and the two native children are all gone.
g.check(len(g.window_tree()) <= tree - 3, "the children's X windows went with the window")
script.send("go")
g.check_equal(script.expect("parent-gone"), "0", "slots of children destroyed with their parent")
g.check_equal(script.expect("stale"), "true true false", "a stale handle after re-creation")
out, err = script.finish()
g.check_equal(script.proc.returncode, 0, "status (%s)" % err.strip())
g.done()
