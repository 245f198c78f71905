# Standard input read line by line, 9.6 MB (twin of stdin_lines.zem).
import sys


def main():
    lines = chars = 0
    for line in sys.stdin:
        lines += 1
        chars += len(line) - 1
    print(lines, chars)


main()
