"""What the tests that drive zem-run as a process share: the program and its build folder, the data
folders, running a script (given as text, through stdin or as a file) or the program with other
arguments, failures gathered by check and expect, and the exit status that reports them.

A driver runs as `python3 tests/zem/NAME.py build/zem-run` (CTest passes the program) and starts with
`from support.driver import ...`."""
import difflib
import os
import subprocess
import sys

if len(sys.argv) < 2:
    sys.exit(f"usage: {os.path.basename(sys.argv[0])} ZEM_RUN")
ZEM_RUN = os.path.abspath(sys.argv[1])
BUILD = os.path.dirname(ZEM_RUN)
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
DATA = os.path.join(SOURCE, "tests", "data")  # fixtures kept in the tree
GENERATED = os.path.join(BUILD, "tests", "data")  # tables the build writes with tests/data's generators
HEADER = "Zem []\n"
TIMEOUT = 600  # a hung run still fails: CTest ends each test sooner
failures = []


def data_file(name):
    """A generated table of the build, else a fixture of tests/data/."""
    generated = os.path.join(GENERATED, name)
    return generated if os.path.exists(generated) else os.path.join(DATA, name)


def environment(**changes):
    """The process environment with changes; a change to None removes the variable."""
    env = dict(os.environ)
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def zem(args, input=None, program=None, **kw):
    """Runs zem-run (or another program of the build) with the arguments; stdin is empty unless
    input is given. Keywords go to subprocess.run (cwd, env, text, timeout)."""
    kw.setdefault("timeout", TIMEOUT)
    if input is None:
        kw.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.run([program or ZEM_RUN] + list(args), input=input, capture_output=True, **kw)


def script(body, args=(), header=True, **kw):
    """Runs the script text through stdin ("-"), the header put before it unless header=False.
    With text=True the streams are str, else bytes."""
    source = (HEADER if header else "") + body
    return zem(["-", *args], input=source if kw.get("text") else source.encode(), **kw)


def write_script(folder, name, body, header=True):
    """Writes the script (the header first unless header=False, a line end last) as folder/name;
    answers its path."""
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write((HEADER if header else "") + body + ("" if body.endswith("\n") else "\n"))
    return path


def script_file(folder, name, body, args=(), header=True, **kw):
    """Writes the script as folder/name (see write_script) and runs it there."""
    kw.setdefault("cwd", folder)
    return zem([write_script(folder, name, body, header), *args], **kw)


def output(body, **kw):
    """Runs the script text through stdin; its standard output as text. A run that fails or writes
    on stderr is a failure."""
    r = script(body, **kw)
    check("script", r.returncode == 0 and not r.stderr,
          f"status {r.returncode} for {body[:200]!r}: {r.stderr.decode(errors='replace')[:500]!r}")
    return r.stdout.decode("utf-8", errors="replace")


def run_zem(body, tmp):
    """Runs the script as a file in tmp; its standard output as text (a failed run is a failure)."""
    r = script_file(tmp, "t.zem", body)
    check("script", r.returncode == 0, r.stderr.decode(errors="replace"))
    return r.stdout.decode("utf-8")


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")
    return cond


def expect(name, got, want):
    """Records a failure unless got equals want; texts of several lines show as a diff."""
    if got == want:
        return True
    if isinstance(got, str) and isinstance(want, str) and "\n" in got + want:
        diff = difflib.unified_diff(want.splitlines(True), got.splitlines(True), "expected", "got")
        return check(name, False, "\n" + "".join(list(diff)[:40]))
    return check(name, False, f"got {got!r}, expected {want!r}")


def expect_run(name, r, stdout=None, status=0, stderr=""):
    """Checks a finished run: its status, its stdout when given, and its stderr: "" = empty, a text
    = holds that text, None = not checked. Texts are compared as the run's streams are (str or bytes)."""
    problems = []
    if r.returncode != status:
        problems.append(f"status {r.returncode}, expected {status}")
    if stdout is not None and r.stdout != stdout:
        problems.append(f"stdout {r.stdout!r}, expected {stdout!r}")
    if stderr is not None and (stderr not in r.stderr if stderr else r.stderr):
        problems.append(f"stderr {r.stderr!r}" + (f", expected it to hold {stderr!r}" if stderr else ""))
    return check(name, not problems, "; ".join(problems))


def finish():
    for f in failures:
        print("FAIL", f)
    sys.exit(1 if failures else 0)
