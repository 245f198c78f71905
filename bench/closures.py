# Closures: adders and counter objects, 600,000 calls (twin of closures.zem).
def make_adder(n):
    return lambda x: x + n


def make_counter():
    count = 0

    def bump():
        nonlocal count
        count = count + 1
        return count
    return bump


def main():
    adders = [make_adder(i) for i in range(1, 101)]
    counters = [make_counter() for _ in range(100)]
    total = 0
    last = 0
    for k in range(1, 3001):
        for add in adders:
            total = total + add(k)
        for c in counters:
            last = c()
    print(total, last)


main()
