"""Generated integer code, run by the walk and by flat code, against python3's arithmetic.

Each case is an expression over two locals and literals: the operators + - * % and the bit
operators (and or xor >> << >>>), parens nested in it, and `either` over `all`/`any` of comparisons.
It runs as a function's body three times (the first run is the walk's, the next ones the flat
code's), as a loop's body (the loop's frame, global words), and once more with the bit operators
rebound half way through the loop. python3 computes every value by the language's rules: operators
left to right, integers of 32 bits, the shifts' counts clamped."""
import random

from support.driver import check, expect, finish, output

rng = random.Random(126)
INT_MIN, INT_MAX = -(2**31), 2**31 - 1


class Overflow(Exception):
    pass


def wrap(v):
    return (v + 2**31) % 2**32 - 2**31


def apply(op, x, y):
    if op in "+-*":
        r = x + y if op == "+" else x - y if op == "-" else x * y
        if not INT_MIN <= r <= INT_MAX:
            raise Overflow  # the language promotes to float!: not generated
        return r
    if op == "%":
        if y == 0:
            raise Overflow
        r = abs(x) % abs(y)
        return -r if x < 0 else r
    if op == "and":
        return x & y
    if op == "or":
        return x | y
    if op == "xor":
        return x ^ y
    n = max(y, 0)
    if op == ">>":
        return (-1 if x < 0 else 0) if n > 31 else x >> n
    if op == "<<":
        return 0 if n > 31 else wrap((x & 0xFFFFFFFF) << n)
    if op == ">>>":
        return 0 if n > 31 else wrap((x & 0xFFFFFFFF) >> n)
    raise ValueError(op)


OPS = ["+", "-", "*", "%", "and", "or", "xor", ">>", "<<", ">>>"]


def term(depth):
    k = rng.random()
    if depth < 3 and k < 0.3:
        return ("paren", chain(depth + 1))
    if k < 0.65:
        return ("word", rng.choice("ab"))
    return ("lit", rng.randint(-40, 300))


def chain(depth):
    items = [term(depth)]
    for _ in range(rng.randint(0, 3)):
        op = rng.choice(OPS)
        right = ("lit", rng.choice([1, 2, 3, 5, 7, 13, 31, 33])) if op in ("%", ">>", "<<", ">>>") and rng.random() < 0.7 else term(depth)
        items += [op, right]
    return items


def render(c):
    out = []
    for it in c:
        if isinstance(it, str):
            out.append(it)
        elif it[0] == "paren":
            out.append("(" + render(it[1]) + ")")
        else:
            out.append(str(it[1]))
    return " ".join(out)


def value(c, env, ops):
    def one(it):
        return value(it[1], env, ops) if it[0] == "paren" else env[it[1]] if it[0] == "word" else it[1]

    v = one(c[0])
    for k in range(1, len(c), 2):
        v = ops(c[k], v, one(c[k + 1]))
    return v


def case():
    """Zem code of one expression and python's value of it for given a and b."""
    if rng.random() < 0.7:
        c = chain(0)
        return render(c), lambda env, ops: value(c, env, ops)
    # either all/any [comparisons] [chain] [chain]
    kind = rng.choice(["all", "any"])
    tests = [(chain(1), rng.choice(["<", ">", "=", "<>"]), chain(1)) for _ in range(rng.randint(1, 3))]
    yes, no = chain(0), chain(0)
    cmp = {"<": lambda x, y: x < y, ">": lambda x, y: x > y, "=": lambda x, y: x == y, "<>": lambda x, y: x != y}
    code = "either %s [%s] [%s] [%s]" % (
        kind, "  ".join("%s %s (%s)" % (render(l), o, render(r)) for l, o, r in tests), render(yes), render(no))

    def py(env, ops):
        truths = (cmp[o](value(l, env, ops), value(r, env, ops)) for l, o, r in tests)
        ok = all(truths) if kind == "all" else any(truths)
        return value(yes if ok else no, env, ops)

    return code, py


ARGS = [(3, 5), (-7, 2), (100, 9), (255, -1)]
plain = apply


def rebound(op, x, y):
    """The bit operators after the loop rebinds them: `and` to addition, `>>` to subtraction."""
    return apply("+" if op == "and" else "-" if op == ">>" else op, x, y)


cases = []
while len(cases) < 120:
    code, py = case()
    try:
        want = [py(dict(a=a, b=b), plain) for a, b in ARGS]
        again = [py(dict(a=a, b=b), rebound) for a, b in ARGS]
    except Overflow:
        continue
    cases.append((code, want, again))

lines = []
for n, (code, want, again) in enumerate(cases):
    lines.append("f%d: func [a b] [%s]" % (n, code))
    calls = " ".join("f%d %d %d" % (n, a, b) for a, b in ARGS)
    lines.append("print mold reduce [%s]" % calls)
    # A loop's body over global words, the words set between turns.
    lines.append("r: copy [] args: [%s] foreach [a b] args [append r (%s)] print mold r"
                 % (" ".join("%d %d" % ab for ab in ARGS), code))
    # The operators rebound after two turns of a loop whose body has run flat.
    lines.append("r: copy [] k: 0 foreach [a b] args [k: k + 1 if k = 3 [set 'and make op! func [x y] [x + y] "
                 "set '>> make op! func [x y] [x - y]] append r (%s)] "
                 "set 'and make op! :and~ set '>> make op! :shift-right print mold r" % code)
got = output("\n".join(lines)).splitlines()
check("one line per run", len(got) == 3 * len(cases), "%d lines for %d cases" % (len(got), len(cases)))
for n, (code, want, again) in enumerate(cases):
    mold = "[" + " ".join(map(str, want)) + "]"
    expect("%s (calls)" % code, got[3 * n] if 3 * n < len(got) else None, mold)
    expect("%s (loop)" % code, got[3 * n + 1] if 3 * n + 1 < len(got) else None, mold)
    mixed = "[" + " ".join(map(str, want[:2] + again[2:])) + "]"
    expect("%s (rebound)" % code, got[3 * n + 2] if 3 * n + 2 < len(got) else None, mixed)
finish()
