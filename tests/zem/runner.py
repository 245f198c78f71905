"""zem-run as a process: exit statuses, streams and argument checking."""
import os
import tempfile

from support.driver import check, finish, zem


def run(args, stdin=b""):
    return zem(args, input=stdin, timeout=60)


with tempfile.TemporaryDirectory() as tmp:
    script = os.path.join(tmp, "empty.zem")
    with open(script, "w") as f:
        f.write("Zem []\n")
    cases = [
        # (name, args, stdin, status, stderr fragment)
        ("script file", [script], b"", 0, b""),
        ("standard input", ["-"], b"Zem []\n", 0, b""),
        ("missing file", [os.path.join(tmp, "nope.zem")], b"", 254, b"*** "),
        ("no argument", [], b"", 2, b"usage"),
        ("argument not UTF-8", [script, b"\xff\xfe".decode("utf-8", "surrogateescape")], b"", 1,
         b"not valid UTF-8"),
    ]
    for name, args, stdin, status, err in cases:
        r = run(args, stdin)
        check(name, r.returncode == status, f"status {r.returncode}, stderr {r.stderr!r}")
        check(name, err in r.stderr, f"stderr {r.stderr!r}")
        if status == 0:
            check(name, r.stderr == b"", f"stderr {r.stderr!r}")

finish()
