from array import array


def main():
    v = array("i", [3]) * 1000000
    total = 0
    for x in v:
        total = total + x
    print(total)


main()
