// The calendar arithmetic against python3's datetime (tests/data/gen_calendar_tables.py writes
// calendar_tables.txt at build time).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datatypes/calendar.h"
#include "tests/unit/test_data.h"

namespace zem::calendar {
namespace {

// Reads the table file from its start on every call and keeps the numeric fields of each line
// whose first word equals kind. The checks do not stop the test, so a missing file gives an empty
// vector, and the empty-result check then names the kind.
std::vector<std::vector<long>> records(const std::string& kind) {
  std::ifstream in(test::test_data("calendar_tables.txt"));
  EXPECT_TRUE(in);
  std::vector<std::vector<long>> out;
  std::string line, head;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    s >> head;
    if (head != kind) continue;
    std::vector<long> fields;
    for (long v; s >> v;) fields.push_back(v);
    out.push_back(fields);
  }
  EXPECT_FALSE(out.empty()) << kind;
  return out;
}

// Checks that from_days inverts to_days for one date; n is streamed into each message so that a
// failure names the day number.
void expect_round_trip(long y, long m, long d, int64_t n) {
  Ymd back = from_days(n);
  EXPECT_EQ(back.year, y) << n;
  EXPECT_EQ(back.month, m) << n;
  EXPECT_EQ(back.day, d) << n;
}

TEST(Calendar, EveryDayOf1900To2100) {
  auto months = records("month");
  // 1900 through 2100 inclusive is 201 years, so the table must hold 2412 month records.
  EXPECT_EQ(months.size(), 201u * 12);
  for (const auto& r : months) {
    // A month record holds the year, the month, the day number of the month's first day and its
    // length in days.
    long y = r[0], m = r[1], first = r[2], length = r[3];
    EXPECT_EQ(month_length(int32_t(y), int32_t(m)), length) << y << "-" << m;
    for (long d = 1; d <= length; d++) {
      int64_t n = to_days(int32_t(y), int32_t(m), int32_t(d));
      // Day numbers within a month are consecutive, so the 15th must equal first + 14. ASSERT
      // stops at the first gap, since every later day would be off as well.
      ASSERT_EQ(n, first + d - 1) << y << "-" << m << "-" << d;
      expect_round_trip(y, m, d, n);
    }
  }
  EXPECT_EQ(to_days(1970, 1, 1), kUnixEpochDay);
  EXPECT_EQ(to_days(2000, 1, 1), 730425);
}

TEST(Calendar, FieldsOfDates) {
  for (const auto& r : records("date")) {
    // A date record holds year, month, day, day number, weekday, day of year, ISO week and the %U
    // week, in that order.
    long y = r[0], m = r[1], d = r[2], n = r[3];
    std::string at = std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
    ASSERT_EQ(to_days(int32_t(y), int32_t(m), int32_t(d)), n) << at;
    expect_round_trip(y, m, d, n);
    EXPECT_EQ(weekday(n), r[4]) << at;
    EXPECT_EQ(year_day(n), r[5]) << at;
    EXPECT_EQ(iso_week(n), r[6]) << at;
    // %U counts the Sundays passed; the week of 1 January is week 1 whatever its weekday.
    bool starts_on_sunday = weekday(year_start(int32_t(y))) == 7;
    // A year starting on a Monday has %U week 0 on 1 January, so week() must give 1 there; a year
    // starting on a Sunday already has %U week 1 and gets no offset. weekday() numbers Sunday as
    // 7.
    EXPECT_EQ(week(n), r[7] + (starts_on_sunday ? 0 : 1)) << at;
  }
}

TEST(Calendar, YearsZeroAndBefore) {
  for (const auto& r : records("early")) {
    long y = r[0], m = r[1], d = r[2], n = r[3];
    ASSERT_EQ(to_days(int32_t(y), int32_t(m), int32_t(d)), n) << y << "-" << m << "-" << d;
    expect_round_trip(y, m, d, n);
  }
  // Truncating divisions would make these pairs one day each.
  EXPECT_EQ(to_days(0, 2, 29) + 1, to_days(0, 3, 1));
  // Year -4, like year 0, is divisible by 4 and so has a 29 February.
  EXPECT_EQ(to_days(-4, 2, 29) + 1, to_days(-4, 3, 1));
}

TEST(Calendar, EveryDayFromMinus9999To9999RoundTrips) {
  // n is advanced once per generated day, so the loop checks that consecutive day numbers walk the
  // calendar without gaps, and that year_start matches the running count at each 1 January.
  int64_t n = to_days(-9999, 1, 1);
  for (int32_t y = -9999; y <= 9999; y++) {
    EXPECT_EQ(year_start(y), n) << y;
    for (int32_t m = 1; m <= 12; m++) {
      for (int32_t d = 1; d <= month_length(y, m); d++, n++) {
        Ymd back = from_days(n);
        if (back.year != y || back.month != m || back.day != d) {
          // FAIL() returns from the test at the first mismatch instead of reporting every later
          // day.
          FAIL() << y << "-" << m << "-" << d << " came back as " << back.year << "-" << back.month << "-"
                 << back.day;
        }
      }
    }
  }
}

// Day numbers far from today (a date plus a large integer) take the eras' road: both roads give
// back the day number they were handed, on each side of where the one hands over to the other.
TEST(Calendar, DayNumbersOnBothRoadsComeBack) {
  // shift is 100 cycles of 146097 days (40,000 years). The other edges are 2^30 - shift =
  // 1,059,132,124, plus and minus 3,000,000,000, and the first and last days of years -16384 and
  // 16383; 800 days on each side of every edge are tried.
  const int64_t shift = 146097 * 100, edges[] = {-shift, (int64_t{1} << 30) - shift, -3000000000, 3000000000,
                                                  to_days(-16384, 1, 1), to_days(16383, 12, 31)};
  for (int64_t edge : edges) {
    for (int64_t n = edge - 800; n <= edge + 800; n++) {
      Ymd back = from_days(n);
      // The date is checked for validity before it is converted back, because to_days rolls an
      // out-of-range day over and could still return n for an invalid date.
      ASSERT_TRUE(back.month >= 1 && back.month <= 12 && back.day >= 1 &&
                  back.day <= month_length(back.year, back.month))
          << n;
      ASSERT_EQ(to_days(back.year, back.month, back.day), n);
    }
  }
}

TEST(Calendar, RollOverOfOutOfRangeDays) {
  // Day 31 of April, a 30-day month, rolls into 1 May. Day 0 is the last day of the previous
  // month, which is 28 or 29 February depending on whether the year is common (2021) or leap
  // (2020).
  EXPECT_EQ(to_days(2021, 4, 31), to_days(2021, 5, 1));
  EXPECT_EQ(to_days(2021, 3, 0), to_days(2021, 2, 28));
  EXPECT_EQ(to_days(2020, 3, 0), to_days(2020, 2, 29));
}

TEST(Calendar, IsoWeeksAtYearEnds) {
  EXPECT_EQ(iso_week(to_days(2021, 1, 1)), 53);  // a Friday
  EXPECT_EQ(iso_week(to_days(2022, 1, 1)), 52);  // a Saturday after a common year
  // 31 December 2024 is a Tuesday, so it falls in the first ISO week of 2025.
  EXPECT_EQ(iso_week(to_days(2024, 12, 31)), 1);
}

TEST(Calendar, Zones) {
  struct Case {
    int32_t hours, minutes;
    uint32_t bits;
    int32_t seconds;
  } cases[] = {
      {5, 45, 5 << 2 | 3, 5 * 3600 + 45 * 60},
      {-3, -30, 0x40 | 3 << 2 | 2, -(3 * 3600 + 30 * 60)},
      {-3, -15, 0x40 | 3 << 2 | 1, -(3 * 3600 + 15 * 60)},
      {-3, -45, 0x40 | 3 << 2 | 3, -(3 * 3600 + 45 * 60)},
      {0, -30, 0x40 | 2, -1800},  // west by less than an hour keeps its sign
      {0, 0, 0, 0},
      {12, 45, 12 << 2 | 3, 12 * 3600 + 45 * 60},
      {-15, 0, 0x40 | 15 << 2, -15 * 3600},
  };
  for (const Case& c : cases) {
    // As the cases encode it, 0x40 marks a west (negative) offset, the hours are shifted left by
    // two, and the quarter hours of the minutes fill the low two bits. For example, -3:30 gives
    // 0x40 | 12 | 2 = 0x4E, which zone_seconds turns back into -12600.
    EXPECT_EQ(zone_bits(c.hours, c.minutes), c.bits) << c.hours << ":" << c.minutes;
    EXPECT_EQ(zone_seconds(c.bits), c.seconds) << c.hours << ":" << c.minutes;
  }
}

}  // namespace
}  // namespace zem::calendar
