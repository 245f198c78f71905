"""zem-run as a process: exit statuses, streams, argument checking, and a script that starts with a
UTF-8 byte-order mark (skipped, as `do` skips it)."""
import os
import tempfile

from support.driver import check, finish, zem


def run(args, stdin=b""):
    return zem(args, input=stdin, timeout=60)


with tempfile.TemporaryDirectory() as tmp:
    script = os.path.join(tmp, "empty.zem")
    with open(script, "w") as f:
        f.write("Zem []\n")
    BOM_SCRIPT = b"\xef\xbb\xbfZem []\nprint \"ok\"\n"
    bom = os.path.join(tmp, "bom.zem")
    with open(bom, "wb") as f:
        f.write(BOM_SCRIPT)
    cases = [
        # (name, args, stdin, status, stderr fragment, stdout)
        ("script file", [script], b"", 0, b"", b""),
        ("standard input", ["-"], b"Zem []\n", 0, b"", b""),
        ("missing file", [os.path.join(tmp, "nope.zem")], b"", 254, b"*** ", b""),
        ("no argument", [], b"", 2, b"usage", b""),
        ("argument not UTF-8", [script, b"\xff\xfe".decode("utf-8", "surrogateescape")], b"", 1,
         b"not valid UTF-8", b""),
        ("byte-order mark, file", [bom], b"", 0, b"", b"ok\n"),
        ("byte-order mark, standard input", ["-"], BOM_SCRIPT, 0, b"", b"ok\n"),
    ]
    for name, args, stdin, status, err, out in cases:
        r = run(args, stdin)
        check(name, r.returncode == status, f"status {r.returncode}, stderr {r.stderr!r}")
        check(name, err in r.stderr, f"stderr {r.stderr!r}")
        check(name, r.stdout == out, f"stdout {r.stdout!r}")
        if status == 0:
            check(name, r.stderr == b"", f"stderr {r.stderr!r}")

finish()
