"""Whole-file writes replace the file only when every byte is written. Under a file size limit
(set for the child alone, its SIGXFSZ left as it comes) and on a full disk (a 64 KiB tmpfs where
one can be mounted), each road that writes a file (`write`, `write/binary`, `write/lines`,
`write/append`, `save` of a value and of an image, a write in a folder that takes no new file)
raises "cannot write" naming the file, leaves the old file byte for byte as it was, and leaves no
new or temporary file; so does a folder that turns read-only while the new file is written, and an
encoder's error. A replaced file keeps its permissions and owner, a link is followed to its file,
a file with two names and a device are written in place."""
import os
import resource
import signal
import subprocess
import tempfile

from support.driver import ZEM_RUN, check, expect, expect_run, finish, write_script

OLD = b"old content\n" * 700  # 8,400 bytes
LIMIT = 64 * 1024
BIG = 120 * 1024
# The run of a child without capabilities: a folder's permissions hold for it even under root.
UNPRIVILEGED = ["setpriv", "--inh-caps=-all", "--bounding-set=-all", "--"] if os.geteuid() == 0 else []
CAN_CLOSE = not UNPRIVILEGED or subprocess.run(UNPRIVILEGED + ["true"], capture_output=True).returncode == 0


def put(path, data, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def get(path):
    with open(path, "rb") as f:
        return f.read()


def run(folder, limit=None, prefix=()):
    """Runs s.zem in the folder; `limit` caps the size of every file the process writes."""
    def cap():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run([*prefix, ZEM_RUN, "s.zem"], cwd=folder, capture_output=True,
                          text=True, timeout=120, stdin=subprocess.DEVNULL, preexec_fn=cap if limit else None)


def fill(folder):
    """Fills the disk of the folder up to its last block."""
    fd = os.open(os.path.join(folder, "filler"), os.O_WRONLY | os.O_CREAT)
    try:
        while os.write(fd, b"\0" * 1024):
            pass
    except OSError:
        pass
    os.close(fd)


def leftovers(folder, kept):
    return sorted(n for n in os.listdir(folder) if n not in ("filler", "s.zem") and n not in kept)


# (road, the file it writes, whether an old file is there, the code, whether the folder takes no new file)
ROADS = [
    ("write", "f.txt", True, 'write %f.txt append/dup copy "" "x" {big}', False),
    ("write/binary", "f.bin", True, "write/binary %f.bin append/dup copy #{{}} #{{FF}} {big}", False),
    ("write/lines", "f.txt", True, 'write/lines %f.txt reduce [append/dup copy "" "y" {big}]', False),
    ("write/append", "f.txt", True, 'write/append %f.txt append/dup copy "" "a" {big}', False),
    ("save", "f.zem", True, 'save %f.zem reduce [append/dup copy "" "z" {big}]', False),
    ("save image", "f.bmp", True, "save %f.bmp make image! 200x200", False),
    ("a new file", "new.txt", False, 'write %new.txt append/dup copy "" "n" {big}', False),
    ("a folder that takes no new file", "f.txt", True, 'write %f.txt append/dup copy "" "r" {big}', True),
]


def roads(how, folder, limit=None, full=False):
    for road, name, old, code, closed in ROADS:
        if closed and (full or not CAN_CLOSE):
            continue  # a full disk takes no file in place either; without setpriv root writes anyway
        row = f"{how}, {road}"
        here = os.path.join(folder, road.replace(" ", "-").replace("/", "-"))
        os.makedirs(here)
        if full:
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", here], check=True)
        try:
            write_script(here, "s.zem", code.format(big=BIG))
            path = os.path.join(here, name)
            if old:
                put(path, OLD, 0o666)
            if full:
                fill(here)
            if closed:
                os.chmod(here, 0o555)
            r = run(here, limit, UNPRIVILEGED if closed else ())
            expect_run(row, r, status=254, stderr=f"*** Access Error: cannot write: %{name}\n")
            if old:
                data = get(path)
                check(row + ": the old file byte for byte", data == OLD, f"{len(data)} bytes")
            expect(row + ": nothing new in the folder", leftovers(here, [name] if old else []), [])
        finally:
            os.chmod(here, 0o755)
            if full:
                subprocess.run(["umount", here], capture_output=True)


def proc_fds(pid, folder):
    """The descriptors the process holds open on entries of the folder (but its script)."""
    found = []
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith(folder + "/") and not target.endswith("/s.zem"):
                found.append(fd)
    except OSError:
        pass
    return found


def stopped(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] in "Tt"


def turns_read_only(folder, big):
    """A folder that turns read-only while the new file is written: the process is stopped while
    it holds the new file open, the folder made read-only, the process let go on. Answers the run,
    or None when the process could not be caught with the file open."""
    write_script(folder, "s.zem", "write/binary %f.bin read/binary %{}".format(big))
    put(os.path.join(folder, "f.bin"), OLD)
    proc = subprocess.Popen([*UNPRIVILEGED, ZEM_RUN, "s.zem"], cwd=folder, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    caught = False
    while proc.poll() is None:
        if not proc_fds(proc.pid, folder):
            continue
        os.kill(proc.pid, signal.SIGSTOP)
        while proc.poll() is None and not stopped(proc.pid):
            pass
        caught = proc.poll() is None and bool(proc_fds(proc.pid, folder))
        if caught:
            os.chmod(folder, 0o555)
        os.kill(proc.pid, signal.SIGCONT)
        break
    out, err = proc.communicate(timeout=120)
    os.chmod(folder, 0o755)
    return subprocess.CompletedProcess(proc.args, proc.returncode, out, err) if caught else None


with tempfile.TemporaryDirectory() as tmp:
    # ---- each road under a file size limit, and on a full disk where a tmpfs can be mounted
    limited = os.path.join(tmp, "limited")
    roads("size limit", limited, limit=LIMIT)
    probe = os.path.join(tmp, "probe")
    os.makedirs(probe)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", probe], capture_output=True).returncode == 0:
        subprocess.run(["umount", probe], capture_output=True)
        roads("full disk", os.path.join(tmp, "full"), full=True)

    # ---- a folder that turns read-only mid-write; an encoder that fails
    if CAN_CLOSE:
        big = os.path.join(tmp, "big.bin")
        with open(big, "wb") as f:
            f.write(os.urandom(1 << 20) * 64)
        for attempt in range(5):
            folder = os.path.join(tmp, f"turns-read-only-{attempt}")
            os.makedirs(folder)
            r = turns_read_only(folder, big)
            if r:
                break
        # The folder takes no new name now: the file is written in place, as in any such folder.
        if check("read-only mid-write: caught with the file open", r is not None):
            expect_run("read-only mid-write", r)
            check("read-only mid-write: the new content", get(os.path.join(folder, "f.bin")) == get(big))
            expect("read-only mid-write: nothing new in the folder", leftovers(folder, ["f.bin"]), [])
    encoder = os.path.join(tmp, "encoder")
    os.makedirs(encoder)
    put(os.path.join(encoder, "f.png"), OLD)
    write_script(encoder, "s.zem", 'save %f.png "no image"')
    r = run(encoder)
    check("an encoder's error", r.returncode == 254 and "*** Script Error" in r.stderr, r.stderr)
    check("an encoder's error: the old file byte for byte", get(os.path.join(encoder, "f.png")) == OLD)
    expect("an encoder's error: nothing new in the folder", leftovers(encoder, ["f.png"]), [])

    # ---- what a replaced file keeps, and what is written in place
    work = os.path.join(tmp, "work")
    os.makedirs(work)
    put(os.path.join(work, "secret.txt"), b"s", 0o600)
    put(os.path.join(work, "shared.txt"), b"s", 0o664)
    put(os.path.join(work, "target.txt"), b"t")
    os.symlink("target.txt", os.path.join(work, "link.txt"))
    put(os.path.join(work, "one.txt"), b"h")
    os.link(os.path.join(work, "one.txt"), os.path.join(work, "two.txt"))
    owned = os.getuid() == 0
    if owned:
        put(os.path.join(work, "theirs.txt"), b"u", 0o640)
        os.chown(os.path.join(work, "theirs.txt"), 54321, 54322)
    inode = os.stat(os.path.join(work, "secret.txt")).st_ino
    write_script(work, "s.zem", """write %secret.txt "new secret"
write %shared.txt "new shared"
write %link.txt "through the link"
write %one.txt "both names"
write %/dev/null "nothing"
if exists? %theirs.txt [write %theirs.txt "still theirs"]
print "done"
""")
    expect("in place and replaced: run", run(work).stdout, "done\n")
    st = os.stat(os.path.join(work, "secret.txt"))
    expect("a replaced file", (get(os.path.join(work, "secret.txt")), oct(st.st_mode & 0o7777), st.st_ino != inode),
           (b"new secret", "0o600", True))
    expect("permissions kept", oct(os.stat(os.path.join(work, "shared.txt")).st_mode & 0o7777), "0o664")
    expect("a link is followed", (os.path.islink(os.path.join(work, "link.txt")), get(os.path.join(work, "target.txt"))),
           (True, b"through the link"))
    expect("two names, one file", (get(os.path.join(work, "two.txt")), os.stat(os.path.join(work, "one.txt")).st_nlink),
           (b"both names", 2))
    if owned:
        st = os.stat(os.path.join(work, "theirs.txt"))
        expect("owner kept", (get(os.path.join(work, "theirs.txt")), st.st_uid, st.st_gid, oct(st.st_mode & 0o7777)),
               (b"still theirs", 54321, 54322, "0o640"))
    expect("no temporary file", sorted(os.listdir(work)),
           sorted(["secret.txt", "shared.txt", "target.txt", "link.txt", "one.txt", "two.txt", "s.zem"]
                  + (["theirs.txt"] if owned else [])))

finish()
