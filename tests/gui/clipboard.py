"""read-clipboard and write-clipboard against xclip on the other end of the X clipboard: what we
write, xclip reads (targets, text, file lists, PNG and BMP images checked by ImageMagick); what xclip
writes, we read; the cases of an empty clipboard, bad arguments and bad content; and a read that
waits for an owner that never answers, during which typed keys are held until it has returned."""
import os
import signal
import subprocess
import time

import guitest as g

s = g.Script("""Zem []
log: copy []
system/view/awake: func [event][if find [key key-down] event/type [append log event/type] none]
w: make face! [type: 'window text: "clip" size: 120x80 offset: 40x40]
w/state: reduce [wh: system/view/platform/make-view w system/view/platform/make-null-handle 0 none false]
system/view/platform/show-window wh
test-drawn wh
print ["ready" test-xid wh]
""" + g.EVAL_LOOP)
xid = s.expect("ready")


zem = s.eval


def xclip_out(target):
    r = subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"], capture_output=True,
                       timeout=20)
    return r.stdout if r.returncode == 0 else None


def xclip_in(target, data):
    """xclip owns the clipboard with one target until another owner takes it."""
    zem("write-clipboard none")
    path = g.tmp_path("xclip-in")
    with open(path, "wb") as f:
        f.write(data)
    p = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet", "-t", target, "-i", path],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60  # a loaded machine may take long to start xclip
    while time.monotonic() < deadline and target.encode() not in (xclip_out("TARGETS") or b""):
        time.sleep(0.05)
    return p


def rgba_of(data, fmt):
    return subprocess.run(["convert", fmt + ":-", "-depth", "8", "rgba:-"], input=data,
                          capture_output=True, check=True, timeout=20).stdout


def convert_to(fmt, pixels_spec):
    return subprocess.run(["convert", *pixels_spec, "-depth", "8", fmt + ":-"], capture_output=True,
                          check=True, timeout=20).stdout


# ---- Our write, xclip's read ---------------------------------------------------------------------

text = "a\U0001F600b \u20ac\u00e9 line\nnext"
zem('t: {%s}' % text.replace("\n", "^/"))
g.check_equal(zem("write-clipboard t"), "true", "write text")
targets = (xclip_out("TARGETS") or b"").decode().split()
g.check(all(t in targets for t in ("UTF8_STRING", "TARGETS")), "text targets: %r" % targets)
g.check_equal((xclip_out("UTF8_STRING") or b"").decode("utf-8"), text, "text with astral characters")

g.check_equal(zem('write-clipboard [%"/tmp/a b.txt" 12 "rel/x.txt"]'), "true", "write files")
targets = (xclip_out("TARGETS") or b"").decode().split()
g.check(all(t in targets for t in ("text/uri-list", "x-special/gnome-copied-files")),
        "file targets: %r" % targets)
cwd = zem("to-local-file what-dir").strip('"')
g.check_equal((xclip_out("text/uri-list") or b"").decode().splitlines(),
              ["file:///tmp/a%20b.txt", "file://" + os.path.join(cwd, "rel/x.txt")],
              "uri list of a file and a relative string")
g.check_equal((xclip_out("x-special/gnome-copied-files") or b"").decode().splitlines()[0], "copy",
              "copied files list")

# 3x2 pixels, alpha from opaque to clear (the language's fourth byte is transparency)
zem("img: make image! [3x2 #{FF000000FF000000FFFFFFFF102030405060} #{00 40 80 C0 FF 10}]")
g.check_equal(zem("write-clipboard img"), "true", "write image")
targets = (xclip_out("TARGETS") or b"").decode().split()
g.check("image/png" in targets and "image/bmp" in targets, "image targets: %r" % targets)
want = bytes([255, 0, 0, 255, 0, 255, 0, 0xBF, 0, 0, 255, 0x7F, 255, 255, 255, 0x3F,
              0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0xEF])
png = xclip_out("image/png")
g.check_equal(rgba_of(png, "png") if png else None, want, "image/png as ImageMagick reads it")
bmp = xclip_out("image/bmp")
g.check(bmp is not None and bmp[:2] == b"BM" and int.from_bytes(bmp[14:18], "little") == 124,
        "image/bmp has the 124-byte header")
g.check_equal(rgba_of(bmp, "bmp") if bmp else None, want, "image/bmp as ImageMagick reads it")

# ---- xclip's write, our read ---------------------------------------------------------------------

p = xclip_in("UTF8_STRING", text.encode())
g.check_equal(zem("equal? t read-clipboard"), "true", "text from xclip")
p.kill()
p = xclip_in("UTF8_STRING", b"ok \xff\xfe end \xed\xa0\x80!\x00hidden")
g.check_equal(zem("read-clipboard"), '"ok \ufffd\ufffd end \ufffd\ufffd\ufffd!"', "invalid UTF-8, up to a NUL")
p.kill()
p = xclip_in("text/uri-list", b"# comment\r\nfile:///tmp/with%20space.txt\r\nhttp://x/y\r\nfile://localhost/etc/hosts\r\n")
g.check_equal(zem("read-clipboard"), '[%"/tmp/with space.txt" %/etc/hosts]', "uri list from xclip")
p.kill()

pixels = ["-size", "2x2", "xc:none", "-fill", "rgba(255,0,0,1)", "-draw", "point 0,0",
          "-fill", "rgba(0,0,255,0.5)", "-draw", "point 1,1"]
opaque = ["-size", "4x3", "xc:rgb(51,102,204)", "-fill", "rgb(250,250,10)", "-draw", "point 1,1"]
for target, fmt, spec in (("image/png", "png", pixels), ("image/gif", "gif", opaque),
                          ("image/jpeg", "jpeg", opaque)):
    data = convert_to(fmt, spec)
    p = xclip_in(target, data)
    got = zem("i: read-clipboard either image? i [i/rgb][i]")
    want_rgb = subprocess.run(["convert", fmt + ":-", "-depth", "8", "rgb:-"], input=data,
                              capture_output=True, check=True).stdout
    close = got.startswith("#{") and len(bytes.fromhex(got[2:-1])) == len(want_rgb) and all(
        abs(a - b) <= (3 if fmt == "jpeg" else 0) for a, b in zip(bytes.fromhex(got[2:-1]), want_rgb))
    g.check(close, "%s from xclip: %s" % (fmt, got[:80]))
    if fmt == "png":
        g.check_equal(zem("i/alpha"), "#{00FFFF7F}", "png alpha from xclip")
    p.kill()
p = xclip_in("image/png", convert_to("png", opaque)[:60])
g.check_equal(zem("read-clipboard"), "error access bad-media", "truncated PNG")
p.kill()

# An owner that offers files and their text: files first.
g.check_equal(zem('test-clipboard-offer reduce ["UTF8_STRING" to binary! "/tmp/a" "text/uri-list" '
                  'to binary! "file:///tmp/a^M^/"]'), "true", "file manager offer")
g.check_equal(zem("read-clipboard"), "[%/tmp/a]", "files win over their text")

# A file whose name is not UTF-8 is named in a list as the file service names it: its bytes escaped
# in the URI both ways, and the name read back reaches that same file.
folder = g.tmp_path("names")
os.makedirs(folder, exist_ok=True)
with open(os.path.join(folder.encode(), b"bad\xff\xfe"), "wb") as f:
    f.write(b"the bad one")
zem("bad: append copy %%%s/ first read %%%s/" % (folder, folder))
g.check_equal(zem("write-clipboard reduce [bad]"), "true", "write a name outside UTF-8")
g.check_equal(xclip_out("text/uri-list"), b"file://%s/bad%%FF%%FE\r\n" % folder.encode(),
              "the name's own bytes in the uri list")
g.check_equal(zem("f: first read-clipboard  reduce [equal? f bad  read f]"), '[true "the bad one"]',
              "a name outside UTF-8 round trip")
p = xclip_in("text/uri-list", b"file://%s/bad%%FF%%FE\r\n" % folder.encode())
g.check_equal(zem("f: first read-clipboard  reduce [equal? f bad  read f]"), '[true "the bad one"]',
              "a name outside UTF-8 from xclip")
p.kill()

# ---- Round trips, an empty clipboard and refusals ------------------------------------------------

g.check_equal(zem("write-clipboard img  equal? img read-clipboard"), "true", "image round trip with alpha")
g.check_equal(zem("write-clipboard [%/tmp/one %/tmp/two]  read-clipboard"), "[%/tmp/one %/tmp/two]",
              "two files round trip")
g.check_equal(zem("write-clipboard none"), "true", "none empties")
g.check_equal(zem("read-clipboard"), "none", "empty clipboard")
g.check(xclip_out("UTF8_STRING") is None, "xclip finds the clipboard empty")
g.check_equal(zem("write-clipboard 12"), "error script invalid-arg", "integer")
zem('write-clipboard "kept"')
g.check_equal(zem("write-clipboard make image! 0x0"), "false", "image without pixels")
g.check_equal((xclip_out("UTF8_STRING") or b"").decode(), "kept", "the previous text stays")

printed = zem("about/cc").splitlines()
g.check_equal((xclip_out("UTF8_STRING") or b"").decode(), printed[0], "about/cc copies what it prints")

# ---- A read waiting for an owner that never answers ----------------------------------------------

p = xclip_in("UTF8_STRING", b"frozen")
os.kill(p.pid, signal.SIGSTOP)
g.focus(xid)
s.send('clear log print "reading" r: read-clipboard append log reduce [\'read r] '
       'loop 2400 [test-pump 25 if find log \'key [break]] log')
s.expect("reading")
# The script turns no loop between its print and the read: the key is handled during the read.
g.xdotool("key", "a")
out = s.lines_until("end")
g.check_equal(out, ["[read false key-down key]"], "keys typed during the read come after it")
os.kill(p.pid, signal.SIGCONT)
p.kill()

s.finish()
g.done()
