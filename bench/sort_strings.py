# The default sort of 200,000 strings, three times, case-insensitive as Zem's default sort is (twin
# of sort_strings.zem).
def main():
    b = ["Name" + str(i * 7919 % 200003) + "x" for i in range(1, 200001)]
    for _ in range(3):
        c = sorted(b, key=str.lower)
    print(c[0], c[-1])


main()
