"""Standard input read by lines with `ask` outside the console, through a buffer: each line as
python3 splits it, the bytes after the last line taken still there for a later read of the whole
stream (a pipe through /dev/stdin, or a child process reading a file that is standard input), and a
big input read in chunks, not a system call per byte."""
import os
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from driver import ZEM_RUN, check, finish  # noqa: E402

# Every line back with a bar at each end, then what the rest of the run prints.
LINES = """Zem []
n: to integer! system/options/args/1
loop n [either line: ask "" [print rejoin ["|" line "|"]][print "none"]]
"""
REST_READ = LINES + 'prin rejoin ["rest:" read %/dev/stdin]\n'
REST_LINES = LINES + 'print mold read/lines %/dev/stdin\n'
REST_CHILD = LINES + 'out: copy "" call/wait/output "cat" out prin rejoin ["rest:" out]\n'

long_line = "x" * 70000 + "é"


def lines_of(data, n):
    """What n asks print: python's own split at LF, a CR before it dropped, none past the end."""
    parts = data.split("\n")
    if parts[-1] == "":
        parts.pop()
    out = [f"|{p[:-1] if p.endswith(chr(13)) else p}|" for p in parts[:n]]
    return out + ["none"] * (n - len(out))


def rest_of(data, n):
    return "\n".join(data.split("\n")[n:]) if n < data.count("\n") + 1 else ""


# name, script, input, asks, what follows the asks' lines in the output (None: nothing)
CASES = [
    ("plain lines", LINES, "one\ntwo\nthree\n", 3, None),
    ("CR LF, empty lines, no last LF", LINES, "a\r\n\r\n\nb\r\nlast", 5, None),
    ("past the end: none", LINES, "only\n", 3, None),
    ("no input at all", LINES, "", 2, None),
    ("UTF-8 and a line longer than a chunk", LINES, "日本語 ✓\n" + long_line + "\nafter\n", 3, None),
    ("a whole read of a pipe after asks", REST_READ, "one\ntwo\nthree\nfour\n", 2, "rest:three\nfour\n"),
    ("read/lines of a pipe after an ask", REST_LINES, "one\ntwo\nthree\n", 1, '["two" "three"]'),
    ("a whole read after the last line", REST_READ, "one\n", 1, "rest:"),
]

with tempfile.TemporaryDirectory() as tmp:
    def run(name, script, stdin, args, **kw):
        path = os.path.join(tmp, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(script)
        return subprocess.run([ZEM_RUN, path] + args, cwd=tmp, stdin=stdin, capture_output=True,
                              timeout=120, **kw)

    for name, script, data, n, rest in CASES:
        path = os.path.join(tmp, "case.zem")
        with open(path, "w", encoding="utf-8") as f:
            f.write(script)
        r = subprocess.run([ZEM_RUN, path, str(n)], cwd=tmp, input=data.encode(), capture_output=True,
                           timeout=120)
        want = "\n".join(lines_of(data, n)) + ("\n" if n else "") + (rest if rest is not None else "")
        got = r.stdout.decode("utf-8", errors="replace")
        check(name, r.returncode == 0 and got.rstrip("\n") == want.rstrip("\n"),
              f"status {r.returncode}, printed {got[:300]!r}, want {want[:300]!r} {r.stderr[:300]!r}")

    # A file as standard input: a child started after the asks reads on from the first byte no
    # line took.
    data = "".join(f"line {i}\n" for i in range(5000))
    source = os.path.join(tmp, "input.txt")
    with open(source, "w") as f:
        f.write(data)
    with open(source, "rb") as stdin:
        r = run("child.zem", REST_CHILD, stdin, ["3"])
    want = "\n".join(lines_of(data, 3)) + "\nrest:" + rest_of(data, 3)
    check("a child reads a file on from the asks", r.stdout.decode() == want,
          f"printed {r.stdout.decode()[:200]!r}... ({len(r.stdout)} bytes, want {len(want)})")

    # What `ask` prints and answers around the line: the prompt (a block reduced first), an error or
    # a throw in the prompt before any line is taken, a wrong argument, and its line in a trace.
    ASKS = [
        ("a text prompt", 'print mold ask "p> "', "p> \"one\""),
        ("a block prompt", 'print mold ask ["a" 1 + 1 #"c"]', "a 2 c\"one\""),
        ("an error in the prompt", 'e: try [ask [1 + "a"]] print [e/id mold ask ""]', "invalid-type \"one\""),
        ("a throw in the prompt", 'print [catch [ask [throw 7]] mold ask ""]', "7 \"one\""),
        ("a prompt of another type", 'e: try [ask 1] print [e/id e/arg2 e/arg3]', "expect-arg integer question"),
        ("past the end", 'ask "" ask "" print mold ask ""', "none"),
        ("an empty prompt ends no line", 'print "x" ask "" print last-lf?', "x\nfalse"),
        ("a prompt from its position", 'print mold ask next "é> "', '> "one"'),
        ("a prompt at its tail", 'print mold ask tail "abc"', '"one"'),
        ("traced", 'trace [a: ask "q" 1 + 2]', 'q  a: ask "q"                         => "one"\n'
         "  1 + 2                              => 3"),
    ]
    for name, code, want in ASKS:
        path = os.path.join(tmp, "ask.zem")
        with open(path, "w", encoding="utf-8") as f:
            f.write("Zem []\n" + code + "\n")
        r = subprocess.run([ZEM_RUN, path], cwd=tmp, input=b"one\ntwo\n", capture_output=True, timeout=120)
        got = r.stdout.decode("utf-8", errors="replace").rstrip("\n")
        check(f"ask: {name}", r.returncode == 0 and got == want,
              f"status {r.returncode}, printed {got!r}, want {want!r} {r.stderr[:300]!r}")

    # The line's bytes: ASCII and UTF-8 as they are, bytes that are no UTF-8 an error.
    BYTES = [
        ("ASCII with controls", b"x\ty\x01\n", '"x^-y^A"'),
        ("UTF-8", "日é\n".encode(), '"日é"'),
        ("ASCII then UTF-8", ("a" * 35 + "é\n").encode(), '"' + "a" * 35 + 'é"'),
        ("an empty line", b"\n", '""'),
        ("a CR alone", b"\r\n", '""'),
        ("a byte that is no UTF-8", b"a\xffb\n", "invalid-utf8"),
        ("a Latin-1 byte", b"caf\xe9\n", "invalid-utf8"),
        ("a sequence cut short at the end", b"ab\xc3", "invalid-utf8"),
    ]
    path = os.path.join(tmp, "bytes.zem")
    with open(path, "w", encoding="utf-8") as f:
        f.write('Zem []\nr: try [ask ""] print either error? r [r/id] [mold r]\n')
    for name, data, want in BYTES:
        r = subprocess.run([ZEM_RUN, path], cwd=tmp, input=data, capture_output=True, timeout=120)
        got = r.stdout.decode("utf-8", errors="replace").rstrip("\n")
        check(f"line bytes: {name}", r.returncode == 0 and got == want,
              f"status {r.returncode}, printed {got!r}, want {want!r} {r.stderr[:300]!r}")

    # 20,000 lines through a pipe: read in chunks, not a read per byte.
    if shutil.which("strace"):
        data = "".join(f"{i} {'y' * (i % 50)}\n" for i in range(20000))
        trace = os.path.join(tmp, "reads.txt")
        script = os.path.join(tmp, "count.zem")
        with open(script, "w") as f:
            f.write('Zem []\nn: 0 while [ask ""] [n: n + 1] print n\n')
        r = subprocess.run(["strace", "-f", "-e", "trace=read", "-o", trace, ZEM_RUN, script], cwd=tmp,
                           input=data.encode(), capture_output=True, timeout=300)
        with open(trace) as f:
            reads = sum(1 for line in f if "read(0," in line)
        check("all lines read", r.stdout.decode().strip() == "20000", repr(r.stdout[:100]))
        check("standard input read in chunks", reads < 1000, f"{reads} reads of standard input")

finish()
