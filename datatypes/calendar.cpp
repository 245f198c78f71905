// Calendar arithmetic on day numbers: dates, leap years, weekdays, weeks and zones.
#include "datatypes/calendar.h"

#include <cmath>

namespace zem::calendar {

bool leap_year(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int32_t month_length(int32_t year, int32_t month) {
  static const int8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

namespace {

// The algorithm of 400-year eras, for day numbers past the range of the one below.
Ymd from_days_by_eras(int64_t n) {
  const int64_t era = (n >= 0 ? n : n - 146096) / 146097;
  const uint32_t doe = uint32_t(n - era * 146097);                         // 0-146096
  const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0-399
  const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);             // 0-365
  const uint32_t mp = (5 * doy + 2) / 153;                                  // 0 = March ... 11
  Ymd d;
  d.day = int32_t(doy - (153 * mp + 2) / 5 + 1);
  d.month = int32_t(mp < 10 ? mp + 3 : mp - 9);
  d.year = int32_t(int64_t(yoe) + era * 400 + (d.month <= 2));
  return d;
}

}  // namespace

Ymd from_days(int64_t n) {
  // Shifted by whole eras to a count from 0, the century, the year of the century, the day of
  // the year from 1 March and the month come from 32-bit multiplications and shifts (the
  // divisions are by constants) for every date of years -40,000 to about 2,900,000
  constexpr int64_t kEras = 100, kShift = 146097 * kEras;
  const uint64_t s = uint64_t(n + kShift);
  if (s >= (uint64_t{1} << 30)) return from_days_by_eras(n);
  const uint32_t n1 = 4 * uint32_t(s) + 3;
  const uint32_t century = n1 / 146097, day_of_century = n1 % 146097 / 4;
  const uint64_t p2 = uint64_t{2939745} * (4 * day_of_century + 3);
  const uint32_t year_of_century = uint32_t(p2 >> 32), day_of_year = uint32_t(p2) / 2939745 / 4;
  const uint32_t n3 = 2141 * day_of_year + 197913;
  const uint32_t month = n3 >> 16, day = (n3 & 0xFFFF) / 2141;
  const bool next_year = day_of_year >= 306;  // January and February
  return {int32_t(int64_t(100 * century + year_of_century + next_year) - 400 * kEras),
          int32_t(next_year ? month - 12 : month), int32_t(day + 1)};
}

int64_t year_start(int32_t year) { return to_days(year, 1, 1); }

int32_t year_day(int64_t n) { return int32_t(n - year_start(from_days(n).year) + 1); }

int32_t week(int64_t n) {
  int64_t j = year_start(from_days(n).year);
  int64_t e = floor_mod(j + 3, 7);  // weekday of 1 January, 0 = Sunday
  return int32_t((n - j + 1 + e - 1) / 7 + 1);
}

int64_t iso_week_one(int32_t year) {
  int64_t j = year_start(year);
  int64_t w = floor_mod(j + 2, 7);  // 0 = Monday
  return w < 4 ? j - w : j - w + 7;
}

int32_t iso_week(int64_t n) {
  int32_t year = from_days(n).year;
  int64_t start = iso_week_one(year);
  // Days before week 1 belong to the last week of the year before.
  if (n < start) start = iso_week_one(year - 1);
  else if (n >= iso_week_one(year + 1)) return 1;
  return int32_t((n - start) / 7 + 1);
}

int32_t zone_seconds(uint32_t bits) {
  int32_t s = int32_t((bits >> 2) & 15) * 3600 + int32_t(bits & 3) * 900;
  return (bits & kZoneSign) ? -s : s;
}

uint32_t zone_bits(int32_t hours, int32_t minutes) {
  bool negative = hours < 0 || (hours == 0 && minutes < 0);
  uint32_t h = uint32_t(hours < 0 ? -int64_t(hours) : hours) & 15;
  uint32_t q = (uint32_t(minutes < 0 ? -int64_t(minutes) : minutes) / 15) & 3;
  uint32_t bits = h << 2 | q;
  return bits && negative ? bits | kZoneSign : bits;
}

}  // namespace zem::calendar
