"""Whole-file writes replace the file only when every byte is written: on a full disk (a 64 KiB
tmpfs where one can be mounted, and a file size limit with SIGXFSZ ignored) `write`, `write/binary`,
`write/lines` and `save` raise cannot-write and leave the old file as it was and no new or
temporary file; a replaced file keeps its permissions and owner, a link is followed to its file,
a file with two names and a device are written in place, and an append on a full disk keeps what
the file held."""
import os
import resource
import signal
import subprocess
import tempfile

from support.driver import check, expect, finish, write_script, zem

OLD = b"old content\n" * 700  # 8,400 bytes
BIG = 120 * 1024


def put(path, data, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def get(path):
    with open(path, "rb") as f:
        return f.read()


def run(folder, limit=None):
    """Runs s.zem in the folder; `limit` caps the size of every file the process writes."""
    def cap():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    r = zem(["s.zem"], cwd=folder, preexec_fn=cap if limit else None, text=True)
    return r.stdout + r.stderr


KEPT = ["keep.txt", "keep.bin", "keep.lines", "keep.zem", "app.txt"]
FULL = """
e: try [write %keep.txt append/dup copy "" "x" {big}] print ["write" e/id]
e: try [write/binary %keep.bin append/dup copy #{{}} #{{FF}} {big}] print ["binary" e/id]
e: try [write/lines %keep.lines reduce [append/dup copy "" "y" {big}]] print ["lines" e/id]
e: try [save %keep.zem reduce [append/dup copy "" "z" {big}]] print ["save" e/id]
e: try [write %new.txt append/dup copy "" "n" {big}] print ["new" e/id]
e: try [write/append %app.txt append/dup copy "" "a" {big}] print ["append" e/id]
""".format(big=BIG)


def full_disk(how, folder, limit=None, fill=False):
    """The writes above where the disk is full (filled up to its last block once the script and the
    old files are in) or the file size limited."""
    write_script(folder, "s.zem", FULL)
    for name in KEPT:
        put(os.path.join(folder, name), OLD)
    if fill:
        fd = os.open(os.path.join(folder, "filler"), os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"\0" * 1024):
                pass
        except OSError:
            pass
        os.close(fd)
    expect(how + " errors", run(folder, limit).split("\n")[:6],
           ["write cannot-write", "binary cannot-write", "lines cannot-write", "save cannot-write",
            "new cannot-write", "append cannot-write"])
    for name in KEPT:
        data = get(os.path.join(folder, name))
        # An append adds what fits after the old content.
        check(f"{how}: {name} kept", data.startswith(OLD) if name == "app.txt" else data == OLD,
              f"{len(data)} bytes")
    expect(how + ": no new or temporary file", sorted(n for n in os.listdir(folder) if n != "filler"),
           sorted(KEPT + ["s.zem"]))


with tempfile.TemporaryDirectory() as tmp:
    # ---- a full tmpfs, where this process may mount one; a file size limit of 64 KiB
    disk = os.path.join(tmp, "disk")
    os.makedirs(disk)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk], capture_output=True).returncode == 0:
        try:
            full_disk("full tmpfs", disk, fill=True)
        finally:
            subprocess.run(["umount", disk], capture_output=True)
    limited = os.path.join(tmp, "limited")
    os.makedirs(limited)
    full_disk("size limit", limited, limit=64 * 1024)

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
    expect("in place and replaced: run", run(work), "done\n")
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
