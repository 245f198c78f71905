"""The console's buffer with the real text layout: printed texts (made by python3, cut and split by
its twin of the output path) compared byte for byte with the buffer lines, the visual line counts
that the layout gives kept in step, the line limit, output during input on a full buffer, and clean."""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "support"), os.path.join(HERE, os.pardir, "support")]  # also from pending/
import console_fixture as c  # noqa: E402
import guitest as g  # noqa: E402
import twins  # noqa: E402

c.require_console()

said, _ = c.run('say "cols" system/console/size/x')
cols = int(said.get("cols", "0"))
g.check(cols > 10, "the console has columns: %d" % cols)

# Each text printed into a fresh buffer; the buffer lines written out as UTF-8.
texts = twins.samples(random.Random(62), cols)
body = ['t/max-lines: 5000', 'counted: func [/local n][n: 0 foreach c t/nlines [n: n + c] reduce ['
        'n = t/line-cnt  (length? t/nlines) = length? t/lines  t/heights = (t/nlines * t/line-h)]]']
for i, (name, text) in enumerate(texts):
    path = g.tmp_path("in%d.txt" % i)
    with open(path, "wb") as f:
        f.write(text.encode("utf-8"))
    body.append("""t/clean clear t/lines clear t/nlines clear t/heights clear t/flags t/line-cnt: 0
print read %%%s
o: make string! 0 foreach l t/lines [append o l append o newline] write %%%s o
say "counts%d" counted""" % (path, g.tmp_path("out%d.txt" % i), i))
said, _ = c.run("\n".join(body), timeout=300)
for i, (name, text) in enumerate(texts):
    want = "".join(line + "\n" for line in twins.printed_lines(text, cols)).encode("utf-8")
    try:
        with open(g.tmp_path("out%d.txt" % i), "rb") as f:
            got = f.read()
    except OSError:
        got = b""
    g.check(got == want, "%s: the buffer lines are the twin's" % name)
    g.check_equal(said.get("counts%d" % i), "[true true true]", "%s: visual line counts in step" % name)

said, _ = c.run("""
t/clean clear t/lines clear t/nlines clear t/heights clear t/flags t/line-cnt: 0
t/max-lines: 3
foreach [ch n] [#"a" 1 #"b" 100 #"c" 200 #"d" 1 #"e" 170 #"f" 90 #"g" 250 #"h" 10] [
	print append/dup make string! n ch n
]
n: 0 foreach c t/nlines [n: n + c]
say "kept" reduce [first t/lines/1 first t/lines/2 first t/lines/3 n = t/line-cnt length? t/nlines]
say "dropped" copy/part head t/lines (index? t/lines) - 1
""")
g.check_equal(said.get("kept"), '[#"f" #"g" #"h" true 3]', "max-lines 3 after a..h")
# The entries advanced past wait in the buffer for its compaction, their texts let go.
g.check_equal(said.get("dropped"), '[none none]', "dropped lines keep no text")

# Output while an input line waits on a full buffer: the input line and the selection follow
# their lines; clean leaves the prompt and the input.
said, _ = c.run("""
t/max-lines: 4
print "one" print "two"
input-line ">> " "xy"
append t/selects [1 2 3 4]
print "out1" print "out2"
say "input" reduce [t/line-pos pick t/lines t/line-pos t/selects]
t/clean
say "clean" reduce [t/lines t/line-cnt ctx/scroller/position]
""")
g.check_equal(said.get("input"), '[2 ">> xy" [1 1 2 4]]', "input line and selection after drops")
g.check_equal(said.get("clean"), '[[">> xy"] 1 1]',
              "clean with an input line")
g.done()
