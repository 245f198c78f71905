"""Tab panels as a user and a script switch them: labels from the strings of data, the selected tab
clamped, a switch by click and by `selected` both making `select` (the tab left) then `change`
(the tab shown) with the pages following (pixel probes), a refusal by `stop`, no event while the
panel is made, pages refitted to the display area after a resize (read at once), data changes
mapped to the right tab, and zero tabs selecting nothing. Tab panels narrower than their tabs,
made so or shrunk, keep their pages inside their frames, whose right edge shows (pixel probes)."""
import guitest as g

RED, BLUE = (255, 0, 0), (0, 0, 255)

SCRIPT = """Zem []
log: copy []
refuse?: false
p1: make face! [type: 'panel color: 255.0.0 size: 100x100]
p2: make face! [type: 'panel color: 0.0.255 size: 100x100]
tp: make face! [type: 'tab-panel offset: 10x10 size: 300x200 data: ["A" 1 "B"] pane: reduce [p1 p2] selected: 1
	actors: make object! [
		on-select: func [face event][append/only log reduce ['select event/picked] if refuse? ['stop]]
		on-change: func [face event][append/only log reduce ['change event/picked face/selected]]
	]]
w: make face! [type: 'window text: "tabs" size: 400x300 offset: 20x20 pane: reduce [tp]]
view/no-wait w
test-drawn w/state/1
print ["ready" test-xid w/state/1]
; the picture the test takes next shows what the clicks before the line and the line did
while [line: test-wait-line 600000][
	test-drawn w/state/1
	print mold/flat do line
	print mold/flat log
	clear log
	test-drawn w/state/1
	print "end"
]
"""

script = g.Script(SCRIPT)
xid = int(script.expect("ready"))


def ask(expr, *xdotool_steps):
    """Runs the xdotool steps, then the expression in the script: its value and the events."""
    for step in xdotool_steps:
        g.xdotool(*step)
    script.send(expr)
    value, events = script.lines_until("end")
    return value, events


shot = g.tmp_path("tabs.png")


def page_colour():
    """The colour in the middle of the tab panel's page area (window coordinates)."""
    g.screenshot(shot, xid)
    return g.pixel(shot, 160, 130)


# Made: two tabs from ["A" 1 "B"], the first shown, no event.
value, events = ask("reduce [first test-tabs tp second test-tabs tp tp/selected p1/visible? p2/visible?]")
g.check_equal(value, '[["A" "B"] 1 1 true false]', "two labels, the first tab current and its page shown")
g.check_equal(events, "[]", "no event while the panel is made")
g.check_equal(page_colour(), RED, "page 1 shows")

# The display area: every page's offset and size, in the tab panel's coordinates.
area, _ = ask("third test-tabs tp")
area = area.strip("[]").split()
value, _ = ask("reduce [p1/offset p1/size p2/offset p2/size]")
x, y, width, height = map(int, area)
g.check_equal(value, "[(%d, %d) %dx%d (%d, %d) %dx%d]" % (x, y, width, height, x, y, width, height),
              "pages fitted to the display area")
g.check(0 < y < 60 and width > 250 and height > 120, "a display area below the tabs: %s" % area)
g.screenshot(shot, xid)
g.check_equal(g.box_of(shot, RED), (10 + x, 10 + y, width, height), "page 1's window covers the display area")

# A click on tab B, then selected set back to 1: select (tab left) then change (tab shown).
value, _ = ask("last test-tabs tp")
bx, by = map(int, value.strip("[]").split()[1].split("x"))
_, events = ask("none", ["mousemove", "--sync", "--window", xid, 10 + bx, 10 + by], ["click", 1])
g.check_equal(events, "[[select 1] [change 2 2]]", "a click on tab B")
g.check_equal(page_colour(), BLUE, "page 2 shows after the click")
value, events = ask("tp/selected: 1 reduce [p1/visible? p2/visible? test-tabs tp]")
g.check_equal(events, "[[select 2] [change 1 1]]", "selected set to 1")
g.check(value.startswith("[true false [["), "page 1 visible again: %s" % value)
g.check_equal(page_colour(), RED, "page 1 shows after selected changed")

# A select actor answering stop keeps page 1, by click and by script.
ask("refuse?: true")
_, events = ask("none", ["click", 1])
g.check_equal(events, "[[select 1]]", "a refused click")
value, events = ask("tp/selected: 2 refuse?: false reduce [tp/selected p1/visible? p2/visible? second test-tabs tp]")
g.check_equal(events, "[[select 1]]", "a refused script change")
g.check_equal(value, "[1 true false 1]", "the refused change leaves tab and page 1")
g.check_equal(page_colour(), RED, "page 1 still shows")

# Selected out of range: clamped to the tabs.
for sel, want in (("5", "2"), ("0", "1")):
    value, _ = ask("tp/selected: %s reduce [tp/selected second test-tabs tp]" % sel)
    g.check_equal(value, "[%s %s]" % (want, want), "selected %s with two tabs" % sel)

# Resized: every page follows the new display area.
value, _ = ask("tp/size: 360x260 test-drawn w/state/1 reduce [third test-tabs tp p1/size p2/size]")
area2 = value[2:].split("]")[0].split()
g.check_equal(list(map(int, area2[2:])), [width + 60, height + 60], "the display area grew with the panel")
g.check(value.endswith("] %sx%s %sx%s]" % (area2[2], area2[3], area2[2], area2[3])), "both pages refitted: %s" % value)
g.screenshot(shot, xid)
g.check_equal(g.box_of(shot, RED), (10 + int(area2[0]), 10 + int(area2[1]), int(area2[2]), int(area2[3])),
              "page 1's window refitted")

# A change at data index 3 of ["A" 1 "B"] is tab B's; an insertion before it moves it.
value, _ = ask('poke tp/data 3 "Bee" first test-tabs tp')
g.check_equal(value, '["A" "Bee"]', "data index 3 is tab 2")
value, _ = ask('insert next tp/data "Z" first test-tabs tp')
g.check_equal(value, '["A" "Z" "Bee"]', "a string inserted at data index 2 is tab 2")
value, _ = ask('remove at tp/data 3 first test-tabs tp')
g.check_equal(value, '["A" "Z" "Bee"]', "removing a value that is no string removes no tab")

# Zero tabs: nothing selected, no page shown.
value, _ = ask("tp/data: copy [] reduce [test-tabs tp tp/selected p1/visible? p2/visible?]")
g.check(value.startswith("[[[] none") and value.endswith("none false false]"), "no tabs: %s" % value)

script.finish()

# Tab panels narrower than their tabs need, made so and shrunk at run time: each page lies inside
# its panel's frame (its size is the display area's), the panel's right edge shows, and nothing of
# a page shows past the panel. A page reads its panel's new size at once.
MAGENTA, WHITE = (255, 0, 255), (255, 255, 255)
script = g.Script("""Zem []
w: view/no-wait [size 420x260 backdrop 255.0.255
	at 10x10 n3: tab-panel 120x60 ["General" [] "Advanced" [] "Expert" []]
	at 200x10 n2: tab-panel 60x30 ["One" [] "Two" []]
	at 10x120 k: tab-panel 300x80 ["General" [] "Advanced" []]
]
test-settle w/state/1
""" + g.EVAL_LOOP)
zem = script.eval


def rect(face):
    """x, y, width and height of a face, device pixels."""
    return tuple(int(v) for v in zem("collect [foreach v reduce [%s/offset/x %s/offset/y %s/size/x %s/size/y] [keep to integer! v]]"
                                     .replace("%s", face)).strip("[]").split())


before = zem("k/pane/1/size")
now = zem("k/size: 360x130 show w reduce [k/pane/1/size k/pane/2/size]")
later = zem("test-settle w/state/1 reduce [k/pane/1/size k/pane/2/size]")
g.check(now == later and before not in now, "pages read their panel's new size at once: %s, then %s (%s before)"
        % (now, later, before))
zem("k/size: 60x30 test-settle w/state/1")
png = g.tmp_path("narrow.png")
zem("test-dump-png w/state/1 %%%s" % png)
width, _, pixels = g.raster(png)


def colour(x, y):
    o = (y * width + x) * 3
    return tuple(pixels[o:o + 3])


for name in ("n3", "n2", "k"):
    px, py, pw, ph = rect(name)
    for page in ("%s/pane/1" % name, "%s/pane/2" % name):
        x, y, w, h = rect(page)
        g.check(x >= 1 and y >= 1 and x + w <= pw - 1 and y + h <= ph - 1,
                "%s: inside its %dx%d panel's frame: %r" % (page, pw, ph, (x, y, w, h)))
    x, y, w, h = rect("%s/pane/1" % name)
    rows = range(py + y, py + y + max(h, 1))
    g.check(all(colour(px + pw, j) == MAGENTA for j in rows), "%s: nothing of its page past its right side" % name)
    edge = [colour(px + pw - 1, j) for j in rows]
    g.check(all(p not in (MAGENTA, WHITE) for p in edge), "%s: its right frame edge shows: %r" % (name, edge))

script.finish()
g.done()
