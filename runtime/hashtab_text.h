// Text keys of the hash tables read in place: the characters of a string-family cell, and the hash
// and exact match a look-up takes from them (runtime/hashtab*.cpp only).
#pragma once

#include <cstdint>

#include "runtime/hashtab.h"
#include "runtime/memory.h"
#include "runtime/unicode.h"

namespace zem::hashtab {

// The characters of a text from its head: a string-family series (a slice up to its length), or a
// map key held in its cell (read where it lies: the cell outlives the view).
struct TextChars {
  const uint8_t* p = nullptr;
  uint32_t unit = 1;
  uint32_t n = 0;
  TextChars() = default;
  explicit TextChars(const Cell& c) {
    if (c.is(kKeyTextType)) {
      n = c.key_text_length();
      p = c.key_text_bytes();
      return;
    }
    if (c.node() == 0) return;
    const SeriesBuffer* b = series_buffer(c.node());
    unit = b->unit();
    const uint32_t len = b->length();
    const uint32_t at_index = c.head_index() < len ? c.head_index() : len;
    n = len - at_index;
    if (c.type() == kSliceType && c.slice_length() >= 0 && uint32_t(c.slice_length()) < n)
      n = uint32_t(c.slice_length());
    p = b->head_ptr() + size_t(at_index) * unit;
  }
  uint32_t at(uint32_t i) const { return unicode::read_unit(p + size_t(i) * unit, int(unit)); }
};

// hash_string of a text whose characters were read already.
uint32_t hash_text(const Cell& cell, const TextChars& t, bool case_sensitive);

// What is kept of a series text while its buffer's write stamp stands: its hash, and where a map
// look-up (under OP_FIND) last found it: the table's stamp then (0: none) and the key's position.
struct TextMemo {
  NodeId node;
  uint32_t stamp;
  uint32_t head;  // head index, bit 31 set for the case-sensitive hash
  uint32_t hash;
  uint32_t table;
  uint32_t pos;
};
// Direct-mapped by a hash of the node: the strings of one working set were made at strides, which
// a plain mask would fold onto few entries.
constexpr uint32_t kMemoBits = 14;
constexpr uint32_t kMemoSlots = 1u << kMemoBits;
extern TextMemo hash_memo[kMemoSlots];
inline TextMemo& memo_slot(NodeId node) { return hash_memo[(node * 0x9E3779B1u) >> (32 - kMemoBits)]; }
// The memo of a series text (not a slice) as it stands, for its case-insensitive hash; null when
// there is none.
inline const TextMemo* current_memo(const Cell& cell) {
  const NodeId node = cell.node();
  const TextMemo& m = memo_slot(node);
  if (m.node != node || node == 0 || m.stamp != series_buffer(node)->stamp ||
      m.head != (cell.head_index() & 0x7FFFFFFFu) || cell.is(kSliceType))
    return nullptr;
  return &m;
}

// The memo of a series text with its hash filled in; null for a text held in a cell or a slice.
TextMemo* text_memo(const Cell& cell, const TextChars& t, bool case_sensitive);
// Notes in the text's memo (made by text_memo just before) that the table of stamp `table` holds it
// at `pos`.
void remember_position(const Cell& cell, uint32_t table, uint32_t pos);

// The same characters, whatever the units.
inline bool same_chars(const TextChars& x, const TextChars& y) {
  if (x.n != y.n) return false;
  if (x.unit == 1 && y.unit == 1) {
    for (uint32_t i = 0; i < x.n; i++)
      if (x.p[i] != y.p[i]) return false;
    return true;
  }
  for (uint32_t i = 0; i < x.n; i++)
    if (x.at(i) != y.at(i)) return false;
  return true;
}

}  // namespace zem::hashtab
