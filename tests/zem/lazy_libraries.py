"""The image libraries are loaded on first use: zem-run starts with none of them (nor what they pull
in) mapped, each codec's first decode or encode maps its own library and no other, and nothing that
zem-run does to images maps Cairo. Where a library cannot be bound, the first use raises access
cannot-open naming it, every later use again, and the other formats go on working."""
import os
import re
import shutil
import tempfile

from support.driver import DATA, check, expect, finish, script_file

FIXTURES = ["png_rgb.png", "jpeg_baseline.jpg", "gif_plain.gif", "tiff_rgb.tif", "bmp_24bit.bmp"]
# Mapped at no point of the run: Cairo and what it pulls in, and the other lazily bound libraries.
NEVER = ["libcairo", "libpixman-1", "libfontconfig", "libfreetype", "libX11", "libxcb", "libXrender",
         "libXext", "libexpat", "libbrotlidec", "libbsd", "libmd", "libcurl", "libcrypto"]
# step: its code, then the library it maps; the maps are written after each step.
STEPS = [
    ("start", "", None),
    ("png decode", "i: load %png_rgb.png", "libpng16"),
    ("jpeg encode", "save %o.jpg i", "libjpeg"),
    ("gif decode", "g: load %gif_plain.gif", "libgif"),
    ("tiff encode", "save %o.tif g", "libtiff"),
    ("other image work", "poke i 1 red  save %o.png i  save %o.gif g  j: copy/part i 2x2  j/rgb: #{010203}\n"
     "a: load %o.jpg  b: load %o.tif  c: load %o.png  print [i/size g/size j/size a/size b/size c/size]", None),
]
PULLED_IN = ["libz"]  # by libpng


def mapped(maps_text):
    """The names of the shared libraries in a /proc/PID/maps text, without the version."""
    names = set()
    for line in maps_text.splitlines():
        m = re.search(r"/(lib[^/]*?)\.so[.\d]*$", line)
        if m:
            names.add(m.group(1))
    return names


def library_path(maps_text, name):
    for line in maps_text.splitlines():
        if re.search(rf"/{re.escape(name)}\.so[.\d]*$", line):
            return line.split()[-1]
    return None


with tempfile.TemporaryDirectory() as tmp:
    for name in FIXTURES:
        shutil.copy(os.path.join(DATA, "images", name), tmp)
    body = "".join(f"{code}\nwrite %{i}.maps read %/proc/self/maps\n" for i, (_, code, _) in enumerate(STEPS))
    r = script_file(tmp, "steps.zem", body, text=True)
    check("steps run", r.returncode == 0, r.stderr)
    expect("decoded and encoded sizes", r.stdout, "7x5 7x5 2x2 7x5 7x5 7x5\n")
    maps = []
    for i, (step, _, library) in enumerate(STEPS):
        with open(os.path.join(tmp, f"{i}.maps"), encoding="utf-8") as f:
            maps.append(f.read())
        now = mapped(maps[-1])
        bound = [lib for _, _, lib in STEPS[:i + 1] if lib]
        unbound = [lib for _, _, lib in STEPS[i + 1:] if lib] + NEVER + (PULLED_IN if i == 0 else [])
        check(step, all(lib in now for lib in bound), f"not mapped: {set(bound) - now}")
        check(step, not now & set(unbound), f"mapped: {now & set(unbound)}")

    # Each lazily bound image library replaced by one without its functions (libc under its name).
    libc = library_path(maps[0], "libc")
    check("libc found", libc is not None, maps[0][:500])
    sonames = {"png": "libpng16.so.16", "jpg": "libjpeg.so.62", "gif": "libgif.so.7", "tif": "libtiff.so.6"}
    fake = os.path.join(tmp, "fake")
    os.mkdir(fake)
    for soname in sonames.values():
        os.symlink(libc, os.path.join(fake, soname))
    uses = [f"load %{name}" for name in FIXTURES] + [f"save %o.{s} make image! 2x2" for s in [*sonames, "bmp"]]
    uses += ["load %png_rgb.png", "save %o.png make image! 1x1"]  # a second use of a missing library
    body = "".join(f'e: try [{use} "done"] print either error? e [reduce [mold e/id e/arg1]] [e]\n' for use in uses)
    r = script_file(tmp, "missing.zem", body, text=True, env={**os.environ, "LD_LIBRARY_PATH": fake})
    check("missing run", r.returncode == 0, r.stderr)
    want = [f"cannot-open {sonames[s]}" for s in sonames] + ["done"]
    want += [f"cannot-open {sonames[s]}" for s in sonames] + ["done"]
    want += [f"cannot-open {sonames['png']}"] * 2
    expect("missing libraries", r.stdout, "\n".join(want) + "\n")

finish()
