// string!: the text datatype's actions. file!, url!, tag!, email! and ref! inherit these handlers
// (binary! and vector! take find, select, sort and swap as well).
//
// Storage, widening and the bulk copy are in datatypes/string_storage.h; this module decides what
// text goes where: make/to, form/mold with their escapes, comparison, append/insert/take/change,
// swap, trim, sort, path access, the string side of the set operations, and find/select with the
// small matching primitives that parse uses (string_search.cpp).
//
// Case-insensitive comparison everywhere (compare, find, sort, set operations) folds both code
// points to upper case through casefold::map_char, as the string hashes do, so equal texts hash
// alike and the same text orders the same whatever the width of its storage.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>

#include "datatypes/registry.h"
#include "runtime/casefold.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace zem::strings {

// A word naming a refinement, for error arguments (none before the symbol table exists).
Cell refinement_word(std::string_view name);
// Script `invalid-refine-arg` with the refinement's word and the argument.
[[noreturn]] void fire_refine_arg(std::string_view refinement, const Cell& arg);

// ---- Comparison ----------------------------------------------------------------------------------

// A code point folded for case-insensitive comparison.
inline uint32_t fold(uint32_t cp) { return casefold::to_upper(cp); }

// The text comparison of two string-family values (or words and symbols, by their names): -1, 0, 1, or
// kCannotCompare. In `match_at_head` mode b's text must be a prefix of a's text (an empty b matches
// except under COMP_FIND).
int32_t compare_values(const Cell& a, const Cell& b, CompareOp op, bool match_at_head = false);
// The units of a string-family value from its head, where they lie (valid until the next
// allocation or write into its buffer).
struct TextRef {
  const uint8_t* p;
  uint32_t n;
  uint32_t unit;
  explicit TextRef(const Cell& v) {
    const SeriesBuffer* b = series_buffer(v.node());
    const uint32_t len = b->length(), h = std::min(v.head_index(), len);
    unit = b->unit();
    n = len - h;
    p = b->head_ptr() + static_cast<size_t>(h) * unit;
  }
};
// Whether two texts hold the same characters, folded unless exact: lengths first, then the units.
bool text_equal(const TextRef& a, const TextRef& b, bool exact);
bool text_equal(const Cell& a, const Cell& b, bool exact);

// The order of the first of n code points that differ in two texts of 1-, 2- or 4-byte units
// (case-folded unless `exact`): -1 or 1, or 0 when none differs.
int32_t first_difference(const uint8_t* a, uint32_t unit_a, const uint8_t* b, uint32_t unit_b,
                         uint32_t n, bool exact);

// ---- Text in, text out ---------------------------------------------------------------------------

int32_t form(const Cell& value, TextOut& out, const Cell* part, int32_t limit);
int32_t mold(const Cell& value, TextOut& out, MoldFlags flags, const Cell* part, int32_t limit,
             int32_t indent);
// The molded string! of short printable ASCII text that needs no escape, made at its size; false
// (nothing made) for any other text.
bool mold_plain_string(const Cell& value, Cell& out);
// Writes one code point as mold writes it inside double quotes (`all`: every code point above 0x7F
// as "^(hex)").
void append_escaped_char(TextOut& out, uint32_t cp, bool all);
// Forms a value onto the tail of the string's buffer (no limit).
void form_onto(NodeId node, const Cell& value);

// Adds the value's text at the tail of `series` (no notification): a string-family value its text
// from its head, a char! one code point, a tag! with its angle brackets, a block!, paren! or hash!
// the formed text of each value (the part limit counting values), anything else its formed text.
// `part` < 0: no limit. The added stretch is repeated to make `dup` copies.
void append_text(const Cell& series, const Cell& value, int32_t part, int32_t dup);
// insert and change on text, as their actions do once the arguments are read: `part` < 0 for
// none, `dup` the copies. Each answers the series just past what it wrote.
Cell insert(const Cell& series, const Cell& value, int32_t part, int32_t dup);
Cell change(const Cell& series, const Cell& value, int32_t part, int32_t dup);
// append of a char! or of string-family text without /part or /dup to a string no object owns;
// false (nothing done) otherwise. `s` is left at its head.
bool append_one(Cell& s, const Cell& value);
// The same where it needs no allocation: a byte string with room for the char! (ASCII) or the byte
// text appended; false (nothing done) otherwise. Nothing in it can raise.
bool append_in_place(Cell& s, const Cell& value);

// ---- Search and matching (string_search.cpp) -----------------------------------------------------

struct FindOptions {
  const Cell* part = nullptr;
  const Cell* skip = nullptr;
  bool exact = false;  // case or same
  bool wildcard = false;  // any or with
  bool last = false;
  bool reverse = false;
  bool tail = false;
  bool match = false;
};
// The series at the found position, or none. `call` (may be null) names refinements in errors.
Cell find(const Cell& series, const Cell& value, const FindOptions& options,
          const ActionCall* call = nullptr);
// Repeated forward find (as `find`, or `find/case` when `exact`) with the pattern prepared once:
// from the series' position, and then from where `step` answers for each match's head index,
// until a find answers none. The series must not change meanwhile.
void find_each(const Cell& series, const Cell& value, bool exact,
               const std::function<uint32_t(uint32_t)>& step);
// The unit after the match (char!, integer! for binary!, the element for vector!), or none.
// Where the 1-byte text `pat` (m >= 1 units) next lies in base[from, end), its case folded unless
// `exact`, as find looks for it: the index of its first unit, or -1.
int64_t find_bytes_general(const uint8_t* base, uint32_t from, uint32_t end, const uint8_t* pat, uint32_t m,
                           bool exact);
inline int64_t find_bytes(const uint8_t* base, uint32_t from, uint32_t end, const uint8_t* pat, uint32_t m,
                          bool exact) {
  // One byte that only matches itself (compared exactly, or ASCII other than a letter) in short
  // text: read byte by byte where it is asked for, a call costing more than the search
  if (m == 1 && from < end && end - from <= 48 && (exact || (pat[0] < 0x80 && uint32_t((pat[0] | 0x20) - 'a') >= 26u))) {
    for (uint32_t pos = from; pos < end; pos++)
      if (base[pos] == pat[0]) return pos;
    return -1;
  }
  return find_bytes_general(base, from, end, pat, m, exact);
}
Cell select(const Cell& series, const Cell& value, const FindOptions& options,
            const ActionCall* call = nullptr);
Cell* find_handler(ActionCall& call);
Cell* select_handler(ActionCall& call);

// Parse's tests of the text at an input position (false when the head is at the tail).
bool head_char_in_bitset(const Cell& s, const Cell& bitset);
bool matches_tag_brackets(const Cell& s, const Cell& tag);
bool matches_at_head(const Cell& s, const Cell& value, CompareOp op);
// Bitset membership: a code point past the stored bits answers the complement flag.
bool bitset_has(const Cell& bitset, uint32_t cp);

// ---- Modification ----------------------------------------------------------------------------------

// trim's cores on the text from the head (no notification).
void trim_chars(const Cell& s, const Cell* with);
void trim_lines(const Cell& s);
void trim_ends(const Cell& s, bool head, bool tail);

// A sort comparator's result for two records of `unit`-byte code points; `flags` carries bit 0
// reverse, bit 1 whole records, bits 2 and up the record size (whole records) or the offset of the
// one unit compared.
int32_t compare_records(const uint8_t* a, const uint8_t* b, uint32_t unit, bool exact,
                        uint32_t flags);

// The string engine of unique, union, intersect, exclude and difference (OP_UNIQUE ...
// OP_DIFFERENCE): a new string! (set2 is not read for unique). `skip` is the record size argument or
// null; `skip_word` names it in the error.
Cell set_operation(MathOp op, const Cell& set1, const Cell& set2, bool case_sensitive,
                   const Cell* skip, const Cell* skip_word = nullptr);

// ---- The datatype ----------------------------------------------------------------------------------

Cell* make_handler(ActionCall& call);
Cell* to_handler(ActionCall& call);
Cell* path_handler(PathStep& step);
void register_string_type();

}  // namespace zem::strings
