// Hash tables kept in series, in five kinds:
//   0 the index of a hash! block (equal keys share one bucket through a duplicate list),
//   1 the keys of a map! key/value block,
//   2 symbol and context word tables,
//   3 records keyed by a node,
//   4 owner records (keyed by node, with an owner node; weak for the collector).
// Kinds 0-2 store the position of each key cell in a data block and never copy the cells; kinds 3
// and 4 keep their records in a cell block of their own.
//
// A table is a byte series whose head holds a TableRecord; its buckets and data are series too,
// so the collector moves and marks them like any other. A bucket keeps the key's hash beside the
// entry, so a walk passes other keys without reading their cells. Node indices never change, so hashes that
// use a node (blocks, objects, record keys) stay valid across collections.
//
// Addresses returned here (record data, TableRecord*) are valid until the next allocation of the
// series they point into, or the next collection.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/hashtab_probe.h"
#include "runtime/memory.h"

namespace zem::hashtab {

enum Kind : uint32_t {
  KIND_HASH = 0,
  KIND_MAP = 1,
  KIND_WORDS = 2,
  KIND_RECORDS = 3,
  KIND_OWNERS = 4,
};

struct TableRecord {
  uint32_t count;    // live keys (kind 1: live entries; its removed keys keep their buckets)
  uint32_t aux1;     // kind 0: node of the reverse index; kinds 3, 4: record size in bytes
  uint32_t aux2;     // kind 0: node of the buffer of duplicate lists; other kinds 0
  uint32_t variants;  // kind 1: 1 once it holds two keys equal when folded (a look-up that folds
                      // then meets more than one); else 0
  uint32_t keys;     // node: the buckets, two 32-bit words each (the key's tag, the entry); 0 for a
                     // map or word table of a few keys, looked up along its block (buckets and
                     // bound 0)
  uint32_t data;     // node of the data block
  uint32_t used;     // live or deleted buckets
  uint32_t buckets;  // power of two, at least 4
  uint32_t bound;    // used count at which the table grows
  uint32_t kind;
  uint32_t stamp;    // the series clock when the table's positions were laid out (made, copied,
                     // emptied): a position found under this stamp names the same key still
};
static_assert(sizeof(TableRecord) == 44, "eleven 32-bit fields");

// Head of a record of kinds 3 and 4; its data cells follow.
struct RecordHead {
  uint32_t state;  // kRecordLive, or 0 once removed
  NodeId key;
  NodeId owner;    // kind 4: the owner's node (0: none)
  uint32_t spare;
};
static_assert(sizeof(RecordHead) == 16, "a record head takes one cell");
constexpr uint32_t kRecordLive = 2;
// The most keys a map or word table holds with no buckets, looked up along its block.
constexpr uint32_t kLinearKeys = 8;

// Comparison codes used as key equality modes (the compare action's codes).
enum EqualityOp : uint32_t {
  OP_EQUAL = 0,    // case-insensitive
  OP_STRICT = 2,   // case-sensitive
  OP_SAME = 9,     // identity
  OP_FIND = 12,    // the equality of find and select (case-insensitive)
};

// Key equality of kinds 0 and 1, called only for cells of the same type.
using KeyEquality = bool (*)(const Cell& stored, const Cell& key, uint32_t op);

struct HashState {
  uint32_t seed = 0;
};
extern HashState hash_state;

// Sets the hash seed and registers the table scan with the collector. Key equality and word
// folding come through the runtime's wiring table (runtime/wiring.h).
void init(uint32_t seed);

// ---- Hashes ------------------------------------------------------------------------------------

uint32_t hash_bytes(const void* data, uint32_t len);
uint32_t hash_u32(uint32_t x);
// A string-family cell (or a slice: kSliceType with a character count in w3) from its head to its
// tail, or a map key held in its cell (kKeyTextType), one 32-bit block per character, folded to
// upper case unless case_sensitive.
// The hash of a series text is kept while its buffer's write stamp stands (init forgets them all).
uint32_t hash_string(const Cell& cell, bool case_sensitive);
void forget_hashes();
// Two text keys of one type, one of them a map key held in its cell: the same characters, folded as
// hash_string folds them unless the op is strict. A key held in a cell has no identity apart from
// its text: under OP_SAME it matches only another such key.
bool key_text_equal(const Cell& a, const Cell& b, uint32_t op);
// A name's UTF-8 bytes with ASCII A-Z lowered.
uint32_t hash_name(const uint8_t* bytes, uint32_t len);
// Any value; equal values under find/select equality hash alike.
uint32_t hash_value(const Cell& cell, bool case_sensitive = false);

// ---- Tables ------------------------------------------------------------------------------------

// A table for `size` keys. Kinds 0-2 index `block` (or a new block of `size` cells when 0): kind 1
// steps 2 (keys only). Kinds 3 and 4 make records of `record_cells` data cells (kinds 0-2 ignore it).
NodeId create(uint32_t size, NodeId block, Kind kind, uint32_t record_cells = 0);
inline TableRecord* record(NodeId table) { return reinterpret_cast<TableRecord*>(record_bytes(table)); }
inline NodeId data_block(NodeId table) { return record(table)->data; }

// Kinds 0-2: indexes the cell at `pos` of the data block (0-based from the block's head). Answers
// 2 when a kind-0 table was rebuilt on the way: the rebuild indexed every cell of the block,
// this one included, so a caller indexing a run of new cells stops there. Otherwise 0. `tag` is the
// key's tag when a look-up just computed it (FindState::hash), else 0.
int insert(NodeId table, uint32_t pos, uint32_t tag = 0);
inline void put(NodeId table, uint32_t pos) { insert(table, pos); }

// The search through the equal keys of a kind-0 table.
struct FindState {
  NodeId table = 0;
  Cell key{};       // kind 1: word kinds already turned into set-word!
  uint32_t op = OP_FIND;
  uint32_t hash = 0;  // the key's tag (its hash as buckets keep it); 0 when the walk hashed nothing
  Probe probe;      // the walk, at the bucket last matched
  NodeId list = 0;  // the duplicate list being walked (0: none)
  uint32_t next = 0;  // 0-based position in it
  bool done = false;
};
// Kinds 0-2: position of the first cell equal to `key` under `op`, or -1. Kind 1 matches word keys
// as set-words. With a state, find_next continues over further equal keys (kind 0).
int64_t find(NodeId table, const Cell& key, uint32_t op = OP_FIND, FindState* state = nullptr);
int64_t find_next(FindState& state);
// Kind 1: the position of the key cell equal to `key` under `op` (word keys as set-words), or -1;
// `tag` receives the key's tag for an insertion that follows (0 when the walk hashed nothing). Where
// several keys match (case variants), the first met answers: find with a state walks them all.
// A series text found under OP_FIND is remembered with its hash until the text or the table's
// positions change; looked up again, its position is read back without a walk (tag then 0).
int64_t find_map_key(NodeId table, const Cell& key, uint32_t op, uint32_t& tag);
// Kind 1: indexes the key cell at `pos`, known to have no key equal to it under OP_FIND (a look-up
// under OP_FIND just missed it); `tag` is the tag that look-up answered. Indexes as insert would,
// without comparing keys again.
void add_map_key(NodeId table, uint32_t pos, uint32_t tag);
// True when add_map_key(table, pos, tag) would allocate nothing.
bool adds_in_place(NodeId table, uint32_t pos, uint32_t tag);
// Kind 1: find_map_key under OP_FIND, whose miss indexes `at` for the key in the same walk (as
// add_map_key after it); the key's cell is to be stored at `at` before the table is read again.
int64_t find_or_add_map_key(NodeId table, const Cell& key, uint32_t at);
// Kind 0: forgets the key's bucket with all its positions. Kind 1: the entry becomes removed (its
// value cell gets type 0) and the count drops; the key keeps its bucket so that the entry can be
// revived in place. Kind 2: forgets the bucket. Answers false when the key is absent.
bool remove_key(NodeId table, const Cell& key, uint32_t op = OP_STRICT);

// Grows the table (or rebuilds it at the same size, dropping deleted buckets) when its used count
// reached the bound. Answers true when a kind-0 table was re-indexed from its block.
bool grow_if_full(NodeId table);

// Kind 2 over symbol cells (the symbol table): the position of the symbol whose name is the bytes,
// exactly or ignoring ASCII case, or -1. `hash` is hash_name of the bytes. `end_bucket` receives the
// empty bucket where the walk ended (kNoBucket when it met none). An exact walk that finds no match
// gives in `variant` the first position whose name matches ignoring ASCII case (or -1).
constexpr uint32_t kNoBucket = 0xFFFFFFFF;
int64_t find_string(NodeId table, const uint8_t* bytes, uint32_t len, uint32_t hash, bool case_insensitive,
                    uint32_t* end_bucket, int64_t* variant = nullptr);
// Stores position `pos` with its hash in an empty bucket found by find_string (count and used grow).
void add_at_bucket(NodeId table, uint32_t bucket, uint32_t pos, uint32_t hash);

// Kind 2 word tables (data block of word cells): the position of the word whose symbol is `sym`
// (or, case-insensitively, shares its canonical symbol), or -1.
int64_t find_word(NodeId table, uint32_t sym, bool case_insensitive);
// find_word in a word table of a few words (no buckets) that holds `words` as its data block.
int64_t find_linear_word(NodeId words, uint32_t sym, bool case_insensitive);
// A word table of a few words (no buckets) over `words`, all of its words live: what `copy` makes of
// such a table.
NodeId linear_words(NodeId words);

// Kinds 3 and 4: the data cells of the key's record, made (cells unset!) when absent.
Cell* put_ptr_record(NodeId table, NodeId key);
Cell* find_ptr(NodeId table, NodeId key);
// Removes the record; answers its data cells (valid until the next allocation), or nullptr.
Cell* remove_ptr_record(NodeId table, NodeId key);
inline RecordHead* record_head(Cell* data) { return reinterpret_cast<RecordHead*>(data) - 1; }

// Empties the table, sizes it for n keys and indexes its block again (kinds 0-2; kinds 3, 4 drop
// every record).
void clear(NodeId table, uint32_t n);
// count 0, used 0, every bucket empty; sizes kept (kinds 3, 4 drop every record).
void reset(NodeId table);
// A new table with copies of the record and the buckets and data series (kind 0 also the
// reverse index and duplicate lists). A kind 0-2 copy may index `block` instead of a data copy.
NodeId copy(NodeId table, NodeId block = 0);
// Drops a word table's buckets: its look-ups walk its words, so a copy of it copies no buckets.
// For a table of a few more words than a bucketless one holds, copied far more often than read
// (the error prototype's fields); its buckets come back when a word is added or removed.
void drop_word_buckets(NodeId table);

// Kind 0 upkeep after the block changed. Positions here are 0-based from the block's head.
// shift_index: every indexed position at or after `first` moves by delta; with a negative delta the
// positions [first + delta, first) are forgotten first. Answers 1 without doing anything when count
// (the positions affected) is above 30000: the caller rebuilds with clear.
int shift_index(NodeId table, int32_t delta, uint32_t first, uint32_t count);
// Removes n cells at pos from the block and the index.
void remove_range(NodeId table, uint32_t pos, uint32_t n);
// The block's cells [from, from + n) were moved to start at `to`: re-indexes the stretch between.
void move_range(NodeId table, uint32_t from, uint32_t to, uint32_t n);
// Forgets / learns one position (a poke, a swap).
void unindex_position(NodeId table, uint32_t pos);

// ---- Collector ---------------------------------------------------------------------------------

// The table's scan (registered by init): its series, the data block with its cells, kind 0 its
// lists, kind 3 each live record's key (and its cells) and data cells. Kind 4 records are weak:
// only the table's own series are marked here, so whoever keeps a kind-4 table runs
// purge_dead_records on it as a weak pass of the collector (it marks the records that stay).
void scan(NodeId table);
// Kinds 3, 4, after marking: removes every live record whose key died or (kind 4) whose owner
// died. Then marks the data cells of the records that stay.
void purge_dead_records(NodeId table);

}  // namespace zem::hashtab
