#!/usr/bin/env python3
"""Writes seeds of the image_png fuzz target: small PNG files of every colour type and bit depth,
plain and interlaced, with the ancillary chunks the library reads (transparency, gamma,
chromaticities, sRGB, significant bits, background, histogram, physical size,
suggested palette, time, the three text chunks), each checked by ImageMagick's `identify` when it
is there.
usage: fuzz/make_png_seeds.py   (from anywhere; writes fuzz/seeds/image_png/gen-*.png)"""
import os
import shutil
import struct
import subprocess
import zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "seeds", "image_png")
W, H = 9, 7
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}


def chunk(kind, data=b""):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def sample(x, y, c, depth):
    return ((x * 37 + y * 101 + c * 53) * 7919) % (1 << depth)


def row_bytes(y, xs, colour, depth):
    bits = []
    for x in xs:
        for c in range(CHANNELS[colour]):
            bits.append(sample(x, y, c, depth))
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in bits)
    if depth == 8:
        return bytes(bits)
    acc, n, res = 0, 0, bytearray()
    for v in bits:
        acc = (acc << depth) | v
        n += depth
        if n == 8:
            res.append(acc)
            acc, n = 0, 0
    if n:
        res.append(acc << (8 - n))
    return bytes(res)


# Adam7 passes: (x start, y start, x step, y step)
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def image_data(colour, depth, interlaced):
    raw = bytearray()
    rows = 0
    bpp = max(1, CHANNELS[colour] * depth // 8)
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = list(range(x0, W, dx))
        prior = None
        for y in range(y0, H, dy) if xs else ():
            line = row_bytes(y, xs, colour, depth)
            prior = prior or bytes(len(line))
            kind = rows % 5  # every filter type on the way
            rows += 1
            raw.append(kind)
            raw += filtered(line, prior, kind, bpp)
            prior = line
    return zlib.compress(bytes(raw), 9)


def filtered(line, prior, kind, bpp):
    res = bytearray(len(line))
    for i, v in enumerate(line):
        a = line[i - bpp] if i >= bpp else 0
        b = prior[i]
        c = prior[i - bpp] if i >= bpp else 0
        if kind == 0:
            pred = 0
        elif kind == 1:
            pred = a
        elif kind == 2:
            pred = b
        elif kind == 3:
            pred = (a + b) // 2
        else:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
        res[i] = (v - pred) & 255
    return bytes(res)


def png(colour, depth, interlaced=False, extra_before=(), extra_after=()):
    ihdr = struct.pack(">IIBBBBB", W, H, depth, colour, 0, 0, 1 if interlaced else 0)
    body = chunk(b"IHDR", ihdr)
    for c in extra_before:
        body += c
    if colour == 3:
        n = 1 << min(depth, 8)
        body += chunk(b"PLTE", bytes((i * 40 % 256, i * 90 % 256, i * 150 % 256)[k] for i in range(n) for k in range(3)))
    for c in extra_after:
        body += c
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IDAT", image_data(colour, depth, interlaced)) + chunk(b"IEND")


def trns(colour, depth):
    if colour == 0:
        return chunk(b"tRNS", struct.pack(">H", sample(0, 0, 0, depth)))
    if colour == 2:
        return chunk(b"tRNS", struct.pack(">HHH", *(sample(0, 0, c, depth) for c in range(3))))
    if colour == 3:
        return chunk(b"tRNS", bytes((i * 60) % 256 for i in range(min(1 << depth, 8))))
    return None


def main():
    os.makedirs(out, exist_ok=True)
    seeds = {}
    for colour, depths in DEPTHS.items():
        for depth in depths:
            seeds[f"c{colour}-d{depth}"] = png(colour, depth)
            seeds[f"c{colour}-d{depth}-adam7"] = png(colour, depth, interlaced=True)
            t = trns(colour, depth)
            if t:
                seeds[f"c{colour}-d{depth}-trns"] = png(colour, depth, extra_after=[t])
    sbit = {0: b"\x05", 2: b"\x05\x06\x05", 3: b"\x05\x06\x05", 4: b"\x05\x04", 6: b"\x05\x06\x05\x04"}
    bkgd = {0: struct.pack(">H", 1), 2: struct.pack(">HHH", 1, 2, 3), 3: b"\x01", 4: struct.pack(">H", 1),
            6: struct.pack(">HHH", 1, 2, 3)}
    for colour in CHANNELS:
        seeds[f"c{colour}-ancillary"] = png(colour, 8, extra_before=[
            chunk(b"gAMA", struct.pack(">I", 45455)),
            chunk(b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)),
            chunk(b"sBIT", sbit[colour]),
            chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1)),
            chunk(b"tIME", struct.pack(">HBBBBB", 2024, 5, 6, 7, 8, 9)),
            chunk(b"tEXt", b"Title\0seed"),
            chunk(b"zTXt", b"Comment\0\0" + zlib.compress(b"a compressed comment")),
            chunk(b"iTXt", b"Author\0\0\0en\0Autor\0text"),
        ], extra_after=[chunk(b"bKGD", bkgd[colour])] + ([chunk(b"hIST", b"\0\1" * 256)] if colour == 3 else []))
    seeds["c6-srgb"] = png(6, 8, extra_before=[chunk(b"sRGB", b"\0")])
    seeds["c2-splt"] = png(2, 8, extra_before=[chunk(b"sPLT", b"pal\0\x08" + bytes(range(6)) * 2)],
                           extra_after=[chunk(b"PLTE", bytes(range(24)))])
    seeds["c6-idat-split"] = split_idat(png(6, 8))
    seeds["c4-d16-adam7-trns"] = png(4, 16, interlaced=True, extra_before=[chunk(b"gAMA", struct.pack(">I", 100000))])
    identify = shutil.which("identify")
    for name, data in seeds.items():
        path = os.path.join(out, f"gen-{name}.png")
        with open(path, "wb") as f:
            f.write(data)
        if identify:
            r = subprocess.run([identify, path], capture_output=True, text=True)
            if r.returncode != 0 or "warning" in r.stderr.lower() or "error" in r.stderr.lower():
                raise SystemExit(f"{name}: {r.stderr.strip()}")
    print(f"{len(seeds)} seeds in {out}")


def split_idat(data):
    # The image data in three IDAT chunks
    at = data.index(b"IDAT") - 4
    length = struct.unpack(">I", data[at:at + 4])[0]
    z = data[at + 8:at + 8 + length]
    parts = [z[:len(z) // 3], z[len(z) // 3:2 * len(z) // 3], z[2 * len(z) // 3:]]
    return data[:at] + b"".join(chunk(b"IDAT", p) for p in parts) + data[at + 12 + length:]


if __name__ == "__main__":
    main()
