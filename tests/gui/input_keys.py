"""Real key strokes (XTEST) into a window that make-view made: each stroke's key-down, key and key-up
events as awake sees them, with the codes the engine and console expect."""
import guitest as g

SOURCE = g.logging_window(("[key key-down key-up]", "[event/type event/key copy event/flags]"),
                          'text: "keys" size: 200x120 offset: 20x20')


def strokes(script, xid, keys=None, text=None):
    """The events of one stroke (or typed text), as molded lines."""
    if keys:
        g.key(xid, *keys)
    else:
        g.type_text(xid, text)
    script.send("go")
    return script.lines_until("end")


# xdotool key names -> the events of the stroke. Characters report the key's unshifted character on
# key-down and key-up and the typed character on `key`; other keys their key word, with an immediate
# `key` except Shift, Control and Alt; Alt combinations and F10 are system keys: key-down only.
TABLE = [
    (["shift"], ['[key-down left-shift [shift]]', '[key-up left-shift []]']),
    (["F5"], ['[key-down F5 []]', '[key F5 []]', '[key-up F5 []]']),
    (["a"], ['[key-down #"A" []]', '[key #"a" []]', '[key-up #"A" []]']),
    (["ctrl+a"], ['[key-down left-control [control]]', '[key-down #"A" [control]]', '[key #"^A" [control]]',
                  '[key-up left-control []]', '[key-up #"A" []]']),
    (["ctrl+BackSpace"], ['[key-down left-control [control]]', '[key-down #"^H" [control]]',
                          '[key #"^~" [control]]', '[key-up left-control []]', '[key-up #"^H" []]']),
    (["Return"], ['[key-down #"^M" []]', '[key #"^M" []]', '[key-up #"^M" []]']),
    (["Escape"], ['[key-down #"^[" []]', '[key #"^[" []]', '[key-up #"^[" []]']),
    (["Tab"], ['[key-down #"^-" []]', '[key #"^-" []]', '[key-up #"^-" []]']),
    (["BackSpace"], ['[key-down #"^H" []]', '[key #"^H" []]', '[key-up #"^H" []]']),
    (["Delete"], ['[key-down delete []]', '[key delete []]', '[key-up delete []]']),
    (["alt+x"], ['[key-down left-alt [alt]]', '[key-down #"X" [alt]]', '[key-up left-alt []]',
                 '[key-up #"X" []]']),
    (["F10"], ['[key-down F10 []]', '[key-up F10 []]']),
]

script = g.Script(SOURCE)
xid = int(script.expect("ready"))
for keys, want in TABLE:
    g.check_equal(strokes(script, xid, keys), want, "+".join(keys))

# Typed text outside the keyboard's map: one `key` per code point, the astral one whole.
want = ['[key #"\u00e9" []]', '[key #"\u20ac" []]', '[key #"\U0001F600" []]']
typed = [l for l in strokes(script, xid, text="\u00e9\u20ac\U0001F600") if l.startswith("[key ")]
g.check_equal(typed, want, "typed text")
