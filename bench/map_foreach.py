# A loop over the items of a dict of 10,000 pairs, 100 times (twin of map_foreach.zem).
def main():
    m = {"k" + str(i): i for i in range(1, 10001)}
    total = 0.0
    chars = 0
    for _ in range(100):
        for k, v in m.items():
            total += v
            chars += len(k)
    print(total, chars)


main()
