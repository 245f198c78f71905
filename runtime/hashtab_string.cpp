// String hashes, one 32-bit block per character so that a text hashes alike in every storage unit,
// folded to upper case as the case-insensitive string comparison folds; and the equality of map
// keys held in their cells, which folds alike.
#include "runtime/casefold.h"
#include "runtime/hashtab.h"
#include "runtime/memory.h"
#include "runtime/murmur.h"
#include "runtime/unicode.h"

namespace zem::hashtab {

namespace {

// The characters of a text from its head: a string-family series (a slice up to its length), or a
// map key held in its cell.
struct TextChars {
  const uint8_t* p = nullptr;
  uint32_t unit = 1;
  uint32_t n = 0;
  uint8_t own[kKeyTextMax];
  explicit TextChars(const Cell& c) {
    if (c.is(kKeyTextType)) {
      n = c.key_text_length();
      for (uint32_t i = 0; i < n; i++) own[i] = c.key_text_at(i);
      p = own;
      return;
    }
    if (c.node() == 0) return;
    const SeriesBuffer* b = series_buffer(c.node());
    unit = b->unit();
    uint32_t len = b->length(), at = c.head_index() < len ? c.head_index() : len;
    n = len - at;
    if (c.type() == kSliceType && c.slice_length() >= 0 && uint32_t(c.slice_length()) < n) n = uint32_t(c.slice_length());
    p = b->head_ptr() + size_t(at) * unit;
  }
  uint32_t at(uint32_t i) const { return unicode::read_unit(p + size_t(i) * unit, int(unit)); }
};

uint32_t fold(uint32_t c) { return casefold::map_char(c, true); }

}  // namespace

uint32_t hash_string(const Cell& cell, bool case_sensitive) {
  murmur::Hasher h(hash_state.seed);
  const TextChars t(cell);
  if (t.unit == 1) {  // the common text: bytes read and folded where they stand
    const uint32_t* upper = casefold::upper_bmp();
    for (uint32_t i = 0; i < t.n; i++) {
      const uint32_t c = t.p[i];
      h.block(case_sensitive || !upper[c] ? c : upper[c]);
    }
  } else {
    for (uint32_t i = 0; i < t.n; i++) h.block(case_sensitive ? t.at(i) : fold(t.at(i)));
  }
  return h.finish(t.n * 4);
}

bool key_text_equal(const Cell& a, const Cell& b, uint32_t op) {
  if (op == OP_SAME && !(a.is(kKeyTextType) && b.is(kKeyTextType))) return false;
  const TextChars x(a), y(b);
  if (x.n != y.n) return false;
  const bool exact = op == OP_STRICT || op == OP_SAME;
  if (x.unit == 1 && y.unit == 1) {
    const uint32_t* upper = casefold::upper_bmp();
    for (uint32_t i = 0; i < x.n; i++) {
      const uint32_t cx = x.p[i], cy = y.p[i];
      if (cx != cy && (exact || (upper[cx] ? upper[cx] : cx) != (upper[cy] ? upper[cy] : cy))) return false;
    }
    return true;
  }
  for (uint32_t i = 0; i < x.n; i++) {
    uint32_t cx = x.at(i), cy = y.at(i);
    if (cx != cy && (exact || fold(cx) != fold(cy))) return false;
  }
  return true;
}

}  // namespace zem::hashtab
