"""hex-to-rgb against python3's own reading of hexadecimal digits, distance? against math.hypot."""
import math
import random

import guitest

rng = random.Random(60)
HEX = "0123456789abcdefABCDEF"


def hex_cases():
    cases = []
    for n in (3, 6, 8):
        for _ in range(40):
            cases.append("".join(rng.choice(HEX) for _ in range(n)))
    # characters that are no hexadecimal digits, at every place of a short form
    for bad in "gGzZ":
        for at in range(3):
            s = list("a5F")
            s[at] = bad
            cases.append("".join(s))
    cases += ["1234", "12345", "1234567", "123456789", "12345G", "1234567Z"]
    return cases


def expected_colour(s):
    try:
        digits = [int(c, 16) for c in s]
    except ValueError:
        return "none"
    if len(s) == 3:
        return ".".join(str(17 * d) for d in digits)
    if len(s) in (6, 8):
        return ".".join(str(int(s[i:i + 2], 16)) for i in range(0, len(s), 2))
    return "none"


cases = hex_cases()
script = "\n".join('print mold hex-to-rgb #%s' % s for s in cases)
points = [((rng.randint(-500, 500), rng.randint(-500, 500)), (rng.randint(-500, 500), rng.randint(-500, 500)))
          for _ in range(40)]
script += "\n" + "\n".join('print mold distance? %dx%d %dx%d' % (a[0], a[1], b[0], b[1]) for a, b in points)
faces = [((rng.randint(0, 300), rng.randint(0, 300), rng.randint(1, 90), rng.randint(1, 90)),
          (rng.randint(0, 300), rng.randint(0, 300), rng.randint(1, 90), rng.randint(1, 90)))
         for _ in range(20)]
script += "\n" + "\n".join(
    'print mold distance? make face! [offset: %dx%d size: %dx%d] make face! [offset: %dx%d size: %dx%d]'
    % (a + b) for a, b in faces)

run = guitest.run_zem(script)
guitest.check_equal(run.returncode, 0, "status (%s)" % run.stderr.strip())
lines = run.stdout.splitlines()
guitest.check_equal(len(lines), len(cases) + len(points) + len(faces), "lines printed")
for s, line in zip(cases, lines):
    guitest.check_equal(line, expected_colour(s), "hex-to-rgb #" + s)
for (a, b), line in zip(points, lines[len(cases):]):
    guitest.check(abs(float(line) - math.hypot(a[0] - b[0], a[1] - b[1])) < 1e-9,
                  "distance? %r %r: %s" % (a, b, line))
for (a, b), line in zip(faces, lines[len(cases) + len(points):]):
    want = math.hypot(a[0] + a[2] / 2 - b[0] - b[2] / 2, a[1] + a[3] / 2 - b[1] - b[3] / 2)
    guitest.check(abs(float(line) - want) < 1e-9, "distance? of faces %r %r: %s" % (a, b, line))
guitest.done()
