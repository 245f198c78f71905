# 5 MB of records scanned with character classes, each field copied (twin of parse_copy.zem).
import re


def main():
    text = "".join("name%d: %d, tag-%d;\n" % (i, i % 1000 * 3, i % 17) for i in range(1, 200001))
    record = re.compile(r"([a-z-]+)[0-9]+: ([0-9]+), ([a-z-]+[0-9]+);\n")
    names = total = tags = 0
    for m in record.finditer(text):
        names += 1
        total += int(m.group(2))
        tags += len(m.group(3))
    print(len(text), names, total, tags)


main()
