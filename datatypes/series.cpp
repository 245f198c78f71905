// series!: the positional action handlers every series type shares.
#include "datatypes/integer.h"
#include "datatypes/char.h"
#include "datatypes/series.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/string.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/binary.h"
#include "datatypes/hash.h"
#include "datatypes/vector.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/dispatch.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "datatypes/random.h"

namespace zem::series {

using ownership::Change;
using ownership::ChangeNotice;

// Answers true only for a word-kind cell whose symbol matches `name` after both go through
// canonical_id; a `name` that symbol::find reports as id 0 never matches anything.
bool word_named(const Cell& word, std::string_view name) {
  if (!block::is_word_kind(word.type())) return false;
  uint32_t id = symbol::find(name);
  return id != 0 && symbol::canonical_id(word.word_symbol()) == symbol::canonical_id(id);
}

namespace {


// Both take an absolute unit index counted from the buffer's edit head, not from the cell's own
// head; the byte offset is index times the buffer's unit width.
inline uint32_t unit_of(const Cell& s) { return series_buffer(s.node())->unit(); }
inline uint8_t* unit_ptr(const Cell& s, uint64_t index) {
  SeriesBuffer* b = series_buffer(s.node());
  return b->edit_head() + index * b->unit();
}

// The integer argument of at, skip, pick and poke: integer!, char! (its code point), logic! (true 1,
// false 2); anything else raises script `invalid-arg` with the value.
int32_t index_arg(const Cell& v) {
  switch (v.type()) {
    case TYPE_INTEGER:
    case TYPE_CHAR:
      return v.int_value();
    case TYPE_LOGIC:
      return logic_flag(v) ? 1 : 2;
    default:
      fire(Err::script_invalid_arg, &v);
  }
}

// The element at absolute position p as a value.
Cell element_at(const Cell& s, uint32_t p) {
  // `p` is absolute in the buffer. Blocks and maps give back the stored cell, text decodes one
  // code point at the buffer's unit width, binary gives the byte as an integer!, and vector defers
  // to vector::element.
  TypeId t = s.type();
  if (block::is_block_kind(t) || t == TYPE_MAP) return *block::cell_at_index(s, p);
  if (str::is_text_type(t)) return make_char(str::get_char(unit_ptr(s, p), unit_of(s)));
  if (t == TYPE_BINARY) return make_integer(*unit_ptr(s, p));
  if (t == TYPE_VECTOR) return vector::element(s, unit_ptr(s, p));
  fire_not_done(t);
}

// Swaps two non-overlapping regions of any size through a 16-byte stack buffer, one chunk at a
// time; for example, 40 bytes go as 16, 16, then 8.
void swap_units(uint8_t* a, uint8_t* b, uint32_t size) {
  uint8_t tmp[16];
  while (size > 0) {
    uint32_t n = std::min<uint32_t>(size, sizeof tmp);
    std::memcpy(tmp, a, n);
    std::memcpy(a, b, n);
    std::memcpy(b, tmp, n);
    a += n;
    b += n;
    size -= n;
  }
}

// 32-bit FNV-1a over the bytes. Here it only turns series content into a seed for random/seed.
uint32_t hash_of_bytes(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

// Removes `n` units at absolute position `at` of the series' buffer (keeping a hash! index).
void cut_units(const Cell& s, uint32_t at, uint32_t n) {
  // Does nothing when `at` is at or past the length or `n` is zero. Otherwise `n` is clipped to
  // what remains, so length 10, at 7, n 5 cuts 3. The units after the gap are moved down and the
  // tail shrinks by n*unit bytes.
  SeriesBuffer* b = series_buffer(s.node());
  uint32_t len = b->length();
  if (at >= len || n == 0) return;
  n = std::min(n, len - at);
  uint32_t unit = b->unit();
  uint8_t* p = b->edit_head() + static_cast<size_t>(at) * unit;
  std::memmove(p, p + static_cast<size_t>(n) * unit, static_cast<size_t>(len - at - n) * unit);
  b->tail -= n * unit;
  if (s.is(TYPE_HASH)) hashes::removed(s, at, n);
}

// The heads may differ. It is how a /part argument given as a position in the same series is
// recognised.
bool same_series(const Cell& a, const Cell& b) { return a.type() == b.type() && a.node() == b.node(); }

}  // namespace

// ---- Helpers -------------------------------------------------------------------------------------

void bad_refine_arg(const ActionCall& call, uint32_t r, const Cell& value) {
  // Uses the call's own parameter word for refinement `r` only when its parameter index is within
  // param_count; otherwise `word` stays null and the name list is tried next.
  const Cell* word = nullptr;
  if (call.param_words && r < call.refinement_count && call.refinements[r] >= 0 &&
      static_cast<uint32_t>(call.refinements[r]) < call.param_count)
    word = &call.param_words[call.refinements[r]];
  Cell named;
  if (!word) {  // a call without its spec's words: the refinement named from the action's list
    std::span<const std::string_view> names = actions::refinement_names(call.action);
    if (r < names.size() && (named = strings::refinement_word(names[r])).is(TYPE_WORD)) word = &named;
  }
  // `word` may still be null here, when neither the call nor the action's list can name the
  // refinement.
  fire(Err::script_invalid_refine_arg, word, &value);
}

// Also true when the head sits exactly at the tail, since the test is >=.
bool head_past_tail(const Cell& series) { return series.head_index() >= units_in_buffer(series.node()); }

// The head moves only if the new index lies in 0..length; otherwise it stays put. Head 3, length
// 5, n 4 gives 7, so the head stays at 3 and the answer is false. The answer says whether the head
// is now at or past the tail.
bool advance_head(Cell& series, int32_t n) {
  uint32_t len = units_in_buffer(series.node());
  int64_t h = static_cast<int64_t>(series.head_index()) + n;
  if (h >= 0 && h <= len) series.set_head_index(static_cast<uint32_t>(h));
  return series.head_index() >= len;
}

// With `from_start` the whole length is counted. A head past the tail is clamped to the length in
// the caller's cell before 0 is returned, so the cell is changed as a side effect.
uint32_t count_from_head(Cell& series, bool from_start) {
  uint32_t len = units_in_buffer(series.node());
  if (from_start) return len;
  if (series.head_index() >= len) {
    series.set_head_index(len);
    return 0;
  }
  return len - series.head_index();
}

// Allocates count+room units, at least one, and copies `count` units starting at absolute `start`.
// The source buffer is looked up again after make_series, so no pointer taken before the
// allocation is used after it.
Cell copy_range(const Cell& source, uint32_t start, uint32_t count, uint32_t room) {
  const SeriesBuffer* sb = series_buffer(source.node());
  uint32_t unit = sb->unit();
  NodeId node = alloc::make_series(std::max<uint32_t>(count + room, 1), unit);
  SeriesBuffer* nb = series_buffer(node);
  sb = series_buffer(source.node());
  // Placement, owned and live bits are not copied: the new series starts with no owner and with
  // its own placement.
  nb->flags |= sb->flags & ~(kSeriesPlacementBits | kSeriesOwned | kSeriesLive);
  std::memcpy(nb->edit_head(), sb->head_ptr() + static_cast<size_t>(start) * unit,
              static_cast<size_t>(count) * unit);
  nb->tail = nb->head + count * unit;
  Cell c{};
  c.set_header(source.type());
  c.set_new_line(source.new_line());
  // The copy's head is always index 0, whatever the source's head was.
  c.set_series(0, node);
  // A vector keeps its element type; a hash! its source's index until hash_new_index replaces it.
  if (source.is(TYPE_VECTOR)) c.set_vector_type(source.vector_type());
  if (source.is(TYPE_HASH)) c.set_hash_table(source.hash_table());
  if (source.is(TYPE_HASH)) hashes::new_index(c);
  return c;
}

// Turns /part into an absolute (start, count). The count is either an integer or the difference
// between two positions in the same series. A negative count reaches back from the head: head 5,
// count -3 gives start 2, count 3, while head 2, count -5 gives start 0, count 2. The count is
// then capped at length minus start.
Span part_span(const ActionCall& call, const Cell& series, const Cell& part, uint32_t refinement) {
  uint32_t len = units_in_buffer(series.node());
  int64_t h = std::min(series.head_index(), len);
  int64_t count;
  if (part.is(TYPE_INTEGER)) {
    count = part.int_value();
  } else if (same_series(part, series)) {
    count = static_cast<int64_t>(std::min(part.head_index(), len)) - h;
  } else {
    bad_refine_arg(call, refinement, part);
  }
  int64_t start = h;
  if (count < 0) {
    start = std::max<int64_t>(0, h + count);
    count = h - start;
  }
  count = std::min<int64_t>(count, len - start);
  return {static_cast<uint32_t>(start), static_cast<uint32_t>(count)};
}

// ---- Positioning and queries ---------------------------------------------------------------------

namespace {

// Positive n is 1-based, so at 1 stays put and at 3 moves two ahead. Zero and negative values are
// used as offsets directly, which makes at 0 the same as at 1. The result is clamped to 0..length,
// so head 2 with n -5 lands on 0.
Cell* at_handler(ActionCall& call) {
  Cell& s = call.result();
  if (!call.arg(1).is(TYPE_INTEGER)) fire(Err::script_invalid_arg, &call.arg(1));
  int64_t n = call.arg(1).int_value();
  int64_t h = static_cast<int64_t>(s.head_index()) + (n > 0 ? n - 1 : n);
  s.set_head_index(static_cast<uint32_t>(std::clamp<int64_t>(h, 0, units_in_buffer(s.node()))));
  return &s;
}

// A plain offset from the head, clamped to 0..length, so skipping beyond either end stops there.
Cell* skip_handler(ActionCall& call) {
  Cell& s = call.result();
  if (!call.arg(1).is(TYPE_INTEGER)) fire(Err::script_invalid_arg, &call.arg(1));
  int64_t h = static_cast<int64_t>(s.head_index()) + call.arg(1).int_value();
  s.set_head_index(static_cast<uint32_t>(std::clamp<int64_t>(h, 0, units_in_buffer(s.node()))));
  return &s;
}

// A head past the tail is first clamped to length+1 so that one step back lands at most on the
// tail: length 4 with head 9 gives min(9,5)-1 = 4. At head 0 nothing changes.
Cell* back_handler(ActionCall& call) {
  Cell& s = call.result();
  if (s.head_index() > 0) s.set_head_index(std::min(s.head_index(), units_in_buffer(s.node()) + 1) - 1);
  return &s;
}

// Steps forward only while the head is before the tail; at or past the tail the head is left as it
// is.
Cell* next_handler(ActionCall& call) {
  Cell& s = call.result();
  if (s.head_index() + 1 <= units_in_buffer(s.node())) s.set_head_index(s.head_index() + 1);
  return &s;
}

Cell* head_handler(ActionCall& call) {
  call.result().set_head_index(0);
  return &call.result();
}

Cell* tail_handler(ActionCall& call) {
  call.result().set_head_index(units_in_buffer(call.result().node()));
  return &call.result();
}

Cell* head_q_handler(ActionCall& call) { return answer(call, make_logic(call.result().head_index() == 0)); }

Cell* tail_q_handler(ActionCall& call) { return answer(call, make_logic(head_past_tail(call.result()))); }

// The head index is 0-based internally, so index? answers it plus one.
Cell* index_q_handler(ActionCall& call) {
  return answer(call, make_integer(static_cast<int32_t>(call.result().head_index() + 1)));
}

// count_from_head also clamps the result cell's head to the tail when it was past it.
Cell* length_q_handler(ActionCall& call) {
  uint32_t n = count_from_head(call.result());
  return answer(call, make_integer(static_cast<int32_t>(n)));
}

// ---- Element access ------------------------------------------------------------------------------

Cell* pick_handler(ActionCall& call) {
  // A negative position from pick_position means out of range and answers none instead of raising
  // an error.
  int64_t p = pick_position(call.result(), index_arg(call.arg(1)));
  if (p < 0) return answer(call, shared_cells.none);
  return answer(call, element_at(call.result(), static_cast<uint32_t>(p)));
}

// An out-of-range position raises script out-of-range with the caller's original index.
Cell* poke_handler(ActionCall& call) {
  Cell s = call.result();
  int32_t n = index_arg(call.arg(1));
  int64_t p = pick_position(s, n);
  if (p < 0) {
    Cell idx = make_integer(n);
    fire(Err::script_out_of_range, &idx);
  }
  Cell value = call.arg(2);
  TypeId t = s.type();
  // Text types accept only char! values; binary and vector convert the value through their own
  // helpers below.
  if (str::is_text_type(t) && !value.is(TYPE_CHAR)) fire(Err::script_invalid_arg, &value);
  // The notice is built before the edit, so the owner's handler can run first. That is why the
  // position is checked again afterwards.
  ChangeNotice notice(s, Change::poke, &value, static_cast<int32_t>(p), 1);
  uint32_t at = static_cast<uint32_t>(p);
  if (at >= units_in_buffer(s.node())) {  // the handler shortened the series
    Cell idx = make_integer(n);
    fire(Err::script_out_of_range, &idx);
  }
  if (block::is_block_kind(t)) {
    *block::cell_edit_at_index(s, at) = value;
    // A hash! must refresh its index for the overwritten slot, or lookups would still find the old
    // value.
    if (t == TYPE_HASH) hashes::changed(s, at, 1);
  } else if (str::is_text_type(t)) {
    str::overwrite_code_point(s.node(), at, value.char_value());
  } else if (t == TYPE_BINARY) {
    uint8_t byte = binary::byte_of_arg(value);
    *unit_ptr(s, at) = byte;
  } else if (t == TYPE_VECTOR) {
    vector::set_element(s, unit_ptr(s, at), value);
  } else {
    fire_not_done(t);
  }
  // The answer is the poked value, not the series.
  notice.done(s, &value, static_cast<int32_t>(p), 1);
  return answer(call, value);
}

// ---- Structural actions --------------------------------------------------------------------------

Cell* clear_handler(ActionCall& call) {
  Cell s = call.result();
  // At or past the tail there is nothing to clear, and no notice is sent.
  if (head_past_tail(s)) return &call.result();
  ChangeNotice notice(s, Change::clear, nullptr, static_cast<int32_t>(s.head_index()), -1);
  uint32_t len = units_in_buffer(s.node());
  if (s.head_index() < len) {
    // Clearing truncates the length to the head; the hash index drops the removed range from head
    // to the old length.
    series_buffer(s.node())->set_length(s.head_index());
    if (s.is(TYPE_HASH)) hashes::removed(s, s.head_index(), len - s.head_index());
  }
  notice.done(s, nullptr, static_cast<int32_t>(s.head_index()), -1);
  return &call.result();
}

// Runs the find action of the series' type on (series, key) with no refinements; answers the result.
Cell find_key(const Cell& s, const Cell& key) {
  Cell cells[2] = {s, key};
  ActionCall find{};
  find.args = cells;
  find.arg_count = 2;
  find.action = ActionIndex::find;
  ActionHandler h = action_handler(s.type(), ActionIndex::find);
  if (!h) fire_not_done(s.type());
  return *handler_answer(h(find));
}

// The count defaults to 1. /part gives either an integer or a position in the same series,
// measured from the head. A count below 1 removes nothing and answers the series unchanged.
Cell* remove_handler(ActionCall& call) {
  Cell s = call.result();
  int64_t count = 1;
  if (Cell* part = call.refinement_arg(REMOVE_PART)) {
    if (part->is(TYPE_INTEGER)) {
      count = part->int_value();
    } else if (same_series(*part, s)) {
      count = static_cast<int64_t>(part->head_index()) - s.head_index();
    } else {
      bad_refine_arg(call, REMOVE_PART, *part);
    }
  }
  if (count < 1) return &call.result();
  // With /key, the head moves to the found key and one more unit is removed, so a plain remove/key
  // drops the key and the value after it. The result cell is updated to that position. A key that
  // is not found answers none.
  if (Cell* key = call.refinement_arg(REMOVE_KEY)) {
    Cell found = find_key(s, *key);
    if (found.is(TYPE_NONE)) return answer(call, shared_cells.none);
    s.set_head_index(found.head_index());
    count += 1;
    call.result() = s;
  }
  uint32_t len = units_in_buffer(s.node());
  if (s.head_index() >= len) return &call.result();
  ChangeNotice notice(s, Change::remove, nullptr, static_cast<int32_t>(s.head_index()),
                      static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)));
  // The length is read again because the notice's handler may have changed the series; the count
  // is clipped to what remains after the head.
  len = units_in_buffer(s.node());
  if (s.head_index() < len) {
    uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, len - s.head_index()));
    cut_units(s, s.head_index(), n);
  }
  notice.done(s, nullptr, static_cast<int32_t>(s.head_index()),
              static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)));
  return &call.result();
}

}  // namespace

// Shared by take and by types that supply `one` to answer a single element as itself. At the tail
// the answer is none. With /part as a position, /last counts from that position to the tail;
// otherwise it counts from the head to the position, and a position before the head gives 0.
Cell take_core(ActionCall& call, TakeOne one) {
  Cell s = call.result();
  bool last = call.has(TAKE_LAST);
  Cell* part = call.refinement_arg(TAKE_PART);
  uint32_t len = units_in_buffer(s.node());
  uint32_t h = std::min(s.head_index(), len);
  if (h >= len) return shared_cells.none;
  int64_t c = 1;
  if (part) {
    if (part->is(TYPE_INTEGER)) {
      c = part->int_value();
    } else if (same_series(*part, s)) {
      uint32_t ph = std::min(part->head_index(), len);
      if (last)
        c = len - ph;
      else
        c = ph < h ? 0 : static_cast<int64_t>(ph) - h;
    } else {
      bad_refine_arg(call, TAKE_PART, *part);
    }
  }
  uint32_t start, n;
  // Positive counts are capped at the units after the head; /last then takes them from the tail
  // end. Length 10, head 2, /last /part 3 gives start 7, n 3.
  if (c > 0) {
    n = static_cast<uint32_t>(std::min<int64_t>(c, len - h));
    start = last ? len - n : h;
  } else if (last) {
    return copy_range(s, 0, 0);
  } else if (c < 0) {
    n = static_cast<uint32_t>(std::min<int64_t>(-c, h));
    start = h - n;
  } else {
    n = h > 0 ? 1 : 0;
    start = h - n;
  }
  ChangeNotice notice(s, Change::take, nullptr, static_cast<int32_t>(start), static_cast<int32_t>(n));
  len = units_in_buffer(s.node());
  // If the handler shortened the series, `n` is trimmed so that the copy and the cut stay inside
  // the buffer.
  if (start + n > len) n = start < len ? len - start : 0;  // the handler shortened the series
  // `one` is used only for a single unit without /part; every other case answers a new series.
  Cell taken = one && !part && n == 1 ? one(s, start) : copy_range(s, start, n);
  cut_units(s, start, n);
  if (notice.reached()) {
    // The owner's handler runs user code: the new series is held only here until it returns.
    gc::ScopedRoot root([](void* cell) { gc::mark_value(*static_cast<const Cell*>(cell)); }, &taken);
    notice.done(s, nullptr, static_cast<int32_t>(start), static_cast<int32_t>(n));
  }
  return taken;
}

Cell* take_handler(ActionCall& call) { return answer(call, take_core(call)); }

// Without /part the copy runs from the head, clamped to the length, to the tail; /part replaces
// the span through part_span.
Cell* copy_handler(ActionCall& call) {
  Cell s = call.result();
  uint32_t len = units_in_buffer(s.node());
  Span span{std::min(s.head_index(), len), len - std::min(s.head_index(), len)};
  if (Cell* part = call.refinement_arg(COPY_PART)) span = part_span(call, s, *part, COPY_PART);
  return answer(call, copy_range(s, span.start, span.count));
}

namespace {

// Both arguments must be series kinds. An origin at its tail, or a /part below 1, moves nothing
// and answers the target. /part must be an integer, and the count is capped at the units after the
// origin's head.
Cell* move_handler(ActionCall& call) {
  Cell origin = call.result();
  Cell target = call.arg(1);
  auto is_series = [](TypeId t) {
    return block::is_block_kind(t) || str::is_text_type(t) || t == TYPE_BINARY || t == TYPE_VECTOR;
  };
  if (!is_series(origin.type())) fire_expect_arg(call, 0);
  if (!is_series(target.type())) fire_expect_arg(call, 1);
  uint32_t olen = units_in_buffer(origin.node());
  if (origin.head_index() >= olen) return answer(call, target);
  int64_t count = 1;
  if (Cell* part = call.refinement_arg(MOVE_PART)) {
    if (!part->is(TYPE_INTEGER)) bad_refine_arg(call, MOVE_PART, *part);
    count = part->int_value();
  }
  if (count < 1) return answer(call, target);
  uint32_t o = origin.head_index();
  uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, olen - o));

  if (origin.node() == target.node()) {
    uint32_t t = std::min(target.head_index(), olen);
    // A target inside the moved range, or just after it, leaves the order as it is: with o 2 and n
    // 3, any t from 2 to 5 does nothing. The answer is the target when t equals o and the origin
    // otherwise.
    if (t >= o && t <= o + n) return answer(call, t == o ? target : origin);  // onto itself
    ChangeNotice notice(origin, Change::move, nullptr, static_cast<int32_t>(o), static_cast<int32_t>(n));
    olen = units_in_buffer(origin.node());
    if (o + n > olen || t > olen) return answer(call, target);  // the handler changed the series
    uint32_t unit = unit_of(origin);
    uint8_t* base = unit_ptr(origin, 0);
    // The moved units end up just before the unit that was at the target.
    if (t > o)
      str::rotate_bytes(base + static_cast<size_t>(o) * unit, static_cast<size_t>(n) * unit,
                        static_cast<size_t>(t - o - n) * unit);
    else
      str::rotate_bytes(base + static_cast<size_t>(t) * unit, static_cast<size_t>(o - t) * unit,
                        static_cast<size_t>(n) * unit);
    // The hash index is told the new start: t-n when moving forward, t when moving back.
    if (origin.is(TYPE_HASH)) hashes::moved(origin, o, n, t > o ? t - n : t);
    notice.done(origin, nullptr, static_cast<int32_t>(o), static_cast<int32_t>(n));
    return answer(call, target);
  }

  TypeId ot = origin.type(), tt = target.type();
  bool oblock = block::is_block_kind(ot), tblock = block::is_block_kind(tt);
  bool otext = str::is_text_type(ot), ttext = str::is_text_type(tt);
  Cell ot_dt = datatype_cell(ot), tt_dt = datatype_cell(tt);
  // Blocks and non-blocks never mix, and unit widths must match unless both sides are text.
  if (oblock != tblock) fire(Err::script_move_bad, &ot_dt, &tt_dt);
  uint32_t ounit = unit_of(origin), tunit = unit_of(target);
  if (ounit != tunit && !(otext && ttext)) fire(Err::script_move_bad, &ot_dt, &tt_dt);

  ChangeNotice onotice(origin, Change::move, nullptr, static_cast<int32_t>(o), static_cast<int32_t>(n));
  ChangeNotice tnotice(target, Change::move, nullptr, static_cast<int32_t>(target.head_index()),
                       static_cast<int32_t>(n));
  olen = units_in_buffer(origin.node());
  if (o >= olen) return answer(call, target);
  n = std::min(n, olen - o);
  // Text of different widths, or a target whose width changed during the notice, goes through
  // str::move_head_units, which converts units. Equal widths are spliced as raw bytes.
  if (ounit != unit_of(target) || ounit != tunit) {
    Cell src = origin;
    str::move_head_units(src, target, n * unit_of(origin));
  } else {
    uint32_t unit = ounit;
    // Room is reserved before any pointer into the target is taken. The target's units from t
    // onward shift up by n, the moved units are copied in, and only then are they cut from the
    // origin.
    SeriesBuffer* tb = str::reserve_bytes(target.node(), static_cast<uint64_t>(n) * unit);
    uint32_t tlen = tb->length();
    uint32_t t = std::min(target.head_index(), tlen);
    uint8_t* at = tb->edit_head() + static_cast<size_t>(t) * unit;
    std::memmove(at + static_cast<size_t>(n) * unit, at, static_cast<size_t>(tlen - t) * unit);
    std::memcpy(at, unit_ptr(origin, o), static_cast<size_t>(n) * unit);
    tb->tail += n * unit;
    if (target.is(TYPE_HASH)) hashes::inserted(target, t, n);
    cut_units(origin, o, n);
  }
  onotice.done(origin, nullptr, static_cast<int32_t>(o), static_cast<int32_t>(n));
  tnotice.done(target, nullptr, static_cast<int32_t>(target.head_index()), static_cast<int32_t>(n));
  return answer(call, target);
}

// The count runs from the head to the tail by default; /part narrows it by an integer, capped at
// the rest, or by a position in the same series. A count below 1 does nothing.
Cell* reverse_handler(ActionCall& call) {
  Cell s = call.result();
  uint32_t len = units_in_buffer(s.node());
  uint32_t h = std::min(s.head_index(), len);
  int64_t count = len - h;
  if (Cell* part = call.refinement_arg(REVERSE_PART)) {
    if (part->is(TYPE_INTEGER))
      count = std::min<int64_t>(part->int_value(), len - h);
    else if (same_series(*part, s))
      count = static_cast<int64_t>(std::min(part->head_index(), len)) - h;
    else
      bad_refine_arg(call, REVERSE_PART, *part);
  }
  if (count < 1) return &call.result();
  int64_t skip = 1;
  // /skip sets the record size. A skip equal to the count is a single record, so the series is
  // returned before any checks. Otherwise the skip must be at least 1, no larger than the count,
  // and a divisor of it: count 6 with skip 2 reverses three pairs.
  if (Cell* sk = call.refinement_arg(REVERSE_SKIP)) {
    if (!sk->is(TYPE_INTEGER)) bad_refine_arg(call, REVERSE_SKIP, *sk);
    skip = sk->int_value();
    if (skip == count) return &call.result();
    if (skip < 1) fire(Err::script_out_of_range, sk);
    if (skip > count || count % skip != 0) bad_refine_arg(call, REVERSE_SKIP, *sk);
  }
  ChangeNotice notice(s, Change::reverse, nullptr, static_cast<int32_t>(h), static_cast<int32_t>(count));
  len = units_in_buffer(s.node());
  // After the notice, a shortened series cuts the count down to the whole records that still fit.
  if (h + count > len) count = len > h ? (len - h) / skip * skip : 0;
  uint32_t unit = unit_of(s);
  uint32_t rec = static_cast<uint32_t>(skip) * unit;
  uint8_t* base = unit_ptr(s, h);
  int64_t records = count / skip;
  // The common record sizes swap as whole values; others go through swap_units' chunks.
  if (rec == sizeof(Cell)) {
    std::reverse(reinterpret_cast<Cell*>(base), reinterpret_cast<Cell*>(base) + records);
  } else if (rec == 1) {
    std::reverse(base, base + records);
  } else if (rec == 2) {
    std::reverse(reinterpret_cast<uint16_t*>(base), reinterpret_cast<uint16_t*>(base) + records);
  } else if (rec == 4) {
    std::reverse(reinterpret_cast<uint32_t*>(base), reinterpret_cast<uint32_t*>(base) + records);
  } else {
    for (int64_t i = 0, j = records - 1; i < j; i++, j--)
      swap_units(base + i * rec, base + j * rec, rec);
  }
  // Any reordered range in a hash! needs its index rebuilt for those slots.
  if (s.is(TYPE_HASH) && count > 0) hashes::changed(s, h, static_cast<uint32_t>(count));
  notice.done(s, nullptr, static_cast<int32_t>(h), static_cast<int32_t>(count));
  return &call.result();
}

Cell* random_handler(ActionCall& call) {
  Cell s = call.result();
  bool secure = call.has(RANDOM_SECURE);
  if (call.has(RANDOM_SEED)) {
    uint32_t len = units_in_buffer(s.node());
    uint32_t h = std::min(s.head_index(), len);
    uint32_t unit = unit_of(s);
    // /seed feeds a hash of the raw bytes from head to tail to the generator and answers unset;
    // the series is left unchanged.
    random::seed(static_cast<int32_t>(hash_of_bytes(unit_ptr(s, h), static_cast<size_t>(len - h) * unit)));
    return answer(call, shared_cells.unset);
  }
  if (call.has(RANDOM_ONLY)) {
    // /only picks one element after the head, using integer_upto minus one as the offset; an empty
    // remainder answers none.
    uint32_t n = count_from_head(s);
    if (n < 1) return answer(call, shared_cells.none);
    uint32_t i = static_cast<uint32_t>(random::integer_upto(secure, static_cast<int32_t>(n))) - 1;
    return answer(call, element_at(s, s.head_index() + i));
  }
  ChangeNotice notice(s, Change::random, nullptr, static_cast<int32_t>(s.head_index()), -1);
  uint32_t len = units_in_buffer(s.node());
  uint32_t unit = unit_of(s);
  // A Fisher-Yates shuffle from the head. For each i, j is i plus integer_upto(len - i) minus one,
  // and the units are swapped when j differs from i.
  for (uint32_t i = s.head_index(); i + 1 < len; i++) {
    uint32_t j = i + static_cast<uint32_t>(random::integer_upto(secure, static_cast<int32_t>(len - i))) - 1;
    if (j != i) swap_units(unit_ptr(s, i), unit_ptr(s, j), unit);
  }
  if (s.is(TYPE_HASH) && s.head_index() < len) hashes::changed(s, s.head_index(), len - s.head_index());
  notice.done(s, nullptr, static_cast<int32_t>(s.head_index()), -1);
  return &call.result();
}

}  // namespace

Cell* reflect_handler(ActionCall& call) {
  const Cell& field = call.arg(1);
  // Only the `owned` field is handled; any other field raises internal not-done.
  if (!word_named(field, "owned")) fire(Err::internal_not_done, &field);
  const Cell* owner = ownership::lookup(call.result().node());
  // Answers the owner cell that ownership::lookup finds for the buffer, or none.
  return answer(call, owner ? *owner : shared_cells.none);
}

Cell* modify_handler(ActionCall& call) {
  Cell s = call.result();
  Cell value = call.arg(2);
  // For `owned`: none unbinds the series, and a block of two or more values sets the owner and
  // word from its first two. Any other value, or any other field, changes nothing. The answer is
  // always the value.
  if (word_named(call.arg(1), "owned")) {
    if (value.is(TYPE_NONE)) {
      ownership::unbind(s);
    } else if (value.is(TYPE_BLOCK) && block::length(value) >= 2) {
      Cell owner = block::head_of(value)[0];
      Cell word = block::head_of(value)[1];
      ownership::set_owner(s, owner, word);
    }
  }
  return answer(call, value);
}

// Puts these handlers in one row and registers it under series!.
void register_series_type() {
  HandlerRow row;
  row.set(ActionIndex::random, random_handler)
      .set(ActionIndex::reflect, reflect_handler)
      .set(ActionIndex::at, at_handler)
      .set(ActionIndex::back, back_handler)
      .set(ActionIndex::clear, clear_handler)
      .set(ActionIndex::copy, copy_handler)
      .set(ActionIndex::head, head_handler)
      .set(ActionIndex::head_q, head_q_handler)
      .set(ActionIndex::index_q, index_q_handler)
      .set(ActionIndex::length_q, length_q_handler)
      .set(ActionIndex::move, move_handler)
      .set(ActionIndex::next, next_handler)
      .set(ActionIndex::pick, pick_handler)
      .set(ActionIndex::poke, poke_handler)
      .set(ActionIndex::remove, remove_handler)
      .set(ActionIndex::reverse, reverse_handler)
      .set(ActionIndex::skip, skip_handler)
      .set(ActionIndex::tail, tail_handler)
      .set(ActionIndex::tail_q, tail_q_handler)
      .set(ActionIndex::take, take_handler)
      .set(ActionIndex::modify, modify_handler);
  register_type(TYPE_SERIES, TYPE_NONE_ID, "series!", row);
}

}  // namespace zem::series
