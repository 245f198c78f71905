# Date arithmetic: days added, differences and weekdays, 300,000 times (twin of date_math.zem).
from datetime import date, timedelta


def main():
    d0 = date(2000, 1, 1)
    total = 0
    for i in range(1, 300001):
        d = d0 + timedelta(days=i % 3650)
        total += (d - d0).days + d.isoweekday() + d.month
    print(total)


main()
