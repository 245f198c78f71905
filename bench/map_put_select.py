# put and select on dicts with name and integer keys, one million times each (twin of
# map_put_select.zem).
def main():
    keys = ["k" + str(i) for i in range(1, 1001)]
    wm = {}
    im = {}
    for i in range(1, 1000001):
        k = keys[i % 1000]
        wm[k] = 1 + wm.get(k, 0)
        j = i % 997
        im[j] = 1 + im.get(j, 0)
    print(len(wm), wm[keys[0]], len(im), im[0])


main()
