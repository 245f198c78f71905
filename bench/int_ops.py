# An integer loop of and, shift, remainder and addition, two million turns (twin of int_ops.zem).
def main():
    h = 0
    i = 0
    while i < 2000000:
        h = (h + (i & 255) + (i >> 3)) % 1000003
        i = i + 1
    print(h)


main()
