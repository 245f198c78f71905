"""A composition through GTK's own input method (the simple context's Ctrl+Shift+U hex entry) into a
rich-text face that make-view made: the keys the input method consumes give no events, and what it
commits arrives as `key` events, a character past the basic plane whole."""
import guitest as g

SOURCE = g.logging_window(("[key key-down key-up]", "[event/type event/face/type event/key]"),
                          'text: "compose" size: 200x120 offset: 0x0',
                          [("r", "type: 'rich-text text: \"\" size: 150x80 offset: 10x10")])

script = g.Script(SOURCE)
xid = int(script.expect("ready"))


def strokes(*keys):
    g.key(xid, *keys)
    script.send("go")
    return script.lines_until("end")


g.click(xid, 50, 50)  # the rich-text face takes the focus
# Plain keys pass the input method untouched.
g.check_equal(strokes("a"), ['[key-down rich-text #"A"]', '[key rich-text #"a"]', '[key-up rich-text #"A"]'],
              "a plain key")
# Hex entry: the digits are the input method's; the commit is one key event.
for hexdigits, char in (("20ac", "\u20ac"), ("1f600", "\U0001F600")):
    seen = strokes("ctrl+shift+u", *hexdigits, "space")
    g.check_equal([l for l in seen if l.startswith("[key ")], ['[key rich-text #"%s"]' % char],
                  "committed %s: %s" % (hexdigits, seen))
    g.check(not any(l.startswith("[key-down rich-text #") for l in seen),
            "no key-down of a consumed key: %s" % seen)
script.finish()
g.done()
