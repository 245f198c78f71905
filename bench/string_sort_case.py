# Sorts one million strings of mixed case, case-sensitively (twin of string_sort_case.zem).
import random


def main():
    random.seed(1)
    prefixes = ["Item-", "item-", "ITEM-"]
    b = [prefixes[i % 3] + str(random.randint(1, 1000000000)) for i in range(1, 1000001)]
    b.sort()
    print(len(b))


main()
