"""Programs built with a boot image start-up must refuse (tools/embed_boot_image.py --damage): a bad
magic, a byte of the records flipped, and an image written from other library sources. Each ends
start-up with its message on stderr and status 65 (not success, not a crash report), prints
nothing on stdout, and still starts from the source when ZEM_BOOT=source asks for it."""
import os
import tempfile

from support.driver import BUILD, check, environment, finish, zem

IMAGE_FAULT = 65
CASES = [
    ("magic", "Error: Not a Zembin file!\n"),
    ("payload", "*** boot: the boot image is damaged (its checksum does not match)\n"),
    ("stale", "*** boot: the boot image was written from other library sources than this program's\n"),
]

with tempfile.TemporaryDirectory() as tmp:
    script = os.path.join(tmp, "s.zem")
    with open(script, "w") as f:
        f.write('Zem []\nprint "ran"\n')
    for damage, message in CASES:
        program = os.path.join(BUILD, f"zem-run-{damage}")
        for boot in [None, "image"]:
            r = zem([script], program=program, env=environment(ZEM_BOOT=boot, ZEM_BOOT_TIMES=None))
            err = r.stderr.decode(errors="replace")
            check(f"{damage}, ZEM_BOOT={boot}", (r.returncode, r.stdout, err) == (IMAGE_FAULT, b"", message),
                  f"status {r.returncode}, stdout {r.stdout!r}, stderr {err!r}; want {IMAGE_FAULT} and {message!r}")
        r = zem([script], program=program, env=environment(ZEM_BOOT="source", ZEM_BOOT_TIMES=None))
        check(f"{damage}, ZEM_BOOT=source", (r.returncode, r.stdout) == (0, b"ran\n"),
              f"status {r.returncode}, {r.stdout!r} {r.stderr!r}")

finish()
