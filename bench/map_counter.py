# A dict as a counter: two million words counted over 5,000 string keys (twin of map_counter.zem).
def main():
    words = ["w" + str(i * 7919 % 100003) for i in range(1, 5001)]
    counts = {}
    for i in range(1, 2000001):
        w = words[i % 5000]
        counts[w] = 1 + counts.get(w, 0)
    print(len(counts), counts[words[0]])


main()
