"""zem-run exit statuses: 0 at the end of a script, the status of quit/return, 254 with the
message on stderr after an uncaught error, the out-of-memory report when start-up cannot reserve
its memory."""
import os
import resource
import tempfile

from support.driver import check, finish, script_file, zem

CASES = [
    ("1 + 2", 0, ""),
    ("quit", 0, ""),
    ("quit/return 3", 3, ""),
    ("quit/return 256", 255, ""),
    ("quit-return 7", 7, ""),
    ("1 / 0", 254, "*** Math Error: attempt to divide by zero\n*** Where: /"),
    # a redefined system changes neither quit nor the messages
    ("system: none quit/return 3", 3, ""),
    ("system: make object! [a: 1] quit/return 4", 4, ""),
    ("system: make object! [console: none] 1 / 0", 254, "*** Math Error: attempt to divide by zero"),
    # the messages come from the catalogue in system
    ("system/catalog/errors/math/zero-divide: \"no halves\" 1 / 0", 254, "*** Math Error: no halves"),
    ("f: func [] [quit/return 5] f print 1", 5, ""),
    # halt ends the script quietly with status 0
    ("halt 1 / 0", 0, ""),
    ("quit-return 0 1 / 0", 0, ""),
    # an action refusing its first argument names that argument, also when called as an op
    ("append 1 2", 254, "*** Script Error: append does not allow integer! for its series argument"),
    ("true + 1", 254, "*** Script Error: + does not allow logic! for its value1 argument"),
]


with tempfile.TemporaryDirectory() as tmp:
    for code, status, stderr_start in CASES:
        r = script_file(tmp, "case.zem", code, text=True)
        check(repr(code), r.returncode == status and r.stderr.startswith(stderr_start),
              f"status {r.returncode} (want {status}), stderr {r.stderr!r}")
    # An address-space limit below the node table's reservation: start-up fails cleanly.
    if "ASAN_OPTIONS" not in os.environ:  # the sanitizer's shadow memory needs far more
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (800 << 20, 800 << 20))
        r = zem([os.path.join(tmp, "case.zem")], text=True, preexec_fn=limit)
        check("tight address space",
              r.returncode == 94 and r.stderr.startswith("*** Runtime Error 94: out of memory"),
              f"status {r.returncode}, stderr {r.stderr!r}")

finish()
