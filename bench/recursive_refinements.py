# A recursive function with keyword options and locals, 1.2 million calls (twin of
# recursive_refinements.zem).
def walk(n, deep=False, d=None, count=False, c=None):
    local_sum = n
    if n > 0:
        local_sum = local_sum + walk(n - 1, deep=True, d=d + 1)
        if count:
            local_sum = local_sum + c
    return local_sum % 1000


def main():
    total = 0
    for i in range(1, 60001):
        total = total + walk(19, deep=True, d=0, count=True, c=i % 7)
    print(total)


main()
