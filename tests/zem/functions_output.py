"""?? and probe through zem-run: what they print, and what they return."""
from support.driver import expect_run, finish, script

cases = [
    # (name, script body, stdout)
    ("?? of a word", "x: [1 \"a\"]\n?? x\n", b'x: [1 "a"]\n'),
    ("?? of a word without a value", "?? no-such-word-here\n", b"no-such-word-here: unset!\n"),
    ("?? of an unset word", "y: 1 unset 'y ?? y\n", b"y: unset!\n"),
    ("?? of a path is fetched", "o: context [a: 2.5] ?? o/a\n", b"o/a: 2.5\n"),
    ("?? of a function word molds the function", "f: func [a] [a] ?? f\n", b"f: func [a][a]\n"),
    ("probe prints the molded value and returns it", "print 1 + probe 2\n", b"2\n3\n"),
    ("probe of a string", 'probe "a^/b"\n', b'"a^/b"\n'),
]
for name, body, out in cases:
    expect_run(name, script(body), out, stderr=None)

finish()
