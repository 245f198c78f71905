# Methods of 1,000 objects made from one class, 600,000 calls (twin of object_methods.zem).
class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def move(self, dx, dy):
        self.x = self.x + dx
        self.y = self.y + dy

    def norm2(self):
        return self.x * self.x + self.y * self.y


def main():
    points = [Point(i, i * 2) for i in range(1, 1001)]
    total = 0.0
    for _ in range(300):
        for p in points:
            p.move(1, 2)
            total = total + p.norm2()
    print(total)


main()
