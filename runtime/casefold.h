// Simple one-to-one case mapping of code points (no special casing, no length changes), used by
// the case-insensitive comparisons and hashes, `uppercase` / `lowercase` and parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/unicode.h"

namespace zem {

struct CasePair;

namespace casefold {

// Expands the Basic Multilingual Plane tables into direct arrays. Start-up calls it once; calling it
// again does nothing.
void init();

// The mapping of a code point above ASCII through the tables, or cp itself when it has none.
uint32_t map_table(uint32_t cp, bool upper);
// ASCII by arithmetic: only letters have mappings there, and no code point of U+0080-U+00FF maps
// into ASCII, so a byte scan may fold ASCII alone.
inline uint32_t map_ascii(uint32_t cp, bool upper) {
  if (upper) return cp - ((cp - 'a' < 26u) ? 0x20u : 0u);
  return cp + ((cp - 'A' < 26u) ? 0x20u : 0u);
}
// The mapped code point, or cp itself when it has no mapping.
inline uint32_t map_char(uint32_t cp, bool upper) {
  return cp < 0x80 ? map_ascii(cp, upper) : map_table(cp, upper);
}
// The direct upper-case array init() fills: entry c (c <= 0xFFFF) holds the mapping of c, or 0 when c
// maps to itself. For loops over text that cannot hold astral code points.
const uint32_t* upper_bmp();
inline uint32_t to_upper(uint32_t cp) { return map_char(cp, true); }
// Whether n Latin-1 units (unit-1 text) are equal when both are mapped to upper case: equal bytes
// pass, ASCII letters are folded by arithmetic, the rest through the table.
bool equal_folded_latin1(const uint8_t* a, const uint8_t* b, size_t n);
inline uint32_t to_lower(uint32_t cp) { return map_char(cp, false); }
// The upper-case form, or the lower-case form when the code point is its own upper case.
uint32_t swap_case(uint32_t cp);

// The number of characters a /part count covers: a negative count becomes 0, and a count is clamped
// to the characters left after the position.
size_t part_count(int64_t count, size_t left);
// Maps `count` code points of `text` from index `from` (both clamped to the text), widening the
// text's unit when a mapped code point does not fit it. This is the core of `uppercase` and
// `lowercase` on strings; the string storage resolves the /part argument and reports the change.
void change_case(unicode::UnitText& text, size_t from, size_t count, bool upper);

// The count a /part argument gives for a string value: an integer! as it is; a series of the same
// type on the same buffer, the distance from the string's position to its position. Anything else
// raises script `invalid-part`.
int64_t part_count_of(const Cell& str, const Cell& part);

struct CaseChange {
  uint32_t index;  // the string's position, clamped to its tail
  uint32_t count;  // characters mapped
};
// The core of `uppercase` and `lowercase`: maps a char! in place, or the characters of a string value
// from its position: all of them, or as many as the /part argument gives (a negative count maps
// none; a count past the tail stops there). Widens the string's unit when a mapped code point does
// not fit. Answers what was mapped, for the caller's change report.
CaseChange change_case(Cell& value, const Cell* part, bool upper);

// The generated pair tables, for the checks that they are the ones the system was built with.
std::span<const CasePair> table(bool upper, bool astral);

}  // namespace casefold
}  // namespace zem
