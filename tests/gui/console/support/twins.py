"""The python3 twin of the terminal's output path: the buffer lines one print leaves in an empty
terminal, and the sample texts the tests print."""


def printed_lines(text, cols):
    """A print of `text` (with its line feed) into an empty terminal of `cols` columns: texts over
    100000 characters keep 90000 + a line "..." + 10000, lines are split at line feeds, and a line
    of 30 widths or more is cut into lines of one width."""
    if len(text) > 100000:
        text = text[:90000] + "\n...\n" + text[-10000:]
    lines = []
    for piece in text.split("\n"):
        if len(piece) < 30 * max(1, cols):
            lines.append(piece)
        else:
            width = max(1, cols)
            lines += [piece[i:i + width] for i in range(0, len(piece), width)]
    return lines


def sample(n, rng, line_feeds=False):
    """n characters of letters, digits, spaces and characters of 2, 3 and 4 UTF-8 bytes."""
    alphabet = "abcdefghijklmnopqrstuvwxyz0123456789 \u00e9\u4e2d\U0001F600"
    if line_feeds:
        alphabet += "\n"
    return "".join(rng.choice(alphabet) for _ in range(n))


def samples(rng, cols):
    """(name, text) of the cut and split cases for a console of `cols` columns."""
    return [
        ("exactly 100000 characters", sample(100000, rng)),
        ("100001 characters", sample(100001, rng)),
        ("100001 characters with line feeds", sample(100001, rng, True)),
        ("one character under 30 widths", sample(30 * cols - 1, rng)),
        ("30 widths", sample(30 * cols, rng)),
        ("lines around 30 widths", "\n".join(sample(n, rng) for n in
                                             (30 * cols - 1, 30 * cols, 30 * cols + 1, 50 * cols, 0))),
    ]
