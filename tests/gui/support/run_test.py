"""Runs one GUI test under an X server of its own (see guitest.py for how tests are written).

usage: run_test.py [--wm] [--timeout SECONDS] ZEM_GUI_RUN TEST.zem|TEST.py
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guitest  # noqa: E402

TEST_TIMEOUT = 55


def main(argv):
    wm = "--wm" in argv
    args = [a for a in argv if a != "--wm"]
    timeout = TEST_TIMEOUT
    if "--timeout" in args:
        at = args.index("--timeout")
        timeout = int(args[at + 1]) - 5  # ends before CTest's own limit, with the server stopped
        del args[at:at + 2]
    if len(args) != 2:
        sys.exit(__doc__.strip())
    tool, test = os.path.abspath(args[0]), os.path.abspath(args[1])
    home = tempfile.mkdtemp(prefix="zem-gui-")
    try:
        env = guitest.fixed_env(home)
        env["ZEM_GUI_RUN"] = tool
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [os.path.dirname(guitest.__file__),
                                                          env.get("PYTHONPATH")]))
        os.makedirs(env["XDG_CACHE_HOME"], exist_ok=True)
        server = guitest.XServer(env, wm=wm).start()
        try:
            if test.endswith(".zem"):
                cmd = [tool, "--check", test]
            else:
                cmd = [sys.executable, test]
            try:
                status = subprocess.run(cmd, env=env, cwd=home, timeout=timeout).returncode
            except subprocess.TimeoutExpired:
                print("the test did not end within %ds" % timeout)
                status = 1
        finally:
            server.stop()
        return status
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
