# Set operations on 200,000 equal values and on 200,000 distinct ones (twin of set_ops_equal.zem),
# keeping first-seen order as the Zem natives do.
def ordered(values):
    return list(dict.fromkeys(values))


def main():
    same = [1] * 200000
    distinct = list(range(1, 200001))
    n = 0
    n += len([v for v in ordered(same) if v in set(same)])
    n += len(ordered(same + distinct))
    s = set(same)
    n += len([v for v in ordered(distinct) if v not in s])
    d = set(distinct)
    n += len([v for v in ordered(same) if v not in d] + [v for v in ordered(distinct) if v not in s])
    n += len(ordered(same))
    n += len([v for v in ordered(distinct) if v in d])
    print(n)


main()
