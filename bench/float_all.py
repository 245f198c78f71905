# A Mandelbrot set of 200x100 points, a float loop (twin of float_all.zem).
def main():
    inside = 0
    for row in range(1, 101):
        for col in range(1, 201):
            cr = (col - 1) / 80.0 - 2.0
            ci = (row - 1) / 50.0 - 1.0
            zr = 0.0
            zi = 0.0
            k = 0
            while k < 100 and zr * zr + zi * zi <= 4.0:
                t = zr * zr - zi * zi + cr
                zi = 2.0 * zr * zi + ci
                zr = t
                k = k + 1
            if k == 100:
                inside = inside + 1
    print(inside)


main()
