# Walks over a 100,000-value list forwards, backwards, by twos and by index (twin of
# series_walks.zem).
def main():
    b = [i % 100 for i in range(1, 100001)]
    total = 0
    for _ in range(5):
        for x in b:
            total += x
        p = len(b)
        while True:
            p -= 1
            total += b[p]
            if p == 0:
                break
        p = 0
        while p < len(b):
            total += b[p]
            p += 2
        for i in range(1, 50001):
            total += b[i * 2 - 1]
    print(total)


main()
