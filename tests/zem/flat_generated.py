"""Generated integer code, run by the walk and by flat code, against python3's arithmetic.

Each case is an expression over two locals and literals: the operators + - * % and the bit
operators (and or xor >> << >>>), parens nested in it, `all`/`any` of comparisons (parens as
operands or not) under `either`, as the value, set into a word, and as a `while` loop's condition,
an object's field read through a path as a term,
calls of a function through paths of its refinements with such expressions as arguments, calls
whose arguments are calls (right of an operator, alone, set into a word), and sets through paths
of such expressions. It runs as a function's body three times (the first run is the
walk's, the next ones the flat code's), as a loop's body (the loop's frame, global words), and once
more with the bit operators, the function with refinements and the paths' block and object rebound
and the called function rebound half way through the loop. python3 computes every value by the language's rules: operators left to
right, integers of 32 bits, the shifts' counts clamped. Routines called by their words (the shifts)
and `rejoin`, whose body is a routine, run the same ways, rebound to functions half way through the
loop."""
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
    if k >= 0.92:
        # a field of an object; the loop rebinds the word to an object holding it at another place
        return ("field", "co/c")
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
        if it[0] == "field":
            return 7
        return value(it[1], env, ops) if it[0] == "paren" else env[it[1]] if it[0] == "word" else it[1]

    v = one(c[0])
    for k in range(1, len(c), 2):
        v = ops(c[k], v, one(c[k + 1]))
    return v


CMP = {"<": lambda x, y: x < y, ">": lambda x, y: x > y, "<=": lambda x, y: x <= y, ">=": lambda x, y: x >= y,
       "=": lambda x, y: x == y, "<>": lambda x, y: x != y}


def conds(n, kind=None):
    """`all`/`any` and its block of comparisons (operands parens or not), and python's value."""
    kind = kind or rng.choice(["all", "any"])
    tests = []
    for _ in range(rng.randint(n, 3)):
        l, r = chain(1), chain(1)
        # Unparenthesised, only a term: an operator after it would take the comparison's logic!.
        tests.append((l, rng.choice(list(CMP)), r, len(r) > 1 or rng.random() < 0.5))
    code = "%s [%s]" % (kind, "  ".join(
        ("%s %s (%s)" if paren else "%s %s %s") % (render(l), o, render(r)) for l, o, r, paren in tests))

    def py(env, ops):
        last = None
        for l, o, r, paren in tests:
            left = value(l, env, ops)
            last = CMP[o](left, value(r, env, ops))
            if kind == "all" and last is False:
                return None
            if kind == "any" and last is True:
                return True
        return None if kind == "any" else last

    return code, py


# A function called through a path of its refinements, each taking one argument; after the loop
# rebinds it, another function of the same refinements in the other order in its spec.
G_SPEC = ["g0: func [/p x /q y] [either p [either q [x - y] [x * 2]] [either q [y + 1] [0]]]",
          "g1: func [/q y /p x] [either p [either q [x + y] [x * 3]] [either q [y - 1] [1]]]"]


def g_value(refs, vals, ops):
    x, y = vals.get("p"), vals.get("q")
    if ops is rebound:
        if "p" in refs:
            return apply("+", x, y) if "q" in refs else apply("*", x, 3)
        return apply("-", y, 1) if "q" in refs else 1
    if "p" in refs:
        return apply("-", x, y) if "q" in refs else apply("*", x, 2)
    return apply("+", y, 1) if "q" in refs else 0


def refined():
    """A call `g/...` with chains as its arguments: alone, set into a word, right of an operator."""
    refs = rng.sample(["p", "q"], rng.randint(1, 2))
    args = [chain(1) for _ in refs]
    call = "g/%s %s" % ("/".join(refs), " ".join(render(c) for c in args))
    shape = rng.choice(["%s", "v: %s v", "a + %s"])

    def py(env, ops):
        v = g_value(refs, {r: value(c, env, ops) for r, c in zip(refs, args)}, ops)
        return apply("+", env["a"], v) if shape.startswith("a +") else v

    return shape % call, py


# A function of one argument; after the loop rebinds it, another.
H_SPEC = ["h0: func [x] [x * 2]", "h1: func [x] [x - 3]"]


def h_value(x, ops):
    return apply("-", x, 3) if ops is rebound else apply("*", x, 2)


def called():
    """Calls whose arguments are calls (a function's `h`, an action's `negate`): right of an operator,
    alone and set into a word."""
    c = chain(1)
    forms = [("a + h h %s", lambda v, env, ops: apply("+", env["a"], h_value(h_value(v, ops), ops))),
             ("b - negate h %s", lambda v, env, ops: apply("-", env["b"], apply("-", 0, h_value(v, ops)))),
             ("a * h negate %s", lambda v, env, ops: apply("*", env["a"], h_value(apply("-", 0, v), ops))),
             ("h h %s", lambda v, env, ops: h_value(h_value(v, ops), ops)),
             ("v: negate h %s v", lambda v, env, ops: apply("-", 0, h_value(v, ops)))]
    form, f = rng.choice(forms)
    return form % render(c), lambda env, ops: f(value(c, env, ops), env, ops)


def mold_of(v):
    return "none" if v is None else "true" if v is True else "false" if v is False else str(v)


def case():
    """Zem code of one expression and python's value of it for given a and b."""
    k = rng.random()
    if k < 0.1:
        return called()
    if k < 0.15:
        return refined()
    if k < 0.22:
        # set through a path (a block's cell or an object's field; the loop rebinds both) and read back
        c = chain(0)
        return rng.choice(["bk/1: %s bk/1", "ob/a: %s ob/a"]) % render(c), lambda env, ops: value(c, env, ops)
    if k < 0.55:
        c = chain(0)
        return render(c), lambda env, ops: value(c, env, ops)
    if k < 0.75:
        # either all/any [comparisons] [chain] [chain]
        test, truth = conds(1)
        yes, no = chain(0), chain(0)
        code = "either %s [%s] [%s]" % (test, render(yes), render(no))
        return code, lambda env, ops: value(yes if truth(env, ops) else no, env, ops)
    if k < 0.85:
        # all/any as the value, set into a word first or not
        test, truth = conds(0)
        return rng.choice(["%s", "v: %s v"]) % test, truth
    # a while loop under all [...] of a counter and comparisons over the counter
    test, truth = conds(1, "all")
    code = "n: 0 while [all [n < 4  %s] [n: n + 1] n" % test[len("all ["):].replace("b", "n")

    def py(env, ops):
        e = dict(env)
        e["n"] = 0
        while e["n"] < 4 and truth(dict(e, b=e["n"]), ops) not in (None, False):
            e["n"] += 1
        return e["n"]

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
        want = [mold_of(py(dict(a=a, b=b), plain)) for a, b in ARGS]
        again = [mold_of(py(dict(a=a, b=b), rebound)) for a, b in ARGS]
    except Overflow:
        continue
    cases.append((code, want, again))

lines = G_SPEC + H_SPEC + ["g: :g0 h: :h0 bk: copy [0] ob: make object! [a: 0] co: make object! [c: 7]"]
for n, (code, want, again) in enumerate(cases):
    lines.append("f%d: func [a b /local n v] [%s]" % (n, code))
    calls = " ".join("f%d %d %d" % (n, a, b) for a, b in ARGS)
    lines.append("print mold reduce [%s]" % calls)
    # A loop's body over global words, the words set between turns.
    lines.append("r: copy [] args: [%s] foreach [a b] args [append r (%s)] print mold r"
                 % (" ".join("%d %d" % ab for ab in ARGS), code))
    # The operators rebound after two turns of a loop whose body has run flat.
    lines.append("r: copy [] k: 0 foreach [a b] args [k: k + 1 if k = 3 [set 'and make op! func [x y] [x + y] "
                 "set '>> make op! func [x y] [x - y] g: :g1 h: :h1 bk: copy [0] ob: make object! [b: 0 a: 0] co: make object! [d: 0 c: 7]] append r (%s)] "
                 "set 'and make op! :and~ set '>> make op! :shift-right g: :g0 h: :h0 print mold r" % code)


# Loops whose turns run on in one run of their body's flat code (the first turn is the walk's):
# an exit (break, break/return, continue, throw, an error, return) at a turn, inside parens and
# branches up to three deep; a function the body calls, the loop's own word or `if` redefined at a
# turn; the body appending a statement to itself at a turn (the walk runs it from the next turn).
EXITS = {"break": "break", "break/return": "break/return k * 3", "continue": "continue",
         "throw": "throw k * 5", "error": "1 / zero", "return": "return k * 7"}
WRAPS = ["(%s)", "if true [%s]", "either k > 0 [%s] [0]"]
LOOPS = {"loop": "loop %d body", "repeat": "repeat i %d body", "foreach": "foreach w %s body",
         "forever": "forever body", "while": "while [k < %d] body", "while-all": "while [all [k < %d  k > -1]] body"}
# An exit in `while`'s condition, after the turn whose end meets it: break and continue there are
# errors.
COND_EXITS = {"break": "break", "continue": "continue", "throw": "throw k * 5", "error": "1 / zero",
              "return": "return k * 7", "unset": "()"}


def loop_case():
    n = rng.randint(2, 6)
    kind = rng.choice(list(LOOPS))
    in_cond = kind.startswith("while") and rng.random() < 0.4
    ex = rng.choice(list(COND_EXITS) if in_cond else ["none"] + list(EXITS))
    at, rd, gt = rng.randint(1, n), rng.randint(1, n), rng.randint(1, n)
    redefine = rng.choice(["none", "bump", "word"] + (["all"] if kind == "while-all" else []) +
                          ([] if in_cond else ["if"]))
    grow = rng.random() < 0.4
    stmt = "if k = %d [%s]" % (at, EXITS[ex]) if ex != "none" and not in_cond else "k"
    for _ in range(rng.randint(0, 3)):
        stmt = rng.choice(WRAPS) % stmt
    body = ["k: k + 1", "append r bump k"]
    body += {"repeat": ["append r i"], "foreach": ["append r w"]}.get(kind, [])
    body.append(stmt)
    if redefine == "bump":
        body.append("if k = %d [bump: func [x] [x + 10]]" % rd)
    elif redefine == "word":
        body.append("if k = %d [set '%s none]" % (rd, kind.split("-")[0]))
    elif redefine == "if":
        # Past the exit's turn, so that the exit never runs under the function.
        rd = max(rd, at)
        body.append("if k = %d [set 'if func [c b] [either :c [do b] [none]]]" % rd)
    elif redefine == "all":
        body.append("if k = %d [set 'all func [b] [all~ b]]" % rd)
    if grow:
        body.append("if k = %d [append body [append r 0]]" % gt)
    body.append("append r k + 100")
    if kind == "forever":
        body.append("if k >= %d [break]" % n)
    loop = LOOPS[kind]
    if kind != "forever":
        loop %= n if kind != "foreach" else "[%s]" % " ".join(str(10 * v) for v in range(1, n + 1))
    if in_cond:
        core = loop[len("while ["):loop.index("] body")]
        cond = "either k = %d [()] [%s]" % (at, core) if ex == "unset" else "if k = %d [%s] %s" % (
            at, COND_EXITS[ex], core)
        loop = "while [%s] body" % cond
        if ex in ("break", "continue", "unset"):
            ex = "error"
    # `while` answers unset whatever its body breaks with.
    shown = ex in ("throw", "error", "return") or (ex == "break/return" and not kind.startswith("while"))
    run = {"throw": "catch [%s]", "error": "either error? e: try [%s] ['err] [e]", "return": "ff",
           "break/return": "%s" if shown else "(%s 0)"}.get(ex, "(%s 0)")
    code = "body: [%s] x: %s" % ("  ".join(body), run if ex == "return" else run % loop)
    if ex == "return":
        code = "ff: func [] [%s 0] %s" % (loop, code)
    # python's run of it
    r, k, add, grown, x = [], 0, 1, 0, None
    for t in range(1, 100):
        if kind != "forever" and t > n:
            break
        k += 1
        r.append(k + add)
        if kind == "repeat":
            r.append(t)
        if kind == "foreach":
            r.append(10 * t)
        if ex != "none" and k == at and not in_cond:
            x = {"break/return": k * 3, "throw": k * 5, "error": "err", "return": k * 7}.get(ex)
            if ex == "continue":
                continue
            break
        if redefine == "bump" and k == rd:
            add = 10
        pending = grow and k == gt
        r.append(k + 100)
        if kind == "forever" and k >= n:
            break
        r.extend([0] * grown)
        if in_cond and k == at:
            x = {"throw": k * 5, "error": "err", "return": k * 7}[ex]
            break
        if pending:
            grown += 1
    word = kind.split("-")[0]
    restore = "set '%s :%s~ set 'if :if~ set 'all :all~ bump: func [x] [x + 1]" % (word, word)
    line = "r: copy [] k: 0 %s print mold %s %s" % (code, "reduce [r x]" if shown else "r", restore)
    want = "[%s %s]" % ("[" + " ".join(map(str, r)) + "]", x) if shown else "[" + " ".join(map(str, r)) + "]"
    return line, want


loop_lines = ["zero: 0 bump: func [x] [x + 1] if~: :if loop~: :loop repeat~: :repeat foreach~: :foreach "
              "forever~: :forever while~: :while all~: :all"]
loop_cases = [loop_case() for _ in range(240)]
lines += loop_lines + [line for line, _ in loop_cases]



# Routines called by their words (the shifts, prefix) and `rejoin`, a function whose body is a
# routine: alone, set into a word, right of an operator, as an argument; from a function's body
# (walked, then flat) and from a loop's body that rebinds `shift-left` and `rejoin` to functions
# at its third turn.
SHIFTS = {"shift-right": ">>", "shift-left": "<<", "shift-logical": ">>>"}


def routine_case():
    name, n, c, d = rng.choice(list(SHIFTS)), rng.randint(0, 33), chain(1), chain(1)

    def shift(env, ops):
        v = value(c, env, plain)
        return apply("+", v, n) if ops is rebound and name == "shift-left" else apply(SHIFTS[name], v, n)

    def joined(env, ops):
        return value(c, env, plain) if ops is rebound else "%s-%s" % (value(c, env, plain), value(d, env, plain))

    call = "%s %s %d" % (name, render(c), n)
    join = 'rejoin [%s "-" %s]' % (render(c), render(d))
    forms = [(call, shift), ("v: %s v" % call, shift),
             ("b + %s" % call, lambda env, ops: apply("+", env["b"], shift(env, ops))),
             ("negate %s" % call, lambda env, ops: apply("-", 0, shift(env, ops))),
             (join, joined), ("v: %s v" % join, joined)]
    return rng.choice(forms)


def rmold(v):
    return '"%s"' % v if isinstance(v, str) else mold_of(v)


routine_cases = []
while len(routine_cases) < 60:
    code, py = routine_case()
    try:
        want = [rmold(py(dict(a=a, b=b), plain)) for a, b in ARGS]
        again = [rmold(py(dict(a=a, b=b), rebound)) for a, b in ARGS]
    except Overflow:
        continue
    routine_cases.append((code, want, again))
lines.append("shift-left~: :shift-left rejoin~: :rejoin")
for n, (code, want, again) in enumerate(routine_cases):
    lines.append("fr%d: func [a b /local v] [%s]" % (n, code))
    lines.append("print mold reduce [%s]" % " ".join("fr%d %d %d" % (n, a, b) for a, b in ARGS))
    lines.append("r: copy [] k: 0 foreach [a b] args [k: k + 1 if k = 3 [set 'shift-left func [x n] [x + n] "
                 "rejoin: func [b] [first reduce b]] append r (%s)] set 'shift-left :shift-left~ "
                 "rejoin: :rejoin~ print mold r" % code)

# Walks over a block read in place: the position moved by `at`, `skip`, `back`, `next`, `head`,
# `tail` (set into the word each time), then read by `pick`, `first`/`second`/`third`, `head?`,
# `tail?` (and `not` of them), `index?`, as the value, inside `any`, as an operator's operand, in a
# paren, as a call's argument, and `first` ... of a call. Run as a function's body (walk, then
# flat), as a loop's body, and with `back` rebound to `next` and `pick` to a function half way
# through the loop. python3 moves and reads the position by the series actions' rules.
SBLOCK = [11, 22, 33, 44, 55, 66, 77]
MOVES = ["at", "skip", "back", "next", "head", "tail"]
TWINS = {"first": 1, "second": 2, "third": 3}


def s_move(name, h, n, rebind):
    L = len(SBLOCK)
    if rebind and name == "back":
        name = "next"
    if name == "at":
        return min(max(h + (n - 1 if n > 0 else n), 0), L)
    if name == "skip":
        return min(max(h + n, 0), L)
    if name == "back":
        return min(h, L + 1) - 1 if h > 0 else h
    if name == "next":
        return h + 1 if h + 1 <= L else h
    return 0 if name == "head" else L


def s_pick(h, n, rebind, twin=False):
    # The library's `first` ... picks by the library's own `pick`, whatever the user's word holds.
    if rebind and not twin:
        return n * 100
    p = h + (n - 1 if n > 0 else n)
    return SBLOCK[p] if n != 0 and 0 <= p < len(SBLOCK) else None


def s_arg():
    return rng.choice([("k", None)] + [(str(v), v) for v in (-2, 0, 1, 2, 3, 9)])


def s_case():
    moves = []
    for _ in range(rng.randint(0, 3)):
        m = rng.choice(MOVES)
        moves.append((m, s_arg() if m in ("at", "skip") else None))
    twin = rng.choice(list(TWINS))
    ra = s_arg()
    reads = [
        ("index? p", lambda h, k, rb: h + 1),
        ("head? p", lambda h, k, rb: h == 0),
        ("tail? p", lambda h, k, rb: h >= len(SBLOCK)),
        ("v: not head? p v", lambda h, k, rb: h != 0),
        ("not not tail? p", lambda h, k, rb: h >= len(SBLOCK)),
        ("any [%s p 0]" % twin, lambda h, k, rb: s_pick(h, TWINS[twin], rb, True) or 0),
        ("any [pick p %s 0]" % ra[0], lambda h, k, rb: s_pick(h, k if ra[1] is None else ra[1], rb) or 0),
        ("either tail? p [0] [%s p]" % twin, lambda h, k, rb: 0 if h >= len(SBLOCK) else s_pick(h, TWINS[twin], rb, True)),
        ("v: pick p %s v" % ra[0], lambda h, k, rb: s_pick(h, k if ra[1] is None else ra[1], rb)),
        ("k + index? back p", lambda h, k, rb: k + s_move("back", h, 0, rb) + 1),
        ("h index? skip p %s" % ra[0],
         lambda h, k, rb: h_value(s_move("skip", h, k if ra[1] is None else ra[1], rb) + 1, plain)),
        ("k * any [(pick p 1) 1]", lambda h, k, rb: k * (s_pick(h, 1, rb) or 1)),
        # The twin's call opened for an argument that is a call
        ("v: %s at p k + 0 v" % twin, lambda h, k, rb: s_pick(s_move("at", h, k, rb), TWINS[twin], rb, True)),
    ]
    read, fn = rng.choice(reads)
    code = "  ".join(["p: %s p%s" % (m, "" if a is None else " " + a[0]) for m, a in moves] + [read])

    def py(start, k, rb):
        h = s_move("at", 0, start, False)
        for m, a in moves:
            h = s_move(m, h, None if a is None else k if a[1] is None else a[1], rb)
        return fn(h, k, rb)

    return code, py


SARGS = [(1, 2), (4, -1), (7, 3), (9, 0)]
s_cases = [s_case() for _ in range(80)]
s_lines = ["sb: [%s] pick~: :pick back~: :back" % " ".join(map(str, SBLOCK))]
for n, (code, py) in enumerate(s_cases):
    s_lines.append("s%d: func [p k /local v] [%s]" % (n, code))
    calls = " ".join("s%d at sb %d %d" % (n, st, k) for st, k in SARGS)
    s_lines.append("print mold reduce [%s]" % calls)
    s_lines.append("r: copy [] foreach [st k] [%s] [p: at sb st append r (%s)] print mold r"
                   % (" ".join("%d %d" % a for a in SARGS), code))
    s_lines.append("r: copy [] t: 0 foreach [st k] [%s] [t: t + 1 if t = 3 [set 'back :next "
                   "set 'pick func [s n] [n * 100]] p: at sb st append r (%s)] set 'back :back~ set 'pick :pick~ "
                   "print mold r" % (" ".join("%d %d" % a for a in SARGS), code))
lines += s_lines

got = output("\n".join(lines)).splitlines()
check("one line per run", len(got) == 3 * len(cases) + len(loop_cases) + 2 * len(routine_cases) + 3 * len(s_cases),
      "%d lines for %d cases" % (len(got), len(cases)))
for n, (code, want, again) in enumerate(cases):
    mold = "[" + " ".join(want) + "]"
    expect("%s (calls)" % code, got[3 * n] if 3 * n < len(got) else None, mold)
    expect("%s (loop)" % code, got[3 * n + 1] if 3 * n + 1 < len(got) else None, mold)
    mixed = "[" + " ".join(want[:2] + again[2:]) + "]"
    expect("%s (rebound)" % code, got[3 * n + 2] if 3 * n + 2 < len(got) else None, mixed)
for n, (line, want) in enumerate(loop_cases):
    k = 3 * len(cases) + n
    expect(line, got[k] if k < len(got) else None, want)
for n, (code, want, again) in enumerate(routine_cases):
    k = 3 * len(cases) + len(loop_cases) + 2 * n
    expect("%s (calls)" % code, got[k] if k < len(got) else None, "[" + " ".join(want) + "]")
    mixed = "[" + " ".join(want[:2] + again[2:]) + "]"
    expect("%s (rebound)" % code, got[k + 1] if k + 1 < len(got) else None, mixed)
base = 3 * len(cases) + len(loop_cases) + 2 * len(routine_cases)
for n, (code, py) in enumerate(s_cases):
    runs = [[mold_of(py(st, k, False)) for st, k in SARGS]] * 2
    runs.append([mold_of(py(st, k, t >= 2)) for t, (st, k) in enumerate(SARGS)])
    for j, (kind, want) in enumerate(zip(["calls", "loop", "rebound"], runs)):
        k = base + 3 * n + j
        expect("%s (%s)" % (code, kind), got[k] if k < len(got) else None, "[" + " ".join(want) + "]")
finish()
