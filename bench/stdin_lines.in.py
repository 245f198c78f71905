# The standard input of stdin_lines: 300,000 lines, about 9.6 MB.
import sys

out = sys.stdout
for i in range(300000):
    out.write("line %06d, some words: %d\n" % (i, i * 7))
