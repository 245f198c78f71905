"""Twin of bench/layout.zem: the same 200-face form laid out 1000 times with the dialect's cursor
arithmetic (rows with spacing, middle alignment with the buttons' margins, the pane's extent), each
face a new record sized from its style's template and its options."""

TEMPLATES = {"base": (80, 80), "button": (60, 23), "text": (80, 23), "field": (80, 23)}
MARGINS = {"button": ((1, 1), (1, 1))}
PADDINGS = {"button": ((8, 8), (0, 0)), "field": ((0, 8), (0, 0))}
TEXT = (28, 14)  # the extent of the short captions, well inside every template


def build_form():
    form = []
    for row in range(1, 21):
        for col in range(1, 11):
            i = (row - 1) * 10 + col
            kind = i % 4
            if kind == 0:
                form.append(("base", (20 + i % 7 * 5, 15 + i % 5 * 4), None, None))
            elif kind == 1:
                form.append(("button", None, None, "OK"))
            elif kind == 2:
                form.append(("text", None, None, "Name"))
            else:
                form.append(("field", None, 60 + i % 3 * 10, None))
        form.append("return")
    return form


def make_face(style, size, width, text):
    face = {"type": style, "offset": None, "size": TEMPLATES[style], "text": text,
            "options": {"style": style, "vid-align": "middle", "at-offset": None}}
    if size:
        face["size"] = size
    else:
        sz = (width, face["size"][1]) if width else face["size"]
        pad = PADDINGS.get(style, ((0, 0), (0, 0)))
        content = TEXT if text else sz
        low = (pad[0][0] + pad[0][1] + content[0], pad[1][0] + pad[1][1] + content[1])
        face["size"] = (width, max(sz[1], low[1])) if width else (max(sz[0], low[0]), max(sz[1], low[1]))
    m = MARGINS.get(style)
    if m:
        face["size"] = (face["size"][0] + m[0][0] + m[0][1], face["size"][1] + m[1][0] + m[1][1])
    return face


def align_row(row, max_sz):
    for face in row:
        shift = max_sz - face["size"][1]
        m = MARGINS.get(face["type"])
        if m:
            shift += (m[1][0] + m[1][1]) // 2
        if shift:
            x, y = face["offset"]
            face["offset"] = (x, y + shift // 2)


def layout(form):
    origin = spacing = (10, 10)
    cursor = bound = origin
    faces, row, max_sz, pane = [], [], 0, (0, 0)
    for item in form:
        if item == "return":
            bound = (max(bound[0], cursor[0]), max(bound[1], cursor[1]))
            align_row(row, max_sz)
            row = []
            cursor = (origin[0], spacing[1] + max(bound[1], cursor[1] + max_sz))
            max_sz = 0
            continue
        face = make_face(*item)
        if max_sz > 0 and cursor[0] != origin[0]:
            cursor = (cursor[0] + spacing[0], cursor[1])
        max_sz = max(max_sz, face["size"][1])
        face["offset"] = cursor
        cursor = (cursor[0] + face["size"][0], cursor[1])
        faces.append(face)
        row.append(face)
        pane = (max(pane[0], cursor[0]), max(pane[1], face["offset"][1] + face["size"][1]))
    align_row(row, max_sz)
    return {"size": (pane[0] + origin[0], pane[1] + origin[1]), "pane": faces}


form = build_form()
for _ in range(1000):
    w = layout(form)
print("%dx%d" % w["size"])
