// map!: keys and values in one block of cells (key, value, key, value ...), indexed by a kind-1
// hash table over the keys (see runtime/layout.h for the cell).
//
// Keys are of the types valid_key accepts; words are stored as set-words and string-like keys as
// copies, so later changes to the caller's series never reach the map. Removal leaves a tombstone
// (a value cell of type 0) whose key keeps its place, so that putting the key again revives the
// entry where it was; tombstones are purged (live entries keep their order) once they outnumber
// the live entries. Float, percent, time and point keys are looked up by exact value, 0.0 and -0.0
// being one key.
//
// Look-up is case-insensitive by default (words by canonical symbol, text folded); with /case it is
// case-sensitive. When several keys match case-insensitively (put/case made them), the live entry
// first in the block wins.
#pragma once

#include <cstdint>

#include "datatypes/registry.h"
#include "runtime/memory.h"

namespace zem::map {

bool valid_key(TypeId t);
// Prepares a key for insertion in place: copies string-like keys from their head (a short Latin-1
// text into the key cell itself, kKeyTextType), turns word kinds into set-words; another type
// raises script `invalid-path` with the key and its datatype.
void prepare_key(Cell& key);
// A stored key as a value for reading: a key held in its cell as a new string of its type, any other
// key as it is.
Cell key_value(const Cell& stored);

// A new map over the key/value cells of a block kind (even count, else script `invalid-arg`): keys
// prepared, new-line markers cleared, one entry per key at its first position with the last value.
Cell make_from_block(const Cell& block);
// An empty map with room for `entries` entries.
Cell make_empty(uint32_t entries);
// Makes `target` the map of the first `count` cells of `block` (the lexer's map literals).
void make_at(Cell& target, const Cell& block, uint32_t count);

// Adds or overwrites the pairs of a block, hash! or map! spec; an odd block raises `invalid-arg`
// and a bad key `invalid-path`, in both cases before the map changes.
void extend(Cell& map, const Cell& spec, bool case_sensitive);
// Adds or overwrites one entry (the path setter and put).
void put(const Cell& map, const Cell& key, const Cell& value, bool case_sensitive);
// The value of a live key, or null.
const Cell* select(const Cell& map, const Cell& key, bool case_sensitive);
// put under the default look-up where nothing is allocated: a key the map holds already (its entry
// live or removed) takes the value; a new key kept in its own cell is added where the block has room
// and the table need not grow. False, the map unchanged, otherwise.
bool put_in_place(const Cell& map, const Cell& key, const Cell& value);
// remove/key under the default look-up where nothing is allocated or raised (a valid key, no table
// rebuilt): true when done, the key's entry removed if it had one; false, the map unchanged, otherwise.
bool remove_in_place(const Cell& map, const Cell& key);
// Makes the key's live entry a tombstone; false when there is none.
bool remove(const Cell& map, const Cell& key, bool case_sensitive);

// Pushes a copy of the map cell (the same entries) on the argument stack.
Cell* push_copy(const Cell& map);
// The live entry count.
uint32_t table_field(const Cell& map);
// Cells in the entry block, tombstones included.
uint32_t block_cells(const Cell& map);
// The entry block's cells, key then value (valid until the next allocation in it or collection);
// read a key through key_value.
const Cell* entry_cells(const Cell& map);
// True for the value cell of a removed entry.
bool is_removed(const Cell& value);
// A block of key and value for each live entry (set-word keys kept, series keys copied), each key on
// a new line.
void body(const Cell& map, Cell& result);

// A stored key as find, words-of and foreach give it: set-words read back as words, series keys as
// new series (key_out_series). Stored keys carry no new-line marker (prepare_key clears it).
Cell key_out_series(const Cell& stored);
constexpr uint64_t kSeriesKeyTypes = uint64_t(1) << kKeyTextType | uint64_t(1) << TYPE_BINARY |
    uint64_t(1) << TYPE_STRING | uint64_t(1) << TYPE_FILE | uint64_t(1) << TYPE_URL | uint64_t(1) << TYPE_TAG |
    uint64_t(1) << TYPE_EMAIL | uint64_t(1) << TYPE_REF;
static_assert(kKeyTextType < 64, "key types fit the mask");
[[gnu::always_inline]] inline Cell key_out(const Cell& stored) {
  const TypeId t = stored.type();
  if ((kSeriesKeyTypes >> t) & 1) return key_out_series(stored);
  Cell k = stored;
  if (t == TYPE_SET_WORD) k.set_type(TYPE_WORD);
  k.set_new_line(false);
  return k;
}

// One step of foreach: from the map cell's position (w1, in cells) the words take the keys and
// values of the next live entries alternately (set-word keys as words; none for words left over)
// and the position moves past the entries taken. False at the end, when no word was set.
bool foreach_step(const Cell& words, Cell& map, uint32_t count);
// The key (as foreach gives it) and value of the next live entry from the map cell's position,
// the position moved past it; false at the end. Making a key's string allocates, nothing else.
inline bool next_entry(Cell& map, Cell& key, Cell& value) {
  const SeriesBuffer* b = series_buffer(map.node());
  const Cell* c = b->cells_head();
  const uint32_t n = b->length();
  uint32_t p = map.head_index();
  while (p + 1 < n && c[p + 1].type() == TYPE_NONE_ID) p += 2;  // removed entries
  if (p + 1 >= n) return false;
  value = c[p + 1];
  map.set_head_index(p + 2);
  key = key_out(c[p]);  // last: making its string allocates
  return true;
}

void register_type();

}  // namespace zem::map
