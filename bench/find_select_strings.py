# Strings found and values selected in a 400,000-value list (twin of find_select_strings.zem).
def main():
    b = []
    for i in range(1, 200001):
        b.append("key" + str(i))
        b.append(i)
    found = total = 0
    for i in range(1, 41):
        k = "key" + str(i * 4999)
        if k in b:
            found += 1
        total += b[b.index(k) + 1]
    print(found, total)


main()
