// The clock natives: now and wait.
#include <cmath>

#include "datatypes/calendar.h"
#include "datatypes/date.h"
#include "datatypes/time.h"
#include "datatypes/unset_none_logic.h"
#include "evaluator/natives.h"
#include "datatypes/stack.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/wiring.h"
#include "services/os/clock.h"

namespace zem {

namespace {

Cell date_of(const os::ClockReading& clock, bool precise, bool date_only) {
  // A date holds its zone in whole quarter hours: the instant stays exact, and the date and the
  // time of day are those of the zone it holds (a zone of +0:20 is held as +0:15), read as the
  // universal time of the instant moved by that zone.
  const int32_t held = calendar::zone_seconds(clock.zone_bits);
  const os::ClockReading now = os::reading_at(clock.epoch_seconds + held, clock.nanoseconds, true, precise);
  const uint32_t date_word = os::pack_date(now.year, now.month, now.day, clock.zone_bits);
  if (date_only) return dates::make(date_word & ~calendar::kZoneMask & ~dates::kTimeFlag, 0.0);
  return dates::make(date_word | dates::kTimeFlag, now.utc_seconds - held);
}

}  // namespace

Cell natives::current_date(bool utc, bool precise, bool date_only) {
  // One reading gives both the date and the time of day, so they cannot straddle midnight.
  return date_of(os::read_clock(utc, precise), precise, date_only);
}

Cell natives::local_date_at(int64_t epoch_seconds, int32_t nanoseconds) {
  return date_of(os::reading_at(epoch_seconds, nanoseconds, false, true), true, false);
}

uint32_t native_now(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_now, r);
  auto has = [r](int i) { return r[i] >= 0; };
  int asked = 0;
  for (int i = NOW_YEAR; i <= NOW_PRECISE; i++) asked += has(i);
  if (asked > 1 && !(asked == 2 && has(NOW_TIME) && has(NOW_PRECISE))) fire(Err::script_bad_refines);

  Cell d = natives::current_date(has(NOW_UTC), has(NOW_PRECISE), has(NOW_DATE));
  static const struct {
    NowRef refinement;
    dates::DateField field;
  } kFields[] = {{NOW_YEAR, dates::FIELD_YEAR},       {NOW_MONTH, dates::FIELD_MONTH},
                 {NOW_DAY, dates::FIELD_DAY},         {NOW_ZONE, dates::FIELD_ZONE},
                 {NOW_TIME, dates::FIELD_TIME},       {NOW_WEEKDAY, dates::FIELD_WEEKDAY},
                 {NOW_YEARDAY, dates::FIELD_YEARDAY}};
  for (const auto& f : kFields)
    if (has(f.refinement)) d = dates::get_field(d, f.field);
  stack::set_single_result(d);
  return EXIT_NONE;
}

uint32_t native_wait(int32_t check, const int32_t* r) {
  if (check) natives::check_args(NATIVE_wait, r);
  const Cell value = *stack::arg(0);
  double seconds;
  if (value.is(TYPE_INTEGER)) seconds = value.int_value();
  else if (value.is(TYPE_FLOAT) || value.is(TYPE_TIME)) seconds = value.float_value();
  else fire(Err::script_invalid_arg, &value);
  gc::paint_before_blocking();
  os::sleep(seconds);
  // What the windows were sent meanwhile (a redraw of printed text among it) is handled now.
  if (wiring.handle_pending_messages) wiring.handle_pending_messages();
  stack::set_single_result(make_none());
  return EXIT_NONE;
}

}  // namespace zem
