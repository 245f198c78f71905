// The date token: "d-Mon-yyyy", "yyyy-mm-dd", "d/m/y", ISO week and ordinal dates, the compact
// ISO form, each with an optional time and zone. Every field is checked before the date is made.
#include <cctype>
#include <cmath>
#include <string_view>

#include "datatypes/date.h"
#include "evaluator/lexer_loaders.h"

namespace zem::lexer {
namespace {

// A cursor over the token bytes [p, end): every test checks p < end first, so reading never passes
// the token's end, and callers compare p with end to learn whether the whole token was used.
struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool at(char c) const { return p < end && *p == c; }
  bool at_digit() const { return p < end && std::isdigit(*p); }
  bool eat(char c) {
    if (!at(c)) return false;
    ++p;
    return true;
  }
  // Up to `max` decimal digits; answers how many were read.
  int digits(int64_t& v, int max = 9) {
    // v is reset first, so a read of zero digits leaves 0. Reading stops after max digits even if
    // more follow: "20240" with max 4 reads 2024 and leaves p on the "0".
    v = 0;
    int n = 0;
    while (at_digit() && n < max) v = v * 10 + (*p++ - '0'), n++;
    return n;
  }
  // Exactly n digits.
  bool fixed(int n, int64_t& v) { return digits(v, n) == n; }
};

// month and day hold the date only for the by_month form; by_week uses week and weekday and
// by_ordinal uses year_day. When timed, seconds counts from midnight.
struct Fields {
  int64_t year = 0, month = 0, day = 0;
  bool timed = false;
  double seconds = 0;
  int64_t zone_hours = 0, zone_minutes = 0;
  enum Form { by_month, by_week, by_ordinal } form = by_month;
  int64_t week = 0, weekday = 0, year_day = 0;
};

// Seconds with an optional fraction ("." or ","); false when malformed.
bool read_seconds(Reader& r, double& s) {
  int64_t whole;
  // At most two whole digits. After a "." or "," mark at least one digit must follow, so "30." is
  // malformed and "07,25" gives 7.25.
  if (r.digits(whole, 2) == 0) return false;
  s = double(whole);
  if (r.at('.') || r.at(',')) {
    ++r.p;
    double scale = 0.1;
    if (!r.at_digit()) return false;
    while (r.at_digit()) s += (*r.p++ - '0') * scale, scale /= 10;
  }
  return true;
}

// "Z", or "+"/"-" hours with optional minutes (with or without ":").
bool read_zone(Reader& r, Fields& f) {
  if (r.eat('Z') || r.eat('z')) return true;
  // Without "Z" or a sign there is no zone: the zone fields stay 0 and the caller's end check
  // rejects any leftover bytes.
  if (!r.at('+') && !r.at('-')) return true;
  bool negative = *r.p++ == '-';
  int64_t h, m = 0;
  // Minutes follow a ":" or, only after exactly two hour digits, come as two more digits. "+0530"
  // and "+5:30" both give 5 h 30 min, while "+530" reads "53" and then fails on the lone "0".
  int n = r.digits(h, 2);
  if (n == 0) return false;
  if (r.eat(':')) {
    if (r.digits(m, 2) == 0) return false;
  } else if (n == 2 && r.at_digit()) {
    if (!r.fixed(2, m)) return false;
  }
  if (m > 59) return false;
  // The sign applies to both parts, so "-03:30" stores -3 and -30. The hour range is checked only
  // at the end of parse.
  f.zone_hours = negative ? -h : h;
  f.zone_minutes = negative ? -m : m;
  return true;
}

// hours ":" minutes [":" seconds] [zone]
bool read_time(Reader& r, Fields& f) {
  int64_t h, m;
  if (r.digits(h, 2) == 0 || !r.eat(':') || r.digits(m, 2) == 0) return false;
  double s = 0;
  if (r.eat(':') && !read_seconds(r, s)) return false;
  f.timed = true;
  // Seconds from midnight are summed before the range check: "12:30:15.5" gives 43200 + 1800 +
  // 15.5 = 45015.5. Seconds of 60 or more are rejected.
  f.seconds = double(h) * 3600 + double(m) * 60 + s;
  if (h > 23 || m > 59 || s >= 60) return false;
  return read_zone(r, f);
}

// yyyymmddThhmm[ss[.f]][zone]
bool read_compact(Reader& r, Fields& f) {
  int64_t h, m;
  // The compact time follows the eight date digits directly after a "T", with exactly two hour and
  // two minute digits: "20240131T1230" gives 45000 seconds.
  if (!(r.eat('T') || r.eat('t'))) return false;
  if (!r.fixed(2, h) || !r.fixed(2, m)) return false;
  double s = 0;
  // Seconds come only when a digit follows, with no ":" before them.
  if (r.at_digit() && !read_seconds(r, s)) return false;
  f.timed = true;
  f.seconds = double(h) * 3600 + double(m) * 60 + s;
  if (h > 23 || m > 59 || s >= 60) return false;
  return read_zone(r, f);
}

// Matches 3 to 9 letters as a prefix of a month's name, in any case. "Sep", "sept" and "September"
// all give 9; "mar" gives 3 because march comes before may; "ma" and unknown names give 0.
int month_from_name(const uint8_t* s, const uint8_t* e) {
  static constexpr std::string_view kMonths[12] = {"january", "february", "march",     "april",
                                                   "may",     "june",     "july",      "august",
                                                   "september", "october", "november", "december"};
  size_t n = size_t(e - s);
  if (n < 3 || n > 9) return 0;
  for (int i = 0; i < 12; i++) {
    // A text longer than this month's name cannot be a prefix of it.
    if (n > kMonths[i].size()) continue;
    bool same = true;
    for (size_t k = 0; k < n && same; k++) same = ascii_lower(s[k]) == kMonths[i][k];
    if (same) return i + 1;
  }
  return 0;
}

bool leap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Month and year ranges are checked before indexing kDays, so month 0 or 13 never reads outside
// the table. February gets 29 days in leap years.
bool valid_day(const Fields& f) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (f.month < 1 || f.month > 12 || f.year < -9999 || f.year > 9999) return false;
  int64_t length = f.month == 2 && leap(f.year) ? 29 : kDays[f.month - 1];
  return f.day >= 1 && f.day <= length;
}

bool parse(Reader& r, Fields& f) {
  // A leading "-" makes the first number negative; in the day-month-year form only a year may be
  // negative.
  const bool first_negative = r.eat('-');
  int64_t first;
  int first_digits = r.digits(first, 9);
  if (first_digits == 0) return false;
  if (first_negative) first = -first;
  if (!first_negative && first_digits == 8 && (r.at('T') || r.at('t'))) {
    // 20240131 splits into year 2024, month 1 and day 31. The compact form must end with its time.
    f.year = first / 10000, f.month = first / 100 % 100, f.day = first % 100;
    return valid_day(f) && read_compact(r, f) && r.p == r.end;
  }
  // Outside the compact form no first field has more than four digits, so "20240131" with no time
  // is rejected here.
  if (first_digits > 4) return false;
  if (first_digits == 4 && !first_negative && r.at('-') && r.p + 1 < r.end &&
      (r.p[1] == 'W' || r.p[1] == 'w')) {
    r.p += 2;
    f.form = Fields::by_week;
    f.year = first;
    if (!r.fixed(2, f.week) || f.week < 1 || f.week > 53) return false;
    f.weekday = 1;
    // The weekday defaults to 1; after "-" it is one digit from 1 to 7, so "2024-W05-3" gives week
    // 5, day 3.
    if (r.eat('-') && (!r.fixed(1, f.weekday) || f.weekday < 1 || f.weekday > 7)) return false;
  } else if (first_digits == 4 && r.at('-') && r.end - r.p >= 4 && std::isdigit(r.p[1]) &&
             std::isdigit(r.p[2]) && std::isdigit(r.p[3]) && (r.end - r.p == 4 || !std::isdigit(r.p[4])) &&
             (r.end - r.p == 4 || r.p[4] != '-')) {
    // The guard took "-" and exactly three digits, with no digit or "-" after them, so "2024-032"
    // is an ordinal date. In "2024-03-05" the third byte after the dash is "-", so it falls
    // through to the month form.
    ++r.p;
    f.form = Fields::by_ordinal;
    f.year = first;
    r.fixed(3, f.year_day);
    if (f.year_day < 1 || f.year_day > (leap(f.year) ? 366 : 365)) return false;
  } else {
    // The separator is remembered, and the second one must match it: "5-1/2024" is rejected.
    if (!r.at('-') && !r.at('/')) return false;
    const char sep = char(*r.p++);
    if (r.at_digit()) {
      if (r.digits(f.month, 2) == 0 || r.at_digit()) return false;
    } else {
      const uint8_t* s = r.p;
      while (r.p < r.end && std::isalpha(*r.p)) ++r.p;
      f.month = month_from_name(s, r.p);
      if (!f.month) return false;
    }
    if (!r.eat(sep)) return false;
    const bool last_negative = r.eat('-');
    int64_t last;
    int last_digits = r.digits(last, 9);
    if (last_digits == 0) return false;
    if (last_negative) last = -last;
    int year_digits;
    bool year_negative;
    // The last number is the year when it is negative, above 31, or when the first is unsigned and
    // at most 99. "5-Jan-2024" is day 5 of 2024, "2024-01-05" is year 2024, day 5, and "1/2/24" is
    // day 1 of year 24.
    if (last_negative || last > 31 || (!first_negative && first <= 99)) {
      f.day = first, f.year = last, year_digits = last_digits, year_negative = last_negative;
      if (first_negative) return false;
    } else {
      f.year = first, f.day = last, year_digits = first_digits, year_negative = first_negative;
    }
    // Unsigned years of one or two digits are widened: above 49 goes to the 1900s, the rest to the
    // 2000s, so "75" is 1975 and "24" is 2024.
    if (!year_negative && year_digits <= 2) f.year += f.year > 49 ? 1900 : 2000;
    if (!valid_day(f)) return false;
  }
  // This check also covers the week and ordinal forms, which never ran valid_day.
  if (f.year < -9999 || f.year > 9999) return false;
  if (r.p < r.end) {
    // A time may follow "T" or "/", as in "2024-01-05/10:30".
    bool t = r.eat('T') || r.eat('t');
    if (!t && !r.eat('/')) return false;
    if (!read_time(r, f)) return false;
  }
  // The whole token must be read, and zone hours must lie within ±15.
  return r.p == r.end && f.zone_hours >= -15 && f.zone_hours <= 15;
}

}  // namespace

void load_date(State& st, const uint8_t* start, const uint8_t* end, uint32_t, bool build) {
  Reader r{start, end};
  Fields f;
  // Any parse failure raises an invalid date! error over the whole token.
  if (!parse(r, f)) syntax_error(st, start, end, ErrorKind::invalid, TYPE_DATE);
  if (!build) return;
  Cell c{};
  const bool calendar = f.form == Fields::by_month;
  // Week and ordinal dates are stored with month and day 1, and then get their week, weekday or
  // year day set on the cell.
  dates::set_all(c, int32_t(f.year), calendar ? int32_t(f.month) : 1, calendar ? int32_t(f.day) : 1,
                     f.seconds, int32_t(f.zone_hours), int32_t(f.zone_minutes), f.timed);
  if (f.form == Fields::by_week) {
    dates::set_week(c, int32_t(f.week));
    dates::set_weekday(c, int32_t(f.weekday));
  } else if (f.form == Fields::by_ordinal) {
    dates::set_year_day(c, int32_t(f.year_day));
  }
  *push_cell(st) = c;
}

}  // namespace zem::lexer
