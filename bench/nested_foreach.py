# A loop inside a loop over 1,000 lists of 1,000 integers, three times (twin of nested_foreach.zem).
def main():
    rows = [[i + j for j in range(1, 1001)] for i in range(1, 1001)]
    total = 0.0
    for _ in range(3):
        for row in rows:
            for x in row:
                total = total + x
    print(total)


main()
