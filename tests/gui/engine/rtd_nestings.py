"""Rich-text dialect over random nestings: every case of rtd_nestings.json (written once from a seed,
`--write` writes it again) laid out by rtd-layout/only and by a python3 twin of the emitting rules:
records closed as their styles close, open colours first in opening order, then equal ranges merged
(colours right after the pair, other values at the end) and the records sorted by start, longer
first on a tie, stable."""
import json
import os
import random
import sys

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rtd_nestings.json")
COLOURS = {"red": (255, 0, 0), "blue": (0, 0, 255), "green": (0, 128, 0)}
STYLE = {"b": "bold", "i": "italic", "u": "underline", "s": "strike"}
OPENERS = {"b": ("b", "bold", "<b>"), "i": ("i", "italic", "<i>"), "u": ("u", "underline", "<u>"),
           "s": ("s", "strike", "<s>"), "f": ("f", "font", "<font>"), "bg": ("bg", "<bg>")}
CLOSERS = {"b": ("/b", "/bold", "</b>"), "i": ("/i", "/italic", "</i>"), "u": ("/u", "/underline", "</u>"),
           "s": ("/s", "/strike", "</s>"), "f": ("/f", "/font", "</font>"), "bg": ("/bg", "</bg>")}


# ---- Cases: a tree of items ---------------------------------------------------------------------
# ["t", text] | ["style", kind, arg, form, spelling, children] | ["color", colour, children or None]
# | ["path", elements, children]; a colour is a word of COLOURS or [r, g, b].

def gen_items(rng, depth, at_least):
    items = []
    for _ in range(rng.randint(at_least, 3)):
        roll = rng.random()
        if depth >= 3 or roll < 0.35:
            text = "".join(rng.choice("abcxyz 😀") for _ in range(rng.choice([0, 1, 1, 2, 3])))
            items.append(["t", text])
        elif roll < 0.7:
            kind = rng.choice(["b", "i", "u", "s", "f", "bg"])
            arg = None
            if kind == "f":
                arg = rng.choice([[12], ["Mono"], [9, "Sans"], ["Sans", 14]])
            elif kind == "bg":
                arg = gen_colour(rng)
            form = rng.choice(["nested", "inline"])
            spelling = rng.randrange(len(OPENERS[kind]))
            items.append(["style", kind, arg, form, spelling, gen_items(rng, depth + 1, 1)])
        elif roll < 0.85:
            with_block = rng.random() < 0.6
            items.append(["color", gen_colour(rng), gen_items(rng, depth + 1, 1) if with_block else None])
        else:
            elements = [rng.choice(["b", "i", "u", "s", "red", "blue", "green"]) for _ in range(rng.randint(2, 3))]
            items.append(["path", elements, gen_items(rng, depth + 1, 1)])
    return items


def gen_colour(rng):
    return rng.choice(list(COLOURS)) if rng.random() < 0.5 else [rng.randrange(256) for _ in range(3)]


def write_fixture():
    rng = random.Random(71)
    cases = [gen_items(rng, 0, 1) for _ in range(150)]
    with open(FIXTURE, "w", encoding="utf-8") as f:
        f.write("[\n" + ",\n".join(json.dumps(c, ensure_ascii=False) for c in cases) + "\n]\n")


# ---- The source block's text ---------------------------------------------------------------------

def colour_src(c, issue=False):
    if isinstance(c, str):
        return c
    return "#%02X%02X%02X" % tuple(c) if issue else "%d.%d.%d" % tuple(c)


def src(items):
    out = []
    for it in items:
        if it[0] == "t":
            out.append('"%s"' % it[1])
        elif it[0] == "style":
            _, kind, arg, form, spelling, children = it
            opener = OPENERS[kind][spelling]
            if kind == "f":
                out.append(opener + " " + ("[%s]" % " ".join(fa(a) for a in arg) if len(arg) == 2 else fa(arg[0])))
            elif kind == "bg":
                out.append(opener + " " + colour_src(arg, issue=not isinstance(arg, str)))
            else:
                out.append(opener)
            if form == "nested":
                out.append("[" + src(children) + "]")
            else:
                out.append(src(children) + " " + CLOSERS[kind][spelling % len(CLOSERS[kind])])
        elif it[0] == "color":
            out.append(colour_src(it[1]))
            if it[2] is not None:
                out.append("[" + src(it[2]) + "]")
        else:
            out.append("/".join(it[1]) + " [" + src(it[2]) + "]")
    return " ".join(out)


def fa(a):
    return str(a) if isinstance(a, int) else '"%s"' % a


# ---- The twin --------------------------------------------------------------------------------------

def colour_value(c):
    return tuple(COLOURS[c]) if isinstance(c, str) else tuple(c)


def twin(items):
    st = {"text": "", "stack": [], "colours": [], "out": []}
    tail_idx = lambda: len(st["text"]) + 1  # noqa: E731
    out = st["out"]

    def pop_colour():
        # the newest colour closed by a block; open colours last to the end of the text
        at = max(i for i, c in enumerate(st["colours"]) if not c[2])
        start, colour, _ = st["colours"].pop(at)
        out.append([(start, tail_idx() - start), [colour]])

    def pop():
        start, style = st["stack"].pop()
        if tail_idx() > start:
            out.append([(start, tail_idx() - start), style_values(style)])
            return True
        return False

    def walk(items):
        for it in items:
            if it[0] == "t":
                st["text"] += it[1]
            elif it[0] == "style":
                kind, arg = it[1], it[2]
                st["stack"].append((tail_idx(), (kind, arg)))
                walk(it[5])
                pop()
            elif it[0] == "color":
                st["colours"].append([tail_idx(), colour_value(it[1]), it[2] is None])
                if it[2] is not None:
                    walk(it[2])
                    pop_colour()
            else:
                mark = len(st["stack"])
                n = 0
                for e in it[1]:
                    if e in STYLE:
                        st["stack"].append((tail_idx(), (e, None)))
                    else:
                        st["colours"].append([tail_idx(), colour_value(e), False])
                        n += 1
                walk(it[2])
                for _ in range(n):
                    pop_colour()
                # one record carries all the path's styles: a later one gives up its pair
                first = None
                while len(st["stack"]) > mark:
                    if pop():
                        if first is None:
                            first = out[-1]
                        else:
                            first[1].extend(out.pop()[1])

    walk(items)
    heads = [[(start, tail_idx() - start), [colour]] for start, colour, _ in st["colours"]]
    records = heads + out
    merged, by_range = [], {}
    for rng_, values in records:
        if rng_ in by_range:
            into = by_range[rng_]
            if isinstance(values[0], tuple):
                into[0:0] = values
            else:
                into.extend(values)
        else:
            by_range[rng_] = list(values)
            merged.append((rng_, by_range[rng_]))
    merged.sort(key=lambda r: (r[0][0], -r[0][1]))
    return st["text"], merged


def style_values(style):
    kind, arg = style
    if kind in STYLE:
        return [STYLE[kind]]
    if kind == "f":
        return list(arg)
    return ["backdrop", colour_value(arg)]


def mold_value(v):
    if isinstance(v, tuple):
        return ".".join(str(c) for c in v)
    if isinstance(v, int):
        return str(v)
    if v in STYLE.values() or v == "backdrop":
        return v
    return '"%s"' % v


def mold(result):
    text, records = result
    parts = []
    for (start, length), values in records:
        parts.append("%dx%d" % (start, length))
        parts.extend(mold_value(v) for v in values)
    return '["%s" [%s]]' % (text, " ".join(parts))


if __name__ == "__main__" and "--write" in sys.argv:
    write_fixture()
    sys.exit(0)

import guitest as g  # noqa: E402

with open(FIXTURE, encoding="utf-8") as f:
    cases = json.load(f)
script = "Zem []\n" + "".join(
    "r: rtd-layout/only [%s] new-line/all r/2 false print mold r\n" % src(c) for c in cases)
# Under the sanitizers with collector stress a script runs many times slower.
slow = 10 if os.environ.get("ZEM_GC_STRESS", "0") != "0" else 1
r = g.run_zem(script, timeout=300 * slow)
g.check_equal(r.returncode, 0, "the cases run: %s" % r.stderr.strip()[:400])
got = r.stdout.splitlines()
g.check_equal(len(got), len(cases), "one result per case")
for case, line in zip(cases, got):
    g.check_equal(line, mold(twin(case)), src(case))
g.done()
