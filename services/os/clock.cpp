// The clock read once into date, time and zone; zone packing; sleeping through signals.
#include "services/os/clock.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace zem::os {

namespace {

constexpr int32_t kMaxZoneMinutes = 15 * 60 + 45;

double seconds_of_day(const tm& t, int32_t nanoseconds, bool precise) {
  double s = t.tm_hour * 3600.0 + t.tm_min * 60.0 + t.tm_sec;
  return precise ? s + nanoseconds / 1e9 : s;
}

}  // namespace

uint32_t pack_zone(int32_t minutes) {
  int32_t mag = std::abs(minutes);
  if (mag > kMaxZoneMinutes) mag = kMaxZoneMinutes;
  uint32_t bits = static_cast<uint32_t>(mag / 60) << 2 | static_cast<uint32_t>(mag % 60 / 15);
  if (minutes < 0 && bits != 0) bits |= 0x40;
  return bits;
}

int32_t unpack_zone(uint32_t zone_bits) {
  int32_t mag = static_cast<int32_t>((zone_bits >> 2) & 15) * 60 + static_cast<int32_t>(zone_bits & 3) * 15;
  return (zone_bits & 0x40) ? -mag : mag;
}

uint32_t pack_date(int32_t year, int32_t month, int32_t day, uint32_t zone_bits) {
  return static_cast<uint32_t>(year) << 17 | static_cast<uint32_t>(month & 15) << 12 |
         static_cast<uint32_t>(day & 31) << 7 | (zone_bits & 0x7F);
}

namespace {

// Counts the times the zone was read again.
std::atomic<uint64_t> zone_generation{0};

// getenv("TZ") walks the whole environment. What it found is kept while the environment holds the
// same entries in the same places: setenv and unsetenv replace an entry, add one at the end or
// shift the ones after a removed one, and each of these shows at the TZ entry or the last one.
const char* zone_variable() {
  static char** env = nullptr;
  static size_t count = 0;
  static const char* last = nullptr;
  static const char* entry = nullptr;
  static size_t at = 0;
  if (environ && environ == env && environ[count] == nullptr && (count == 0 || environ[count - 1] == last) &&
      (!entry || environ[at] == entry))
    return entry ? entry + 3 : nullptr;
  env = environ;
  count = 0;
  entry = nullptr;
  for (char** e = environ; e && *e; ++e, ++count)
    if (!entry && std::strncmp(*e, "TZ=", 3) == 0) {
      entry = *e;
      at = count;
    }
  last = count ? environ[count - 1] : nullptr;
  return entry ? entry + 3 : nullptr;
}

// localtime_r keeps the zone it first read, and tzset looks at the zone file on every call (a
// stat per reading). The zone is read again only where it can have changed: TZ set to another
// value, or a new minute since the last read (the system's zone file replaced).
void refresh_zone(int64_t epoch_seconds) {
  static std::mutex lock;
  static std::string zone;
  static bool had_zone = false;
  static int64_t minute = -1;
  std::lock_guard<std::mutex> hold(lock);
  const char* tz = zone_variable();
  const int64_t now_minute = epoch_seconds / 60;
  if (now_minute == minute && (tz != nullptr) == had_zone && (tz == nullptr || zone == tz)) return;
  tzset();
  zone_generation++;
  minute = now_minute;
  had_zone = tz != nullptr;
  zone = tz ? tz : "";
}

// Readings within one second differ only in their nanoseconds: the calendar of the last second
// read serves the next readings of that second. The universal one always; the local one for
// readings of the clock, until the zone is read again (an instant given by a caller is looked up
// in whatever zone the process holds then).
struct Second {
  int64_t epoch = INT64_MIN;
  uint64_t generation = 0;
  tm t{};
};
thread_local Second last_utc, last_local;

ClockReading reading(int64_t epoch_seconds, int32_t nanoseconds, bool utc, bool precise, bool clock) {
  time_t now = static_cast<time_t>(epoch_seconds);
  if (last_utc.epoch != epoch_seconds) {
    gmtime_r(&now, &last_utc.t);
    last_utc.epoch = epoch_seconds;
  }
  const tm u = last_utc.t;
  tm l = u;
  if (!utc) {
    const uint64_t generation = zone_generation.load(std::memory_order_relaxed);
    if (clock && last_local.epoch == epoch_seconds && last_local.generation == generation) {
      l = last_local.t;
    } else {
      localtime_r(&now, &l);
      if (clock) last_local = Second{epoch_seconds, generation, l};
    }
  }
  ClockReading r;
  r.epoch_seconds = epoch_seconds;
  r.nanoseconds = nanoseconds;
  r.year = l.tm_year + 1900;
  r.month = l.tm_mon + 1;
  r.day = l.tm_mday;
  r.zone_minutes = utc ? 0 : static_cast<int32_t>(l.tm_gmtoff / 60);
  r.zone_bits = pack_zone(r.zone_minutes);
  r.date_word = pack_date(r.year, r.month, r.day, r.zone_bits);
  r.local_seconds = seconds_of_day(l, r.nanoseconds, precise);
  r.utc_seconds = seconds_of_day(u, r.nanoseconds, precise);
  return r;
}

}  // namespace

ClockReading read_clock(bool utc, bool precise) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (!utc) refresh_zone(static_cast<int64_t>(ts.tv_sec));
  return reading(static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec), utc, precise, true);
}

ClockReading reading_at(int64_t epoch_seconds, int32_t nanoseconds, bool utc, bool precise) {
  return reading(epoch_seconds, nanoseconds, utc, precise, false);
}

double time_of_day(bool precise) { return read_clock(true, precise).utc_seconds; }

uint32_t today_packed(bool utc) { return read_clock(utc, false).date_word; }

int64_t sleep_ms(double seconds) {
  if (!std::isfinite(seconds)) return 1;
  double ms = seconds * 1000.0;
  if (!(ms >= 1.0)) return 1;
  if (ms >= static_cast<double>(kMaxSleepMs)) return kMaxSleepMs;
  return static_cast<int64_t>(ms);
}

void sleep(double seconds) {
  int64_t ms = sleep_ms(seconds);
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace zem::os
