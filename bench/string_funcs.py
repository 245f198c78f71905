# String functions in a loop: strip, find, upper, replace, split, int, indexing (twin of
# string_funcs.zem).
def main():
    n = found = parts = chars = 0
    for i in range(1, 100001):
        s = "  Item-" + str(i % 1000) + " of the List  "
        t = s.strip()
        if "list" in t.lower():
            found += 1
        u = t.upper()
        u = u.replace("-", "_")
        p = t.split(" ")
        parts += len(p)
        n += int(p[0].split("-")[1])
        if u[0] == "I":
            chars += 1
    print(found, parts, n, chars)


main()
