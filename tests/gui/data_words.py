"""A script's assignment to a word holding data never reaches the GUI engine's or the console's own
code: with the console window open, after `W: 5`, `W: "linux"` or `W: none` for every global word
that holds data when start-up ends (read from the running system), layouts, windows, drawing and
the console's terminal give what they give without the assignment. Each case runs in a fresh
process and is compared line by line with a run that assigns nothing; a line that names W itself is
left out. The typeset words stay live by design and are not assigned."""
import concurrent.futures
import os
import re
import subprocess

import guitest as g

CONSOLE_RUN = os.path.join(os.path.dirname(g.zem_gui_run()), "zem-console-run")
HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "console", "support", "open_console.zem"), encoding="utf-8") as f:
    OPEN = f.read()

LIST = """Zem []
_out: copy []
foreach _w words-of system/words [
\tif all [value? _w  not any-function? get/any _w  not typeset? get/any _w][append _out _w]
]
write-stdout mold _out"""

LINES = [
    'lay: layout [text "hi" button "OK" field "x" check "c" drop-list data ["a" "b"] area "t" '
    'panel [text "in"]] collect [foreach f lay/pane [keep reduce [f/type f/offset f/size f/text]]]',
    'view/no-wait lay show lay unview/only lay length? system/view/screens/1/pane',
    'view/no-wait layout [b: button "x" on-click [b/text: "y"]] do-actor b none \'click unview b/text',
    'size-text make face! [type: \'text text: "hello"]',
    'img: draw 20x20 [pen blue box 2x2 18x18] reduce [img/size pick img 2x2 pick img 10x10]',
    'f: make face! [type: \'field text: "a" size: 80x24] f/text: "b" reduce [f/text f/size]',
    'print "one^/two" collect [foreach l skip tail t/lines -2 [keep copy head l]]',
    'help pad length? t/lines',
    'prin "x" print [1 #(none) "a"] t/resize 500x300 t/adjust-console-size 500x300 system/console/size',
    'ctx/console/size',
    'probe system/view/fonts/size',
]

HARNESS = """Zem []
{open}
_do: :do _try: :try _w: :write-stdout _mold: :mold _foreach: :foreach _append: :append _quit: :quit
_lines: [{lines}]
{assign}
_foreach _line _lines [_w _append _mold/all _try [_do _line] "^/@@^/"]
_quit/return 0
"""


def names(line, word):
    """Whether the line names the word where a value can stand (not as a refinement or a file)."""
    return any(t.lower() == word.lower()
               for t in re.findall(r"(?:^|[\s\[(/])([A-Za-z][\w?!*~-]*)", line.replace("%", " %")))


def run(text, name):
    path = os.path.join(os.environ["HOME"], name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    try:
        return subprocess.run([CONSOLE_RUN, path], capture_output=True, text=True, timeout=600,
                              stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return None


def case(n, assign):
    quoted = " ".join("{" + line.replace("^", "^^") + "}" for line in LINES)
    r = run(HARNESS.format(open=OPEN, lines=quoted, assign=assign), "case%d.zem" % n)
    return r, ([] if r is None else r.stdout.split("@@\n")[:-1])


listed = run(LIST, "list.zem")
words = [w for w in listed.stdout.strip()[1:-1].split() if not w.startswith("_")]
g.check({"system", "none", "true", "lf", "gui-console-ctx"} <= set(words),
        "the data words are listed: status %d, %r %r" % (listed.returncode, listed.stdout[:300], listed.stderr[:300]))

base_run, base = case(0, "")
g.check(base_run is not None and base_run.returncode == 0 and len(base) == len(LINES) and "make error!" not in base_run.stdout,
        "baseline: %r" % (base_run and (base_run.returncode, base_run.stdout[-800:], base_run.stderr[:300]),))
# Under collector stress (the sanitizer build) each word takes one of the three values in turn: the
# release build runs the whole table.
VALUES = ("5", '"linux"', "none")
assigns = ([f"{word}: {VALUES[i % 3]}" for i, word in enumerate(words)] if os.environ.get("ZEM_GC_STRESS")
           else [f"{word}: {value}" for word in words for value in VALUES])
with concurrent.futures.ThreadPoolExecutor(4) as pool:
    for assign, (r, got) in zip(assigns, pool.map(case, range(1, len(assigns) + 1), assigns)):
        word = assign.split(":")[0]
        ran = r is not None and r.returncode == 0 and len(got) == len(LINES)
        g.check(ran, "%s: %s" % (assign, "no end in 600 s" if r is None else
                                 "status %d, %d results, stderr %r" % (r.returncode, len(got), r.stderr[:300])))
        if not ran:
            continue
        for line, want, have in zip(LINES, base, got):
            if not names(line, word):
                g.check_equal(have, want, "%s, then %s" % (assign, line))
g.done()
