"""Geometry of the layouts in geometry.cases: python3 works out every face's offset and size from the
dialect's cursor arithmetic (rows, columns, spacing, alignment with margins, grids, sizing to text with
the paddings) and checks the engine's numbers against them. Text extents come from pango-view in the
UI font, never from the engine's own size-text."""
import os
import re
import subprocess

import guitest as g

HERE = os.path.dirname(os.path.abspath(__file__))

TEMPLATES = {"base": (80, 80), "button": (60, 23), "text": (80, 23), "field": (80, 23),
             "check": (80, 23), "panel": (200, 200)}
MARGINS = {"button": ((1, 1), (1, 1))}
# The paddings under the fixture's theme: a check box's and a field's raised by the back end to
# hold GTK's indicator and frame around their text.
PADDINGS = {"check": ((23, 0), (0, 1)), "field": ((0, 10), (0, 2)), "button": ((8, 8), (0, 0))}
CONTAINERS = {"panel"}
ALIGNS = {True: ("left", "center", "right"), False: ("top", "middle", "bottom")}
TOKEN = re.compile(r'\s*(\[|\]|"[^"]*"|\(\s*[-\d.]+\s*,\s*[-\d.]+\s*\)|-?\d+x-?\d+|-?\d+|[A-Za-z?!-]+)')

_measured = {}


def measure(text):
    """The logical extent pango-view gives the text in the UI font (Sans 10 at 96 DPI)."""
    if text not in _measured:
        png = g.tmp_path("extent.png")
        subprocess.run(["pango-view", "--font=Sans 10", "--dpi=96", "--margin=0", "-q", "--text", text,
                        "-o", png], check=True, timeout=20)
        _measured[text] = g.size_of(png)
    return _measured[text]


def parse(text):
    pos = 0
    stack = [[]]
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            break
        pos = m.end()
        t = m.group(1)
        if t == "[":
            stack.append([])
        elif t == "]":
            done = stack.pop()
            stack[-1].append(("block", done))
        elif t.startswith('"'):
            stack[-1].append(("str", t[1:-1]))
        elif t.startswith("("):
            x, y = t[1:-1].split(",")
            stack[-1].append(("pair", (float(x), float(y))))
        elif "x" in t and t[0] in "-0123456789":
            x, y = t.split("x")
            stack[-1].append(("pair", (int(x), int(y))))
        elif t[0] in "-0123456789":
            stack[-1].append(("int", int(t)))
        else:
            stack[-1].append(("word", t))
    return stack[0][0][1]


def sides(entry):
    return (entry[0][0] + entry[0][1], entry[1][0] + entry[1][1]) if entry else (0, 0)


def make_face(style, opts, tight):
    """A face's size from its style and options, as the option reader sizes it."""
    face = {"type": style, "children": [], "at": None}
    tmpl = TEMPLATES[style]
    size, width, text, block = opts.get("size"), opts.get("width"), opts.get("text"), opts.get("block")
    divides = width if style == "panel" else None
    if style == "panel":
        width = None
        if block is not None:
            face["children"], tmpl = layout(block, tight, divides=divides, given=tmpl)
    if size is not None:
        face["size"] = size
    else:
        sz = (width, tmpl[1]) if width is not None else tmpl
        pad = sides(PADDINGS.get(style))
        if style in CONTAINERS or (text is None and pad == (0, 0)):
            low = sz
        elif text is None:
            # the template's height holds the frame and a line: it grows only where they need more
            low = (pad[0] + sz[0], pad[1] + measure("X")[1])
        else:
            content = measure(text)
            low = (pad[0] + content[0], pad[1] + content[1])
        face["size"] = (width, max(sz[1], low[1])) if width is not None else \
            (max(sz[0], low[0]), max(sz[1], low[1]))
    m = sides(MARGINS.get(style))
    face["size"] = (face["size"][0] + m[0], face["size"][1] + m[1])
    return face


def layout(items, tight, divides=None, given=(100, 100)):
    """The faces of a block and the container's size."""
    origin = (0, 0) if tight else (10, 10)
    spacing = origin
    top_left = bound = cursor = origin
    faces, begin = [], 0
    direction, align, below, max_sz = "across", "top", False, 0
    pane_size = (0, 0)
    at_offset = None
    i = 0

    def ax_of(d):
        return 0 if d == "across" else 1

    def align_faces(row, d, al, extent):
        axis = 1 if d == "across" else 0
        for f in row:
            if f["at"] is not None:
                continue
            shift = 0 if al in ("top", "left") else extent - f["size"][axis]
            m = MARGINS.get(f["type"])
            if m:
                lead, trail = m[1] if d == "across" else m[0]
                if al in ("top", "left"):
                    shift -= lead
                elif al in ("middle", "center"):
                    shift += (lead + trail) // 2
                else:
                    shift += trail
            if shift:
                if al in ("middle", "center"):
                    shift = shift // 2
                o = list(f["offset"])
                o[axis] += shift
                f["offset"] = tuple(o)

    def realign():
        nonlocal begin, align, i
        align_faces(faces[begin:], direction, align, max_sz)
        begin = len(faces)
        nxt = items[i + 1] if i + 1 < len(items) else None
        if nxt and nxt[0] == "word" and nxt[1] in ALIGNS[below]:
            align = nxt[1]
            i += 1
        elif (items[i] if i < len(items) else None) != ("word", "return"):
            align = ALIGNS[below][0]

    def reset():
        nonlocal bound, max_sz, cursor
        a, n = ax_of(direction), 1 - ax_of(direction)
        bound = (max(bound[0], cursor[0]), max(bound[1], cursor[1]))
        if max_sz == 0:
            max_sz = spacing[n]
            c = list(cursor)
            c[n] += max_sz
            cursor = tuple(c)
        realign()
        c = [0, 0]
        c[a] = origin[a]
        c[n] = spacing[n] + max(bound[n], cursor[n] + max_sz)
        cursor = tuple(c)
        max_sz = 0

    while i < len(items):
        kind, value = items[i]
        if kind == "word" and value in ("across", "below"):
            below = value == "below"
            realign()
            if value != direction:
                k = 0 if below else 1
                if cursor[k] != origin[k]:
                    c = list(cursor)
                    c[k] += spacing[k]
                    cursor = tuple(c)
            direction = value
            bound = (max(bound[0], cursor[0]), max(bound[1], cursor[1]))
            max_sz = 0
        elif kind == "word" and value == "return":
            reset()
        elif kind == "word" and value in ("space", "origin", "pad", "at"):
            arg = items[i + 1][1]
            i += 1
            if value == "space":
                spacing = arg
            elif value == "pad":
                cursor = (cursor[0] + arg[0], cursor[1] + arg[1])
            elif value == "at":
                at_offset = arg
            else:
                reset()
                top_left = arg
                origin = bound = cursor = arg
                max_sz = 0
        else:
            style = value
            opts = {}
            while i + 1 < len(items) and items[i + 1][0] != "word":
                i += 1
                k, v = items[i]
                key = {"pair": "size", "int": "width", "str": "text", "block": "block"}[k]
                opts.setdefault(key, v)
            face = make_face(style, opts, tight)
            a, n = ax_of(direction), 1 - ax_of(direction)
            if at_offset is not None:
                m = MARGINS.get(style)
                face["at"] = at_offset
                face["offset"] = (at_offset[0] - m[0][0], at_offset[1] - m[1][0]) if m else at_offset
                at_offset = None
            else:
                count = len(faces)
                if divides and count >= divides and count % divides == 0:
                    reset()
                elif max_sz > 0 and cursor[a] != origin[a]:
                    c = list(cursor)
                    c[a] += spacing[a]
                    cursor = tuple(c)
                max_sz = max(max_sz, face["size"][n])
                face["offset"] = cursor
                c = list(cursor)
                c[a] += face["size"][a]
                cursor = tuple(c)
                if divides and count >= divides and count % divides:
                    o = list(face["offset"])
                    o[a] = faces[count % divides]["offset"][a]
                    face["offset"] = tuple(o)
            faces.append(face)
            pane_size = tuple(max(pane_size[k], face["offset"][k] + face["size"][k]) for k in (0, 1))
        i += 1
    realign()
    if pane_size == (0, 0):
        return faces, given
    return faces, (pane_size[0] + origin[0], pane_size[1] + origin[1])


def flat(faces):
    for f in faces:
        yield f
        yield from flat(f["children"])


cases = []
with open(os.path.join(HERE, "geometry.cases")) as table:
    for line in table:
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        tight = line.startswith("tight ")
        cases.append((tight, line[6:] if tight else line))

script = ["Zem []"]
for tight, block in cases:
    script.append("w: layout%s %s" % ("/tight" if tight else "", block))
    script.append('print ["window" w/size/x w/size/y]')
    script.append("foreach-face w [print [face/offset/x face/offset/y face/size/x face/size/y]]")
run = g.run_zem("\n".join(script))
g.check_equal(run.returncode, 0, "status (%s)" % run.stderr.strip())
out = run.stdout.split("window")[1:]
g.check_equal(len(out), len(cases), "layouts printed")

for (tight, block), got in zip(cases, out):
    faces, size = layout(parse("[" + block + "]" if not block.startswith("[") else block), tight)
    want = [size] + [v for f in flat(faces) for v in (f["offset"], f["size"])]
    want = [c for p in want for c in p]
    got = [float(v) for v in got.split()]
    # a measured text may differ from pango-view's whole-pixel extent by less than a pixel
    same = len(got) == len(want) and all(abs(a - b) < 1.01 for a, b in zip(got, want))
    g.check(same, "%s%s: got %s, expected %s" % ("tight " if tight else "", block, got, want))
g.done()
