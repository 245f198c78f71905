# repr and str of nested data, 2,000 times (twin of mold_nested.zem).
def main():
    data = [[i, "text", 1.5, ["a", "b", "c"], [i * 2, "inner", ["x", "y"]]] for i in range(1, 101)]
    n = 0
    for _ in range(2000):
        n += len(repr(data))
        n += len(str(data))
    print(n)


main()
