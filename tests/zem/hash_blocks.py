"""hash! against a plain block: a generated sequence of block actions (append, insert, change,
poke, remove, take, clear, reverse, move, swap, remove-each, sort, trim, random, put and set-path
writes) is applied to a hash! and to a block holding the same values, with many duplicates; after
each step `find` and `select` (plain, /case, /part, /last, from several heads) must answer the same
positions and values on both. Copies (whole and /part) are checked the same way while their
source keeps changing, so a copy that shared its source's index would show. Some steps grow the
series past the size where the index is rebuilt rather than shifted."""
import os
import random

from support.driver import check, finish, script

# Value tokens with duplicates under find's equality: case variants, word kinds, -0.0 and 0.0,
# and types that the index does not cover (searched cell by cell).
TOKENS = ['0', '1', '2', '3', '"a"', '"A"', '"b"', 'a', 'A', 'b', 'a:', 'B:', ':a', "'a", '/a', '#a',
          '#"a"', '#"A"', '1.0', '0.0', '-0.0', '%a', '<a>', '1x2', '1.2.3', '$1', '(none)', '[1 2]']
KEYS = ['1', '"a"', '"A"', "'a", "'A", "'b"]
PRELUDE = r"""
probes: reduce [0 1 2 3 4 "a" "A" "b" "c" %a <A> #"a" #"A" 1.0 0.0 -0.0 1x2 1.2.3 $1 none]
append probes [a A b c a: B: :a 'a /a #a]
append/only probes [1 2]
checks: 0
at-or-none: func [r] [either none? r [0] [index? r]]
compare-pair: func [step what x y /local starts] [
  if not strict-equal? mold to block! x mold y [print ["BAD" step what "contents" mold x "vs" mold y] exit]
  starts: reduce [1 2 3 (length? y) - 1 1 + length? y]
  foreach s starts [
    if all [greater? s 0 lesser-or-equal? s 1 + length? y] [
      foreach v probes [
        checks: checks + 1
        foreach [name p q] reduce [
          "find" at-or-none find/only at x s :v at-or-none find/only at y s :v
          "find/case" at-or-none find/only/case at x s :v at-or-none find/only/case at y s :v
          "find/part" at-or-none find/only/part at x s :v 3 at-or-none find/only/part at y s :v 3
          "find/last" at-or-none find/only/last at x s :v at-or-none find/only/last at y s :v
          "select" mold select/only at x s :v mold select/only at y s :v
          "select/case" mold select/only/case at x s :v mold select/only/case at y s :v
        ] [
          if not strict-equal? p q [print ["BAD" step what name s mold :v mold p mold q]]
        ]
      ]
    ]
  ]
]
h: make hash! []  b: copy []
c: make hash! []  cb: copy []
"""


def values(rng, n):
    return "compose [" + " ".join(rng.choice(TOKENS) for _ in range(n)) + "]"


def step_code(rng):
    """One action as a template: X the series changed, C the copy (hash! side and block side)."""
    size = rng.randint(0, 30)
    i, j, m = rng.randint(1, size + 1), rng.randint(1, size + 1), rng.randint(1, size + 1)
    k = rng.randint(0, 4)
    value = f"pick {values(rng, 1)} 1"
    table = {
        "append": f"append X {values(rng, rng.randint(1, 3))}",
        "insert": f"insert at X {i} {values(rng, rng.randint(1, 3))}",
        "change": f"change at X {i} {values(rng, rng.randint(1, 3))}",
        "change/part": f"change/part at X {i} {values(rng, rng.randint(0, 3))} {k}",
        "poke": f"if lesser-or-equal? {m} length? X [poke X {m} pick {values(rng, 1)} 1]",
        "remove": f"remove at X {i}",
        "remove/part": f"remove/part at X {i} {k}",
        "take": f"take at X {i}",
        "take/part": f"take/part at X {i} {k}",
        "take/last": "take/last X",
        "clear": f"clear at X {max(i, 16)}",
        "reverse": f"reverse at X {i}",
        "reverse/part": f"reverse/part at X {i} {k}",
        "move": f"move at X {i} at X {j}",
        "move/part": f"move/part at X {i} at X {j} {k}",
        "swap": f"swap at X {i} at X {j}",
        "remove-each": f"remove-each v at X {i} [equal? type? :v {rng.choice(['integer!', 'string!', 'word!', 'char!', 'float!'])}]",
        "sort": "sort X",
        "sort/case": "sort/case X",
        "trim": "trim X",
        "random": "random/seed 7 random X",
        "put": f"put X {rng.choice(KEYS)} {value}",
        "set-path": f"if lesser-or-equal? {m} length? X [X/{m}: {value}]",
        "set-path-key": f"attempt [X/{rng.choice(['a', 'b', '1'])}: {value}]",
        "append/dup": f"append/dup X {values(rng, 1)} {k}",
        "copy": "C: copy X",
        "copy/part": f"C: copy/part at X {i} {k + 2}",
        "change-copy": f"append C {values(rng, 2)} insert C {values(rng, 1)} remove at C 2",
    }
    kind = rng.choice(list(table))
    return kind, table[kind]


BIG = """append/dup h compose [1 "a" a (none) 0.0] 8000 append/dup b compose [1 "a" a (none) 0.0] 8000
insert h ["A"] insert b ["A"] change/part next h [x] 3 change/part next b [x] 3 reverse/part h 35000 reverse/part b 35000
compare-pair STEP "big" h b
remove/part h 20000 remove/part b 20000 move/part h tail h 5000 move/part b tail b 5000
compare-pair STEP "big-removed" h b
clear at h 30 clear at b 30"""


def build_script(seed, steps, big=True):
    rng = random.Random(seed)
    lines = [PRELUDE]
    for n in range(steps):
        if big and n in (steps // 3, 2 * steps // 3):
            # Past the size where shifting gives way to a rebuild of the index.
            lines.append(BIG.replace("STEP", str(n)))
        kind, code = step_code(rng)
        lines.append(code.replace("X", "h").replace("C", "c") + "  " + code.replace("X", "b").replace("C", "cb"))
        lines.append(f'compare-pair {n} "{kind}" h b')
        lines.append(f'compare-pair {n} "{kind} (copy)" c cb')
    lines.append('print ["CHECKS" checks]')
    return "\n".join(lines) + "\n"


# The sanitizer build under collector stress runs a short sequence without the big steps, which
# the plain build covers.
STRESSED = bool(os.environ.get("ZEM_GC_STRESS"))
for seed in ((1,) if STRESSED else (1, 2, 3)):
    r = script(build_script(seed, 40 if STRESSED else 400, big=not STRESSED), header=False, text=True)
    out = r.stdout.splitlines()
    bad = [l for l in out if l.startswith("BAD")]
    checks = [l for l in out if l.startswith("CHECKS")]
    if check(f"seed {seed}", r.returncode == 0 and not bad and checks,
             f"status {r.returncode}\n" + "\n".join(bad[:10]) + "\n" + r.stderr[-2000:]):
        check(f"seed {seed}", int(checks[0].split()[1]) >= (1000 if STRESSED else 10000), f"only {checks[0]}")

finish()
