# A string grown to 20 MB by repeated characters, five times (twin of append_dup.zem).
def main():
    n = 0
    for _ in range(5):
        s = ""
        for i in range(2000):
            s += "x" * 10000
        n += len(s)
    print(n)


main()
