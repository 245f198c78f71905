"""The fixture of the native-control tests: a window of named control faces shown by the engine,
an awake that logs the events the controls make, and a line protocol to evaluate expressions in
the script between real input from xdotool.

    c = Controls([("b", "type: 'button text: \\"Press\\"", (10, 10), (80, 23)), ...])
    events, result = c.ask("b/text: {New}")    # events made meanwhile, the molded result
    c.click("b")                                # a real click at the face's centre
    events = c.events()                         # what the last input made

An event is logged as the molded block [type name] (with the key for `key` events and what is
picked for `down` events, which a test logs with `append logged 'down`), the name being
the face's `extra` facet; the window has no window manager, so its client area starts at 0x0.
"""
import guitest as g

SCRIPT = """Zem []
log: copy []
logged: [click change select focus unfocus key enter]
system/view/awake: func [event /local f][
	f: event/face
	if all [object? f  word? f/extra  find logged event/type][
		append/only log case [
			event/type = 'key [reduce [event/type f/extra event/key]]
			event/type = 'down [reduce [event/type f/extra event/picked]]
			true [reduce [event/type f/extra]]
		]
	]
	none
]
w: make face! [type: 'window text: "controls" size: %s offset: 0x0 pane: reduce [
%s
]]
view/no-wait w
test-drawn w/state/1
test-settle w/state/1
print ["ready" test-xid w/state/1]
; before the line, what the test's input made; after it, what the line made
while [line: test-wait-line 600000][
	test-settle w/state/1
	set/any 'r try [do line]
	test-settle w/state/1
	foreach e log [print ["EV" mold e]]
	clear log
	print ["=>" either unset? :r ["unset"][mold :r]]
	print "end"
]
"""


class Controls:
    def __init__(self, faces, size=(420, 420), setup=""):
        self.rects = {}
        self.pointer = None
        lines = []
        for name, spec, (x, y), (w, h) in faces:
            self.rects[name] = (x, y, w, h)
            lines.append("\t%s: make face! [%s offset: %dx%d size: %dx%d extra: '%s]" % (name, spec, x, y, w, h, name))
        text = SCRIPT % ("%dx%d" % size, "\n".join(lines))
        if setup:
            text = text.replace("w: make face!", setup + "\nw: make face!")
        self.script = g.Script(text)
        self.xid = int(self.script.expect("ready"))

    def ask(self, expr):
        """Evaluates one line in the script: (events made meanwhile, the molded result)."""
        self.script.send(expr)
        events, result = [], None
        for line in self.script.lines_until("end"):
            if line.startswith("EV "):
                events.append(line[3:])
            elif line.startswith("=> "):
                result = line[3:]
        return events, result

    def value(self, expr):
        return self.ask(expr)[1]

    def events(self):
        return self.ask("none")[0]

    def centre(self, name, dx=None, dy=None):
        x, y, w, h = self.rects[name]
        return x + (w // 2 if dx is None else dx), y + (h // 2 if dy is None else dy)

    def click(self, name, dx=None, dy=None, button=1):
        self.move(name, dx, dy)
        g.xdotool("click", button)

    def move(self, name, dx=None, dy=None):
        x, y = self.centre(name, dx, dy)
        # `--sync` waits for the pointer to move: a second move to the same point would wait
        # for its time-out.
        if (x, y) == self.pointer:
            x += 1
        self.pointer = (x, y)
        g.xdotool("mousemove", "--sync", "--window", self.xid, x, y)

    def keys(self, *keys):
        g.key(self.xid, *keys)

    def type(self, text):
        g.type_text(self.xid, text)

    def picture(self, name):
        path = g.tmp_path(name + ".png")
        self.ask("test-dump-png w/state/1 %%%s" % path)
        return path

    def finish(self):
        out, err = self.script.finish()
        g.check_equal(self.script.proc.returncode, 0, "script status (%s)" % err.strip()[-400:])
        return err
