// Case folding: the one-to-one case mappings of code points, from generated tables.
#include "runtime/casefold.h"

#include <algorithm>
#include <cstring>

#include "runtime/casefold_tables.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace zem::casefold {

namespace {

// Entry c of a direct array holds the mapping of code point c, or 0 when c maps to itself.
struct CasefoldState {
  uint32_t to_upper[0x10000];
  uint32_t to_lower[0x10000];
  bool ready;
};
CasefoldState g_casefold;

uint32_t map_astral(uint32_t cp, std::span<const CasePair> table) {
  if (cp < table.front().from || cp > table.back().from) return cp;
  for (const CasePair& p : table) {
    if (p.from < cp) continue;
    return p.from == cp ? p.to : cp;
  }
  return cp;
}

}  // namespace

void init() {
  if (g_casefold.ready) return;
  for (const CasePair& p : kToUpperBmp) g_casefold.to_upper[p.from] = p.to;
  for (const CasePair& p : kToLowerBmp) g_casefold.to_lower[p.from] = p.to;
  g_casefold.ready = true;
}

std::span<const CasePair> table(bool upper, bool astral) {
  if (astral) return upper ? std::span<const CasePair>(kToUpperAstral) : kToLowerAstral;
  return upper ? std::span<const CasePair>(kToUpperBmp) : kToLowerBmp;
}

const uint32_t* upper_bmp() { return g_casefold.to_upper; }

uint32_t map_table(uint32_t cp, bool upper) {
  if (cp <= 0xFFFF) {
    uint32_t m = upper ? g_casefold.to_upper[cp] : g_casefold.to_lower[cp];
    return m ? m : cp;
  }
  return map_astral(cp, upper ? std::span<const CasePair>(kToUpperAstral) : kToLowerAstral);
}

bool equal_folded_latin1(const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const uint32_t x = a[i], y = b[i];
    if (x == y) continue;
    if ((x | y) < 0x80) {
      // ASCII: only a letter and its other case differ by 0x20 and fold alike
      if ((x ^ y) != 0x20 || (x | 0x20) - 'a' > 'z' - 'a') return false;
    } else if (map_char(x, true) != map_char(y, true)) {
      return false;
    }
  }
  return true;
}

uint32_t swap_case(uint32_t cp) {
  uint32_t up = to_upper(cp);
  return up != cp ? up : to_lower(cp);
}

size_t part_count(int64_t count, size_t left) {
  if (count <= 0) return 0;
  return std::min(static_cast<size_t>(count), left);
}

void change_case(unicode::UnitText& text, size_t from, size_t count, bool upper) {
  size_t n = text.size();
  from = std::min(from, n);
  count = std::min(count, n - from);
  for (size_t i = from; i < from + count; i++) {
    uint32_t cp = text.at(i);
    uint32_t m = map_char(cp, upper);
    if (m != cp) text.put(i, m);
  }
}

int64_t part_count_of(const Cell& str, const Cell& part) {
  if (part.is(TYPE_INTEGER)) return part.int_value();
  if (part.type() != str.type() || part.node() != str.node()) fire(Err::script_invalid_part, &part);
  return int64_t{static_cast<int32_t>(part.head_index())} - static_cast<int32_t>(str.head_index());
}

CaseChange change_case(Cell& value, const Cell* part, bool upper) {
  if (value.is(TYPE_CHAR)) {
    value.set_char_value(map_char(value.char_value(), upper));
    return {0, 0};
  }
  NodeId node = value.node();
  SeriesBuffer* b = series_buffer(node);
  uint32_t length = b->length();
  int32_t index = static_cast<int32_t>(value.head_index());
  uint32_t from = index < 0 ? 0 : std::min(static_cast<uint32_t>(index), length);
  size_t count = length - from;
  if (part) count = part_count(part_count_of(value, *part), count);
  size_t i = from;
  // Byte text: ASCII in place, eight bytes a step, until a code point needs the tables
  if (b->unit() == 1) {
    uint8_t* at = b->edit_head();
    constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = kOnes * 0x80;
    const uint64_t first = kOnes * (0x80 - (upper ? 'a' : 'A'));
    const uint64_t past = kOnes * (0x80 - (upper ? 'z' : 'Z') - 1);
    for (; i + 8 <= from + count; i += 8) {
      uint64_t w;
      std::memcpy(&w, at + i, 8);
      if (w & kHigh) break;
      // The high bit of each byte from the first letter on and not past the last: no byte carries
      const uint64_t letters = (w + first) & ~(w + past) & kHigh;
      w ^= letters >> 2;
      std::memcpy(at + i, &w, 8);
    }
    // The rest, under eight bytes, as one more word when the buffer holds eight bytes from there:
    // the bytes past it are read and written back as they were (a carry out of them only runs
    // further past it)
    const size_t rest = from + count - i;
    if (rest - 1 < 7 && size_t{b->head} + i + 8 <= b->capacity) {
      const uint64_t kept = ~uint64_t{0} >> (8 * (8 - rest));
      uint64_t w;
      std::memcpy(&w, at + i, 8);
      if (!(w & kHigh & kept)) {
        w ^= ((w + first) & ~(w + past) & kHigh & kept) >> 2;
        std::memcpy(at + i, &w, 8);
        i += rest;
      }
    }
    // The rest a byte at a time, Latin-1 through the direct arrays, until a mapping needs a wider unit
    const uint32_t* map = upper ? g_casefold.to_upper : g_casefold.to_lower;
    for (; i < from + count; i++) {
      const uint32_t cp = at[i];
      if (cp < 0x80) {
        at[i] = static_cast<uint8_t>(map_ascii(cp, upper));
        continue;
      }
      const uint32_t m = map[cp];
      if (m > 0xFF) break;
      if (m) at[i] = static_cast<uint8_t>(m);
    }
  } else if (b->unit() == 2) {
    // UCS-2 text likewise, until a mapping leaves the plane
    uint8_t* at = b->edit_head();
    const uint32_t* map = upper ? g_casefold.to_upper : g_casefold.to_lower;
    for (; i < from + count; i++) {
      uint16_t u;
      std::memcpy(&u, at + 2 * i, 2);
      const uint32_t m = u < 0x80 ? map_ascii(u, upper) : map[u];
      if (m > 0xFFFF) break;
      if (m && m != u) {
        u = static_cast<uint16_t>(m);
        std::memcpy(at + 2 * i, &u, 2);
      }
    }
  }
  for (; i < from + count; i++) {
    int unit = static_cast<int>(b->unit());
    uint8_t* at = b->edit_head() + i * unit;
    uint32_t cp = unicode::read_unit(at, unit);
    uint32_t m = map_char(cp, upper);
    if (m == cp) continue;
    if (unicode::unit_for(m) > unit) {
      b = unicode::widen_series(node, unicode::unit_for(m));
      unit = static_cast<int>(b->unit());
      at = b->edit_head() + i * unit;
    }
    unicode::write_unit(at, unit, m);
  }
  return {from, static_cast<uint32_t>(count)};
}

}  // namespace zem::casefold
