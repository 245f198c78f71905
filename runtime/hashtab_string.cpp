// String hashes, one 32-bit block per character so that a text hashes alike in every storage unit,
// folded to upper case as the case-insensitive string comparison folds; and the equality of map
// keys held in their cells, which folds alike.
#include <cstring>

#include "runtime/casefold.h"
#include "runtime/hashtab_text.h"
#include "runtime/murmur.h"

namespace zem::hashtab {

namespace {

uint32_t fold(uint32_t c) { return casefold::to_upper(c); }

// Hashes of series texts, kept while the buffer's write stamp stands: a string used as a key again
// and again (the words a map counts) is hashed once. A node keeps its number while its series
// lives, every write and every new buffer takes a new stamp, so an entry that matches node, stamp,
// head and case names the same text. Direct-mapped by a hash of the node: the strings of one
// working set were made at strides, which a plain mask would fold onto few entries.

uint32_t hash_chars(const TextChars& t, bool case_sensitive) {
  murmur::Hasher h(hash_state.seed);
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

}  // namespace

TextMemo hash_memo[kMemoSlots];
namespace {
// Whether an entry was written since the memo was last cleared: it starts zeroed with the process,
// and a start-up that clears it untouched leaves its pages unmapped.
bool memo_written = false;
}  // namespace

void forget_hashes() {
  if (memo_written) std::memset(hash_memo, 0, sizeof hash_memo);
  memo_written = false;
}

TextMemo* text_memo(const Cell& cell, const TextChars& t, bool case_sensitive) {
  if (cell.is(kKeyTextType) || cell.is(kSliceType) || cell.node() == 0) return nullptr;
  const NodeId node = cell.node();
  // The same head index under the same stamp is the same text.
  const uint32_t stamp = series_buffer(node)->stamp;
  const uint32_t head = (cell.head_index() & 0x7FFFFFFFu) | (case_sensitive ? 0x80000000u : 0);
  TextMemo& m = memo_slot(node);
  if (m.node != node || m.stamp != stamp || m.head != head) {
    m = TextMemo{node, stamp, head, hash_chars(t, case_sensitive), 0, 0};
    memo_written = true;
  }
  return &m;
}

void remember_position(const Cell& cell, uint32_t table, uint32_t pos) {
  const NodeId node = cell.node();
  TextMemo& m = memo_slot(node);
  if (m.node != node || m.stamp != series_buffer(node)->stamp || m.head != (cell.head_index() & 0x7FFFFFFFu)) return;
  m.table = table;
  m.pos = pos;
}

uint32_t hash_text(const Cell& cell, const TextChars& t, bool case_sensitive) {
  const TextMemo* m = text_memo(cell, t, case_sensitive);
  return m ? m->hash : hash_chars(t, case_sensitive);
}

uint32_t hash_string(const Cell& cell, bool case_sensitive) { return hash_text(cell, TextChars(cell), case_sensitive); }

bool key_text_equal(const Cell& a, const Cell& b, uint32_t op) {
  if (op == OP_SAME && !(a.is(kKeyTextType) && b.is(kKeyTextType))) return false;
  const TextChars x(a), y(b);
  if (x.n != y.n) return false;
  const bool exact = op == OP_STRICT || op == OP_SAME;
  if (x.unit == 1 && y.unit == 1)
    return exact ? std::memcmp(x.p, y.p, x.n) == 0 : casefold::equal_folded_latin1(x.p, y.p, x.n);
  for (uint32_t i = 0; i < x.n; i++) {
    uint32_t cx = x.at(i), cy = y.at(i);
    if (cx != cy && (exact || fold(cx) != fold(cy))) return false;
  }
  return true;
}

}  // namespace zem::hashtab
