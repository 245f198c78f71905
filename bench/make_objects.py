# Objects made in a loop: 300,000 instances of a class (twin of make_objects.zem).
class Proto:
    def __init__(self, name=None, size=0, tags=None):
        self.name = name
        self.size = size
        self.tags = tags


class Spec:
    def __init__(self, name, size, tags):
        self.name = name
        self.size = size
        self.tags = tags


def main():
    total = 0
    for i in range(1, 150001):
        a = Proto(name="a", size=i)
        b = Spec("b", i * 2, None)
        total = total + (a.size + b.size) % 1000
    print(total)


main()
