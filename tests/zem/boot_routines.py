"""Routines over the process run by zem-run in a temporary directory: the current directory, making
directories, existence, and standard output written around print."""
import os
import tempfile

from support.driver import check, expect_run, finish, script_file

SCRIPT = """Zem []
print get-current-dir
print form system/options/path
create-dir to file! "made"
print exists? to file! "made"
print exists? to file! "missing"
prin "a"
write-stdout "b^/c"
print "d"
write-stdout [1 "x"]
print ""
append system/options/path "made/"
print get-current-dir
system/options/path: to file! %..
print get-current-dir
"""

with tempfile.TemporaryDirectory() as tmp:
    tmp = os.path.realpath(tmp)
    r = script_file(tmp, "routines.zem", SCRIPT, header=False)
    want = (f"{tmp}/\n{tmp}/\ntrue\nfalse\nab\ncd\n[1 \"x\"]\n{tmp}/made/\n{tmp}/\n").encode()
    expect_run("routines", r, want, stderr=None)
    check("create-dir", os.path.isdir(os.path.join(tmp, "made")), "made nothing")

finish()
