# A string joined from five pieces in a loop, 500,000 times (twin of rejoin_loop.zem).
def main():
    name = "item"
    total = 0
    for i in range(1, 500001):
        s = "".join([name, "-", str(i), ": ", str(i * 2)])
        total += len(s)
    print(total)


main()
