"""zem-run takes a script from its header on: an executable file whose first line is
"#!/usr/bin/env zem-run" runs through that line (PATH naming the build's zem-run), with its
arguments; text before the header is skipped; a syntax error names the line of the file."""
import os
import stat
import tempfile

from support.driver import BUILD, environment, expect_run, finish, write_script, zem

SHEBANG = "#!/usr/bin/env zem-run\n"

# (name, text before the header, body, stdout, status, stderr)
CASES = [
    ("#! line", SHEBANG, 'print "hi" print mold system/options/args', 'hi\n["one" "two words"]\n', 0, ""),
    ("#! line and a preamble", SHEBANG + "a preamble: Zem is\nnot [code\n", "print 1 + 1", "2\n", 0, ""),
    ("a syntax error names the file's line", SHEBANG + "\n", 'print 1\nprint "open', "", 254, "(line 5)"),
]

with tempfile.TemporaryDirectory() as tmp:
    env = environment(PATH=BUILD + os.pathsep + os.environ.get("PATH", ""))
    for i, (name, before, body, stdout, status, stderr) in enumerate(CASES):
        path = write_script(tmp, f"script{i}", before + 'Zem \t[title: "t"]\n' + body, header=False)
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        r = zem(["one", "two words"], program=path, cwd=tmp, env=env, text=True)
        expect_run(name, r, stdout, status, stderr)

finish()
