"""Set operations on inputs full of equal values: union, intersect, unique, exclude and difference of
blocks and strings (with /case and /skip) checked against a python3 model of their rules, on small
random inputs drawn from few values, and on large inputs of one repeated value or of all-distinct
values, which must take time in proportion to their size (each run has a time limit)."""
import os
import random
import subprocess

from support.driver import check, finish, output

rng = random.Random(128)
OPS = ["unique", "union", "intersect", "exclude", "difference"]


def zem_value(v):
    if isinstance(v, tuple):
        return "[" + " ".join(zem_value(x) for x in v) + "]"
    if isinstance(v, str):
        return '"' + v + '"'
    return str(v)


def key(v, case):
    """What the set natives compare: numbers by value, text folded unless /case, blocks by content."""
    if isinstance(v, tuple):
        return ("b",) + tuple(key(x, case) for x in v)
    if isinstance(v, str):
        return ("s", v if case else v.upper())
    return ("n", v)


def model(op, a, b, case, skip, text):
    """Records of `skip` values (the last may be short), each known by its first value; a record is
    taken once, the first time its key passes. A string result knows its keys by position: the
    values at every skip-th place of the result, even after a short record."""
    def records(s):
        return [s[i:i + skip] for i in range(0, len(s), skip)]

    def keys(s):
        return {key(r[0], case) for r in records(s)}

    out, seen = [], set()

    def take(src, other, keep_found):
        for r in records(src):
            k = key(r[0], case)
            if other is not None and (k in other) != keep_found:
                continue
            if k in seen:
                continue
            out.extend(r)
            if text:
                seen.update(key(v, case) for v in out[::skip])
            else:
                seen.add(k)

    if op == "unique":
        take(a, None, True)
    elif op == "union":
        take(a, None, True)
        take(b, None, True)
    elif op == "intersect":
        take(a, keys(b), True)
    elif op == "exclude":
        take(a, keys(b), False)
    else:
        take(a, keys(b), False)
        take(b, keys(a), False)
    return out


def call(op, a, b, case, skip, text):
    form = (lambda s: '"' + "".join(s) + '"') if text else (lambda s: "[" + " ".join(map(zem_value, s)) + "]")
    refs = ("/case" if case else "") + ("/skip" if skip > 1 else "")
    args = form(a) + ("" if op == "unique" else " " + form(b)) + (f" {skip}" if skip > 1 else "")
    return f"{op}{refs} {args}", form(model(op, a, b, case, skip, text))


def pool_value(pool):
    return rng.choice(pool)


BLOCK_POOL = [1, 2, 3, "a", "A", "b", "é", "É", (1, 2), (1, 2), (2, 1), ("a",), ("A",), 2.5]
TEXT_POOL = list("aAbBcéÉ") + ["ж", "Ж", "中"]
rows = []
for _ in range(400):
    text = rng.random() < 0.4
    pool = TEXT_POOL if text else BLOCK_POOL
    a = [pool_value(pool) for _ in range(rng.randint(0, 30))]
    b = [pool_value(pool) for _ in range(rng.randint(0, 30))]
    op = rng.choice(OPS)
    rows.append(call(op, a, b, rng.random() < 0.5, rng.choice([1, 1, 2, 3]), text))

body = "bad: 0\n" + "".join(
    f"unless strict-equal? mold {expr} mold {want} [bad: bad + 1 print [\"row\" {i} mold {expr} mold {want}]]\n"
    for i, (expr, want) in enumerate(rows)) + 'print ["bad" bad]\n'
out = output(body, timeout=120)
check("small inputs", out.strip().endswith("bad 0"), out[-3000:])

# Large inputs: one value repeated, or every value distinct (blocks, blocks of blocks, text). Under
# collector stress (the sanitizer build) the run checks results on smaller inputs, without a limit
# that speaks of time.
stress = bool(os.environ.get("ZEM_GC_STRESS"))
N = 30000 if stress else 300000
LIMIT = 900 if stress else 90
big = """
same: append/dup copy [] 1 N
distinct: make block! N  repeat i N [append distinct i]
blocks: make block! N  repeat i N [append/only blocks reduce [i "k"]]
texts: make block! N  repeat i N [append texts form i // 1000]
chars: make string! N  repeat i 20000 [append chars to char! 19967 + i]
print [
    mold intersect same same  mold union same same  mold unique same  mold exclude same [2]
    mold difference same same  length? intersect same distinct
    length? intersect distinct distinct  length? difference distinct same
    length? intersect blocks blocks  length? unique texts  length? intersect/case texts texts
    equal? chars intersect chars chars  length? unique append/dup copy chars "a" 100000
]
""".replace("N", str(N))
try:
    out = output(big, timeout=LIMIT)
    want = f"[1] [1] [1] [1] [] 1 {N} {N - 1} {N} 1000 1000 true 20001"
    check("large inputs", out.strip() == want, f"want {want!r}, got {out.strip()!r}")
except subprocess.TimeoutExpired:
    check("large inputs", False, f"still running after {LIMIT} s: a set operation is not linear in its inputs")

finish()
