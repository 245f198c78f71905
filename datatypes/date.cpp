// date!: the packed date word, its fields and setters, construction, text, comparison and arithmetic.
#include "datatypes/date.h"

#include <cassert>
#include <cmath>
#include <string>
#include <string_view>

#include "datatypes/block.h"
#include "datatypes/calendar.h"
#include "datatypes/context.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/scalar_path.h"
#include "datatypes/object.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/time.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/word.h"
#include "datatypes/number_text.h"
#include "datatypes/stack.h"
#include "runtime/error.h"
#include "datatypes/fixed_words.h"
#include "runtime/unicode.h"
#include "datatypes/random.h"

namespace zem::dates {

namespace cal = calendar;

uint32_t pack(int32_t year, int32_t month, int32_t day, uint32_t zone_bits, bool time_flag) {
  return static_cast<uint32_t>(year) << 17 | uint32_t(month & 15) << 12 | uint32_t(day & 31) << 7 |
         (zone_bits & cal::kZoneMask) | (time_flag ? kTimeFlag : 0);
}

Cell make(uint32_t date_word, double time) {
  Cell c{};
  c.set_header(TYPE_DATE);
  c.set_date_word(date_word);
  c.set_float_payload(time);
  return c;
}

Cell* push(uint32_t date_word, double time) { return stack::push_value(make(date_word, time)); }

void append_new(const Cell& block, uint32_t date_word, double time) {
  block::append_cell(block, make(date_word, time));
}

namespace {

// The year occupies the 15 bits above bit 17 as a two's-complement value, so -16384 to 16383 is
// exactly what pack can hold; every path that builds a date checks against these bounds.
constexpr int32_t kMinYear = -16384, kMaxYear = 16383;

[[noreturn]] void fire_type_limit(TypeId t) {
  Cell type = datatype_cell(t);
  fire(Err::script_type_limit, &type);
}

// The parts of a date taken apart: day number, stored time, zone bits, time flag.
struct Parts {
  // Day number from cal::to_days, counted on a single line so that date arithmetic is plain
  // integer addition.
  int64_t n = 0;
  // Stored seconds: the local time of day minus the zone offset, which makes it the UTC time
  // measured from the local date's midnight and lets it fall outside 0-86400 by up to the offset.
  double t = 0;
  uint32_t zone = 0;
  bool timed = false;
};

// The day number is recomputed from the word's year, month and day each time; only the time is
// taken straight from the float payload.
Parts parts_of(const Cell& d) {
  uint32_t w = d.date_word();
  return {cal::to_days(year_of(w), month_of(w), day_of(w)), d.float_value(), zone_of(w), has_time(w)};
}

// Keeps 0 <= t + offset < 86400 by moving whole days between t and n.
void normalize(int64_t& n, double& t, uint32_t zone) {
  // A NaN or infinite time cannot be split into days, so it is refused before floor() is taken.
  if (!std::isfinite(t)) {
    Cell v = times::make(t);
    fire(Err::script_invalid_arg, &v);
  }
  const double off = cal::zone_seconds(zone);
  // k counts the whole local days in t. With t = 90000 and offset 0, k = 1, so t becomes 3600 and
  // n goes up by one. With t = -3600 in zone +02:00, (t + off) = 3600 gives k = 0 and nothing
  // moves.
  double k = std::floor((t + off) / 86400);
  // Checked before the int64 conversion; no date within the year bounds is anywhere near 1e8 days
  // away.
  if (std::fabs(k) > 1e8) fire_type_limit(TYPE_DATE);
  t -= k * 86400;
  n += int64_t(k);
  // Floating-point rounding in the division can leave t + off just below 0 or exactly at 86400;
  // one more whole-day step brings it back into range.
  if (t + off < 0) {
    t += 86400;
    n -= 1;
  } else if (t + off >= 86400) {
    t -= 86400;
    n += 1;
  }
}

// Writes the parts back; a year the word cannot hold is script `type-limit`.
void store(Cell& d, Parts p) {
  // A date without a time always stores 0 seconds, so two untimed dates with the same word are
  // bit-identical.
  if (p.timed) normalize(p.n, p.t, p.zone);
  else p.t = 0;
  cal::Ymd ymd = cal::from_days(p.n);
  // The year is checked after normalizing, because a time that rolls over can carry the date past
  // the last representable year.
  if (ymd.year < kMinYear || ymd.year > kMaxYear) fire_type_limit(TYPE_DATE);
  d.set_date_word(pack(ymd.year, ymd.month, ymd.day, p.zone, p.timed));
  d.set_float_payload(p.t);
}

// A date without a time reads as local midnight.
double local_time(const Parts& p) { return p.timed ? p.t + cal::zone_seconds(p.zone) : 0.0; }

// Sets the local time of day (any value: whole days roll into the date).
void set_local_time(Parts& p, double local) {
  p.timed = true;
  // No range check here; store normalizes the result, so 90000 local seconds becomes 01:00 on the
  // next day.
  p.t = local - cal::zone_seconds(p.zone);
}

void set_month(Parts& p, int64_t v) {
  cal::Ymd ymd = cal::from_days(p.n);
  // v counts months from January of the current year, so 13 is January of the next year and 0 is
  // December of the one before. The day of the month is passed through unchanged.
  int64_t year = ymd.year + cal::floor_div(v - 1, 12);
  if (year < kMinYear || year > kMaxYear) fire_type_limit(TYPE_DATE);
  int32_t month = int32_t(cal::floor_mod(v - 1, 12) + 1);
  p.n = cal::to_days(int32_t(year), month, ymd.day);
}

// Zone bits of an integer (hours) or a time! offset; `invalid-arg` for another value.
uint32_t zone_from_value(const Cell& v) {
  // Hours are wrapped with % 16 to fit the zone field, so 17 becomes 1; the minutes are zero.
  if (v.is(TYPE_INTEGER)) return cal::zone_bits(v.int_value() % 16, 0);
  if (!v.is(TYPE_TIME)) fire(Err::script_invalid_arg, &v);
  // A time! offset is wrapped to less than 16 hours, and when the offset is negative the minute
  // count is negated before packing.
  double t = std::fmod(v.float_value(), 57600.0);
  int32_t minutes = times::minute_of(t);
  return cal::zone_bits(times::hour_of(t), t < 0 ? -minutes : minutes);
}

// `keep_local`: the local time stays (the instant moves); else the instant stays.
void set_zone(Parts& p, const Cell& v, bool keep_local) {
  uint32_t bits = zone_from_value(v);
  double local = local_time(p);
  // An untimed date gets the zone at local midnight, since there is no instant to keep.
  if (!p.timed) {
    local = 0;
    keep_local = true;
  }
  p.zone = bits;
  p.timed = true;
  // Without keep_local the stored UTC seconds stay as they are, so the local time shifts with the
  // zone. 10:00+00:00 given timezone 2 becomes 12:00+02:00; given zone 2 it becomes 10:00+02:00.
  if (keep_local) set_local_time(p, local);
}

int64_t week_start(int64_t n, int64_t v) {
  // j is the day number of January 1 of n's year. Week 1 (or any smaller value) is that day
  // itself. A later week v steps 7 * (v - 1) days from j and moves back by e, a 0-6 value taken
  // from j's position in the seven-day cycle.
  int64_t j = cal::year_start(cal::from_days(n).year);
  if (v <= 1) return j;
  int64_t e = cal::floor_mod(j + 3, 7);
  return j + 7 * v - e - 7;
}

// ---- fields ----

DateField date_field_named(uint32_t sym) {
  const uint32_t c = symbol::canonical_id(sym);
  // The names must be listed in the enum's order, because index i maps to FIELD_DATE + i.
  // Comparing canonical ids lets spellings that share a canonical symbol find the same field.
  const uint32_t names[] = {fixed.sym.date,    fixed.sym.year,   fixed.sym.month,  fixed.sym.day,
                            fixed.sym.zone,    fixed.sym.time,   fixed.sym.hour,   fixed.sym.minute,
                            fixed.sym.second,  fixed.sym.weekday, fixed.sym.yearday, fixed.sym.timezone,
                            fixed.sym.week,    fixed.sym.isoweek};
  for (int i = 0; i < FIELD_ISOWEEK; i++)
    if (symbol::canonical_id(names[i]) == c) return DateField(FIELD_DATE + i);
  // julian is a second name for yearday.
  if (symbol::canonical_id(fixed.sym.julian) == c) return FIELD_YEARDAY;
  return FIELD_NONE;
}

// Paths name the same few fields turn after turn: the words asked are kept by their low bits
struct Asked {
  // key records the value of fixed.sym.date at the time the slot was filled, so a slot only counts
  // while that symbol still has the same id.
  uint32_t sym, key;
  DateField field;
};
// Sixteen slots, indexed by the low four bits of the symbol id. Two words that share those bits
// evict each other; the only cost is a fresh lookup.
Asked asked_fields[16];

[[gnu::noinline]] DateField field_asked_first(uint32_t sym) {
  Asked& a = asked_fields[sym & 15];
  // Misses are cached too: a word that names no field is stored with FIELD_NONE.
  a = {sym, fixed.sym.date, date_field_named(sym)};
  return a.field;
}

// The look-up out of line: the hit takes no registers to save.
inline DateField field_of_symbol(uint32_t sym) {
  const Asked& a = asked_fields[sym & 15];
  // Symbol 0 never counts as a hit, so the zero-filled slots at startup are never taken for real
  // entries.
  if (a.sym == sym && a.key == fixed.sym.date && sym != 0) return a.field;
  return field_asked_first(sym);
}

DateField field_of_element(const Cell& e) {
  if (e.is(TYPE_INTEGER))
    return e.int_value() >= FIELD_DATE && e.int_value() <= FIELD_ISOWEEK ? DateField(e.int_value()) : FIELD_NONE;
  if (word::is_plain_kind(e.type())) return field_of_symbol(e.word_symbol());
  return FIELD_NONE;
}

int64_t integer_arg(const Cell& v) {
  if (!v.is(TYPE_INTEGER)) fire(Err::script_invalid_arg, &v);
  return v.int_value();
}

// Every setter edits the taken-apart Parts and lets store() roll and range-check the result.
// Out-of-range values therefore move the date rather than fail, and only a year outside the word's
// bounds raises type-limit.
void set_field(Cell& d, DateField field, const Cell& v) {
  Parts p = parts_of(d);
  switch (field) {
    case FIELD_DATE: {
      if (!v.is(TYPE_DATE)) fire(Err::script_invalid_arg, &v);
      uint32_t w = v.date_word();
      // The day and the time flag come from v, while this date's own time and zone are kept. If v
      // has no time, store drops the time.
      p.n = cal::to_days(year_of(w), month_of(w), day_of(w));
      p.timed = has_time(w);
      break;
    }
    case FIELD_YEAR: {
      int64_t y = integer_arg(v);
      if (y < kMinYear || y > kMaxYear) fire_type_limit(TYPE_DATE);
      cal::Ymd ymd = cal::from_days(p.n);
      // The month and day are kept, so whatever to_days makes of February 29 in a non-leap year
      // decides the result.
      p.n = cal::to_days(int32_t(y), ymd.month, ymd.day);
      break;
    }
    case FIELD_MONTH:
      set_month(p, integer_arg(v));
      break;
    case FIELD_DAY: {
      cal::Ymd ymd = cal::from_days(p.n);
      // Days count on from day 0 of the month, so a value past the month's length runs into the
      // next month.
      p.n = cal::to_days(ymd.year, ymd.month, 0) + integer_arg(v);
      break;
    }
    case FIELD_ZONE:
    case FIELD_TIMEZONE:
      // The zone field keeps the local time; the timezone field keeps the instant.
      set_zone(p, v, field == FIELD_ZONE);
      break;
    case FIELD_TIME:
      if (v.is(TYPE_NONE)) {
        p.timed = false;
      } else if (v.is(TYPE_TIME)) {
        // The time given is local to the date's zone.
        set_local_time(p, v.float_value());
      } else {
        fire(Err::script_invalid_arg, &v);
      }
      break;
    case FIELD_HOUR:
    case FIELD_MINUTE:
    case FIELD_SECOND:
      // The fields read the local time: they are written on it too.
      set_local_time(p, times::with_field(local_time(p), field - FIELD_TIME, v));
      break;
    case FIELD_WEEKDAY:
      // floor_mod(n + 2, 7) is taken as the current weekday less one, so weekday 1 moves back to
      // the start of the same week. Values outside 1-7 move into neighbouring weeks.
      p.n = p.n + (integer_arg(v) - 1) - cal::floor_mod(p.n + 2, 7);
      break;
    case FIELD_YEARDAY:
      // Yearday 1 is January 1; larger values run on into later years.
      p.n = cal::year_start(cal::from_days(p.n).year) + integer_arg(v) - 1;
      break;
    case FIELD_WEEK:
      p.n = week_start(p.n, integer_arg(v));
      break;
    case FIELD_ISOWEEK:
      // Lands on the day iso_week_one returns, moved by whole weeks; the current weekday is not
      // kept.
      p.n = cal::iso_week_one(cal::from_days(p.n).year) + 7 * (integer_arg(v) - 1);
      break;
    default:
      break;
  }
  store(d, p);
}

}  // namespace

Cell get_field(const Cell& d, DateField field) {
  // Year, month and day are read from the word; the rest from the day number and time, taken
  // apart only for them
  const uint32_t w = d.date_word();
  switch (field) {
    case FIELD_DATE:
      // The date part comes back untimed and with zone 0, whatever the source's zone was.
      return make(pack(year_of(w), month_of(w), day_of(w), 0, false), 0.0);
    case FIELD_YEAR:
      return make_integer(year_of(w));
    case FIELD_MONTH:
      return make_integer(month_of(w));
    case FIELD_DAY:
      return make_integer(day_of(w));
    case FIELD_ZONE:
    case FIELD_TIMEZONE:
      // An untimed date has neither time nor zone and gives none!. The hour, minute and second
      // fields below still give values, read from midnight.
      return has_time(w) ? times::make(cal::zone_seconds(zone_of(w))) : make_none();
    case FIELD_TIME:
      return has_time(w) ? times::make(local_time(parts_of(d))) : make_none();
    case FIELD_HOUR:
    case FIELD_MINUTE:
    case FIELD_SECOND:
      return times::field_value(local_time(parts_of(d)), field - FIELD_TIME);
    case FIELD_WEEKDAY:
      return make_integer(cal::weekday(parts_of(d).n));
    case FIELD_YEARDAY:
      return make_integer(cal::year_day(parts_of(d).n));
    case FIELD_WEEK:
      return make_integer(cal::week(parts_of(d).n));
    case FIELD_ISOWEEK:
      return make_integer(cal::iso_week(parts_of(d).n));
    default:
      return make_none();
  }
}

// Returns false rather than raising an error when the element names no field, leaving the caller
// to decide.
bool path_field(const Cell& date, const Cell& element, Cell& out) {
  const DateField field = field_of_element(element);
  if (!field) return false;
  out = get_field(date, field);
  return true;
}

int32_t year_day(const Cell& d) { return cal::year_day(parts_of(d).n); }

void set_all(Cell& target, int32_t year, int32_t month, int32_t day, double seconds, int32_t zone_hours,
             int32_t zone_minutes, bool timed) {
  assert(month >= 1 && month <= 12 && day >= 1 && day <= cal::month_length(year, month));
  assert(year >= kMinYear && year <= kMaxYear && zone_hours >= -15 && zone_hours <= 15);
  uint32_t zone = cal::zone_bits(zone_hours, zone_minutes);
  // seconds is the local time; it is stored less the zone offset, and no normalizing is done here.
  double t = timed ? seconds - cal::zone_seconds(zone) : 0.0;
  target = make(pack(year, month, day, zone, timed), t);
}

void set_ymd_hms(Cell& target, int32_t year, int32_t month, int32_t day, int32_t hours, int32_t minutes,
                 int32_t seconds, int32_t nanoseconds) {
  Parts p;
  p.n = cal::to_days(year, month, day);
  p.timed = true;
  // The time is taken as UTC (zone 0); store rolls hours of 24 or more into later days.
  p.t = hours * 3600.0 + minutes * 60.0 + seconds + nanoseconds * 1e-9;
  target = make(0, 0.0);
  store(target, p);
}

// These wrappers go through set_field, so they roll and fail the same way the path setters do.
void set_week(Cell& d, int32_t week) { set_field(d, FIELD_ISOWEEK, make_integer(week)); }
void set_weekday(Cell& d, int32_t weekday) { set_field(d, FIELD_WEEKDAY, make_integer(weekday)); }
void set_year_day(Cell& d, int32_t yd) { set_field(d, FIELD_YEARDAY, make_integer(yd)); }

int32_t to_epoch_seconds(const Cell& d) {
  Parts p = parts_of(d);
  // Untimed dates count from midnight UTC of their date. Adding 0.5 before floor() rounds the time
  // to the nearest second, halves going up.
  double s = double(p.n - cal::kUnixEpochDay) * 86400 + std::floor(p.t + 0.5);
  // Written as a negated range test, so a NaN also fails it.
  if (!(s >= -2147483648.0 && s <= 2147483647.0)) fire_type_limit(TYPE_INTEGER);
  return int32_t(s);
}

void difference(const Cell& a, const Cell& b, Cell& result) {
  Parts pa = parts_of(a), pb = parts_of(b);
  // The time! result is in seconds, taken from stored UTC times; an untimed date counts as 0
  // seconds.
  result = times::make(double(pa.n - pb.n) * 86400 + (pa.t - pb.t));
}

Cell* do_math(ActionCall& call, MathOp op) {
  Cell& left = call.result();
  const Cell right = call.arg(1);
  Parts p = parts_of(left);
  switch (right.type()) {
    case TYPE_INTEGER:
      // An integer moves the date by whole days and keeps its time.
      p.n += op == OP_SUBTRACT ? -int64_t(right.int_value()) : right.int_value();
      break;
    case TYPE_TIME:
      p.t += op == OP_SUBTRACT ? -right.float_value() : right.float_value();
      // Adding a time! to an untimed date makes it timed, counting from its stored time of 0.
      p.timed = true;
      break;
    // date - date yields an integer! count of days, written over the left value; date + date is
    // not-related.
    case TYPE_DATE: {
      if (op != OP_SUBTRACT) {
        Cell type = datatype_cell(TYPE_DATE);
        fire(Err::script_not_related, &fixed.word.add, &type);
      }
      Parts q = parts_of(right);
      int64_t n = p.n - q.n;
      double t = p.t - q.t;
      // No time apart in a zone east of UTC or at it: whole days already, nothing to move
      if (t != 0 || (p.zone & cal::kZoneSign)) normalize(n, t, p.zone);
      if (n < INT32_MIN || n > INT32_MAX) fire_type_limit(TYPE_INTEGER);
      set_integer(left, int32_t(n));
      return &left;
    }
    default: {
      Cell type = datatype_cell(right.type());
      fire(Err::script_invalid_type, &type);
    }
  }
  // store rolls the sum, so adding 25:00 to a date moves it a day and one hour.
  store(left, p);
  return &left;
}

namespace {

// ---- make and to ----

[[noreturn]] void bad_to_arg(const Cell& spec) {
  Cell type = datatype_cell(TYPE_DATE);
  fire(Err::script_bad_to_arg, &type, &spec);
}

// Reads a spec block: three integers (day month year, or year month day), then a time! or hour
// [minute [second]] integers (the second may be a float!), then a zone as a time! or hours
// [minutes]. `validate` refuses values that would roll over.
Cell from_block(const Cell& spec, bool validate) {
  // Slots A, B and C hold the three date numbers in the order they are given; their meaning is
  // settled after reading.
  enum Slot { A, B, C, HOUR, MINUTE, SECOND, TIME, ZONE_H, ZONE_M, ZONE_T, NONE };
  struct Step {
    int8_t next;
    Slot slot;
  };
  // Per state: integer!, time!, float!.
  static const Step kTable[14][3] = {
      {{1, A}, {-1, NONE}, {-1, NONE}},          {{2, B}, {-1, NONE}, {-1, NONE}},
      {{3, C}, {-1, NONE}, {-1, NONE}},          {{8, HOUR}, {4, TIME}, {-1, NONE}},
      {{6, ZONE_H}, {5, ZONE_T}, {-1, NONE}},    {{-1, NONE}, {-1, NONE}, {-1, NONE}},
      {{7, ZONE_M}, {-1, NONE}, {-1, NONE}},     {{-1, NONE}, {-1, NONE}, {-1, NONE}},
      {{9, MINUTE}, {-1, NONE}, {-1, NONE}},     {{10, SECOND}, {-1, NONE}, {10, SECOND}},
      {{12, ZONE_H}, {11, ZONE_T}, {-1, NONE}},  {{-1, NONE}, {-1, NONE}, {-1, NONE}},
      {{13, ZONE_M}, {-1, NONE}, {-1, NONE}},    {{-1, NONE}, {-1, NONE}, {-1, NONE}},
  };
  SeriesCells block = series_cells(spec);
  double v[NONE] = {};
  bool given[NONE] = {};
  int state = 0;
  for (size_t i = 0; i < block.length; i++) {
    const Cell& c = block.cells[i];
    int column = c.is(TYPE_INTEGER) ? 0 : c.is(TYPE_TIME) ? 1 : c.is(TYPE_FLOAT) ? 2 : -1;
    if (column < 0) bad_to_arg(spec);
    const Step& s = kTable[state][column];
    if (s.next < 0) bad_to_arg(spec);
    v[s.slot] = column == 0 ? double(c.int_value()) : c.float_value();
    given[s.slot] = true;
    state = s.next;
  }
  // At least the three date numbers are needed; any of the later states may end the block, so hour
  // alone is accepted.
  if (state < 3) bad_to_arg(spec);
  double day = v[A], month = v[B], year = v[C];
  // If the first number is at least 100 and larger than the last, it is taken as the year: [2024 3
  // 5] reads as year 2024, day 5.
  if (day >= 100 && day > year) std::swap(day, year);
  if (year < kMinYear || year > kMaxYear) bad_to_arg(spec);

  int32_t zone_hours = 0, zone_minutes = 0;
  if (given[ZONE_T]) {
    double z = std::fmod(v[ZONE_T], 57600.0);
    zone_hours = times::hour_of(z);
    zone_minutes = times::minute_of(z);
    if (z < 0) zone_minutes = -zone_minutes;
  } else {
    zone_hours = int32_t(v[ZONE_H]);
    zone_minutes = int32_t(v[ZONE_M]);
  }
  double t = given[TIME] ? v[TIME] : v[HOUR] * 3600 + v[MINUTE] * 60 + v[SECOND];
  // A block of four or more values gives a timed date, even when its time is 0.
  const bool timed = block.length > 3;

  // make validates and refuses out-of-range values; to skips this check and lets month, day and
  // time roll into neighbouring units through set_month, the day-0 sum and store.
  if (validate) {
    bool ok = month >= 1 && month <= 12 && day >= 1 &&
              day <= cal::month_length(int32_t(year), int32_t(month));
    if (timed) {
      ok = ok && t >= 0 && t < 86400 && v[MINUTE] >= 0 && v[MINUTE] < 60 && v[SECOND] >= 0 && v[SECOND] < 60;
      ok = ok && zone_hours >= -15 && zone_hours <= 15 && zone_minutes > -60 && zone_minutes < 60;
    }
    if (!ok) bad_to_arg(spec);
  }
  Parts p;
  p.n = cal::to_days(int32_t(year), 1, 1);
  set_month(p, int64_t(month));
  cal::Ymd ymd = cal::from_days(p.n);
  p.n = cal::to_days(ymd.year, ymd.month, 0) + int64_t(day);
  // Hours are wrapped to fit the zone field, as in zone_from_value.
  p.zone = cal::zone_bits(zone_hours % 16, zone_minutes);
  if (timed) set_local_time(p, t);
  Cell d = make(0, 0.0);
  store(d, p);
  return d;
}

// The two common forms of a date without a time, "d-Mon-yyyy" (a month named by its first three
// to nine letters, any case) and "yyyy-mm-dd", read from 1-byte text that holds nothing else: the
// date the lexer makes of them, with no token scanned. False for any other text, which is loaded.
bool plain_date_text(const Cell& spec, Cell& out) {
  const SeriesBuffer* b = series_buffer(spec.node());
  if (b->unit() != 1) return false;
  const uint32_t head = std::min(spec.head_index(), b->length());
  const uint8_t* p = b->head_ptr() + head;
  const uint32_t n = b->length() - head;
  // Both forms are between 10 bytes ("2024-03-05", "5-Mar-2024") and 16 bytes
  // ("05-September-2024").
  if (n < 10 || n > 16) return false;
  auto digit = [&](uint32_t i) { return p[i] >= '0' && p[i] <= '9'; };
  auto number = [&](uint32_t from, uint32_t count) {
    int32_t v = 0;
    for (uint32_t i = from; i < from + count; i++) v = v * 10 + (p[i] - '0');
    return v;
  };
  int32_t year, month = 0, day;
  if (digit(0) && digit(1) && digit(2) && digit(3) && p[4] == '-' && digit(5) && digit(6) && p[7] == '-' &&
      digit(8) && digit(9) && n == 10) {
    year = number(0, 4);
    month = number(5, 2);
    day = number(8, 2);
    // Years of 99 or less fall through to the loader, which reads such text differently.
    if (year <= 99) return false;  // read as day-mm-yy
  } else {
    const uint32_t d = digit(0) && p[1] == '-' ? 1 : digit(0) && digit(1) && p[2] == '-' ? 2 : 0;
    if (d == 0 || n < d + 7) return false;
    const uint32_t name = d + 1, name_end = n - 5;
    if (p[name_end] != '-' || !digit(n - 4) || !digit(n - 3) || !digit(n - 2) || !digit(n - 1)) return false;
    static constexpr std::string_view kMonthNames[12] = {"january", "february", "march",     "april",
                                                         "may",     "june",     "july",      "august",
                                                         "september", "october", "november", "december"};
    const uint32_t letters = name_end - name;
    if (letters < 3 || letters > 9) return false;
    for (int i = 0; i < 12 && !month; i++) {
      // ORing 0x20 lowercases ASCII letters, so case is ignored. Months are tried in calendar
      // order and the first whose name starts with the given letters wins: "mar" matches march
      // before may.
      if (letters > kMonthNames[i].size() || (p[name] | 0x20) != kMonthNames[i][0]) continue;
      uint32_t k = 1;
      while (k < letters && (p[name + k] | 0x20) == kMonthNames[i][k]) k++;
      if (k == letters) month = i + 1;
    }
    if (!month) return false;
    day = number(0, d);
    year = number(n - 4, 4);
  }
  // An impossible day such as 31-Feb returns false and leaves the text to the loader rather than
  // rolling it.
  if (month < 1 || month > 12 || day < 1 || day > cal::month_length(year, month)) return false;
  set_all(out, year, month, day, 0, 0, 0, false);
  return true;
}

Cell from_text(const Cell& spec) {
  Cell d{};
  if (plain_date_text(spec, d)) return d;
  Cell loaded = times::load_text_value(spec);
  // Text that loads as anything but a date is bad-to-arg.
  if (!loaded.is(TYPE_DATE)) bad_to_arg(spec);
  return loaded;
}

Cell from_spec(const Cell& spec, bool validate) {
  switch (spec.type()) {
    case TYPE_DATE:
      return spec;
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_HASH:
      return from_block(spec, validate);
    case TYPE_INTEGER: {
      // Epoch seconds are accepted only by to: make reaches the bad-to-arg at the end.
      if (validate) break;
      // Epoch seconds: a UTC date and time.
      int64_t s = spec.int_value();
      Parts p;
      // floor_div and floor_mod keep negative seconds on the right side: -1 gives the day before
      // the epoch at 86399 seconds.
      p.n = cal::kUnixEpochDay + cal::floor_div(s, 86400);
      p.t = double(cal::floor_mod(s, 86400));
      p.timed = true;
      Cell d = make(0, 0.0);
      store(d, p);
      return d;
    }
    default:
      if (str::is_text_type(spec.type())) return from_text(spec);
      break;
  }
  bad_to_arg(spec);
}

Cell* dt_make(ActionCall& call) {
  call.result() = from_spec(call.arg(1), true);
  return &call.result();
}

Cell* dt_to(ActionCall& call) {
  call.result() = from_spec(call.arg(1), false);
  return &call.result();
}

// ---- text ----

void append_two_digits(std::string& out, int32_t v) {
  // Only the two lowest decimal digits are written.
  out.push_back(char('0' + v / 10 % 10));
  out.push_back(char('0' + v % 10));
}

// The first three characters of the month's name in system/locale/months.
void append_month(TextOut& out, int32_t month, int32_t& limit) {
  const Cell* months = nullptr;
  // Looks up system/locale/months on every call; a missing path, a value that is not a block or
  // object, or a month slot that is not a string raises invalid-months.
  const Cell* sys = context::system_value_cell(symbol::intern("system"));
  if (sys && sys->is(TYPE_OBJECT)) {
    int32_t i = object::field_index(*sys, symbol::intern("locale"));
    const Cell* locale = i >= 0 ? &context::values(sys->object_context())[i] : nullptr;
    if (locale && locale->is(TYPE_OBJECT)) {
      int32_t j = object::field_index(*locale, symbol::intern("months"));
      if (j >= 0) months = &context::values(locale->object_context())[j];
    }
  }
  if (!months || !months->is(TYPE_BLOCK)) fire(Err::script_invalid_months);
  SeriesCells names = series_cells(*months);
  if (names.length < size_t(month) || !names.cells[month - 1].is(TYPE_STRING)) fire(Err::script_invalid_months);
  SeriesUnits name = series_units(names.cells[month - 1]);
  // At most three code units are taken, and limit drops by one for each.
  for (size_t k = 0; k < name.length && k < 3; k++, limit--)
    out.append_code_point(code_unit_at(name.data, k, name.unit));
}

int32_t dt_form(const Cell& d, TextOut& out, const Cell*, int32_t limit) {
  const uint32_t w = d.date_word();
  // The output reads day, separator, month abbreviation, separator, year, and for timed dates "/"
  // with the local time and, when the zone bits are nonzero, a signed hh:mm offset.
  cal::Ymd date{year_of(w), month_of(w), day_of(w)};
  std::string time_text;
  if (has_time(w)) {
    Parts p = parts_of(d);
    time_text = times::text(local_time(p));
    // A time within half a unit of midnight rounds up to 24:00:00, which names no time of a day
    // and would not load: it is the next day's 0:00:00.
    if (time_text.starts_with("24:")) {
      date = cal::from_days(p.n + 1);
      time_text = "0:00:00";
    }
  }
  const int32_t year = date.year;
  // A negative year would clash with "-" separators, so those dates use "/" between the parts.
  const char sep = year < 0 ? '/' : '-';
  std::string text = std::to_string(date.day);
  text.push_back(sep);
  out.append_ascii(text);
  limit -= int32_t(text.size());
  append_month(out, date.month, limit);
  text.assign(1, sep);
  // A year 0-99 keeps four digits, which the loader reads as written (two digits would read as
  // 1950-2049); negative years are written as they are ("-45"), which it reads back alike.
  if (year < 0) {
    text += std::to_string(year);
  } else {
    std::string digits = std::to_string(year);
    if (digits.size() < 4 && year < 100) digits.insert(0, 4 - digits.size(), '0');
    text += digits;
  }
  if (has_time(w)) {
    const uint32_t zone = zone_of(w);
    text.push_back('/');
    text += time_text;
    // Zone bits of 0 print no offset at all.
    if (zone) {
      int32_t off = cal::zone_seconds(zone);
      text.push_back(off < 0 ? '-' : '+');
      off = off < 0 ? -off : off;
      append_two_digits(text, off / 3600);
      text.push_back(':');
      append_two_digits(text, off % 3600 / 60);
    }
  }
  out.append_ascii(text);
  // limit is the caller's remaining budget; the text appended here is subtracted from it.
  return limit - int32_t(text.size());
}

int32_t dt_mold(const Cell& d, TextOut& out, MoldFlags, const Cell* part, int32_t limit, int32_t) {
  return dt_form(d, out, part, limit);
}

// ---- compare ----

// Dates compare by instant: day number and UTC time; a date without time as its local midnight.
int32_t dt_compare(const Cell& a, const Cell& b, CompareOp op) {
  if (!b.is(TYPE_DATE)) return kCannotCompare;
  if (op == COMP_SAME)
    return a.date_word() == b.date_word() && float_bits(a.float_value()) == float_bits(b.float_value()) ? 0 : 1;
  Parts pa = parts_of(a), pb = parts_of(b);
  // An untimed date counts as local midnight in its own zone, expressed as UTC seconds.
  auto utc = [](const Parts& p) { return p.timed ? p.t : -double(cal::zone_seconds(p.zone)); };
  double diff = double(pa.n - pb.n) * 86400 + (utc(pa) - utc(pb));
  int32_t r = (diff > 0) - (diff < 0);
  // Equality operators get 0 for equal and 1 otherwise; ordering gets -1, 0 or 1.
  if (is_equality_op(op)) return r == 0 ? 0 : 1;
  return r;
}

// ---- paths and pick ----

Cell* dt_eval_path(PathStep& step) {
  const DateField field = field_of_element(*step.element);
  if (!field) fire(Err::script_invalid_path, step.path, step.element);
  // Reading replaces the date in place with the field's value. Writing changes the date through
  // set_field and then calls write_back_scalar with the step.
  if (!step.set_value) {
    *step.value = get_field(*step.value, field);
    return step.value;
  }
  set_field(*step.value, field, *step.set_value);
  write_back_scalar(step);
  return step.value;
}

Cell* dt_pick(ActionCall& call) {
  const Cell index = call.arg(1);
  // Pick takes the same integer indexes and words that paths do; anything else is out-of-range.
  const DateField field = field_of_element(index);
  if (!field) fire(Err::script_out_of_range, &index);
  call.result() = get_field(call.result(), field);
  return &call.result();
}

Cell* dt_add(ActionCall& call) { return do_math(call, OP_ADD); }
Cell* dt_subtract(ActionCall& call) { return do_math(call, OP_SUBTRACT); }

// ---- random ----

Cell* dt_random(ActionCall& call) {
  Cell& d = call.result();
  if (call.has(RANDOM_SEED)) {
    // /seed only seeds the generator from the date word and the whole seconds of the time, and
    // returns unset!.
    random::seed(int32_t(d.date_word() + uint32_t(int64_t(std::trunc(d.float_value())))));
    d = make_unset();
    return &d;
  }
  const bool secure = call.has(RANDOM_SECURE);
  Parts p = parts_of(d);
  int64_t n = p.n;
  // The day number bounds the random draw, so dates on or before day 0 cannot be used.
  if (n < 1 || n > INT32_MAX) {
    Cell v = d;
    fire(Err::script_out_of_range, &v);
  }
  p.n = random::integer_upto(secure, int32_t(n)) - 1;
  if (p.timed) {
    // The zone is taken from the low seven bits of a random word.
    p.zone = uint32_t(secure ? random::secure_random() : random::next_u32()) & 0x7F;
    double x;
    if (secure) {
      double s1 = random::secure_random(), s2 = random::secure_random();
      x = (s2 + s1 / 2147483647.0) * 3600 / 2147483648.0;
    } else {
      x = double(random::next_u32()) / 2147483647.0 * 3600.0;
    }
    set_local_time(p, std::floor(std::fabs(x)) / 3600 * 24 * 3600);
  }
  // store normalizes the drawn day and time as it does for any setter.
  store(d, p);
  return &d;
}

}  // namespace

void register_date() {
  // Connects date! to each action listed; these handlers are all the entry points the datatype has
  // into this code.
  register_type(TYPE_DATE, TYPE_NONE_ID, "date!",
                HandlerRow()
                    .set(ActionIndex::make, &dt_make)
                    .set(ActionIndex::random, &dt_random)
                    .set(ActionIndex::to, &dt_to)
                    .set(ActionIndex::form, &dt_form)
                    .set(ActionIndex::mold, &dt_mold)
                    .set(ActionIndex::eval_path, &dt_eval_path)
                    .set(ActionIndex::compare, &dt_compare)
                    .set(ActionIndex::add, &dt_add)
                    .set(ActionIndex::subtract, &dt_subtract)
                    .set(ActionIndex::pick, &dt_pick));
}

}  // namespace zem::dates
