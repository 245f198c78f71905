// Twin of library/tools.zem: the bookkeeping of its tracing tools that runs once per traced event,
// the guided tracer's model of the evaluation, its nesting levels, the values' cut molds and the
// profiler's records. The Zem functions keep their specs and call these; the library's own tracers
// also have a C++ road each (at the end) that `do/trace` takes instead of calling them.
//
// Only the roads run Zem code (the inspect and emit functions). What a road keeps for a run (the
// profiler's records, the guided tracer's model) sits in C++ containers marked by the roads' root;
// buffer addresses are re-read after every append (a buffer may grow) and after Zem code ran.
#include <time.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/date.h"
#include "datatypes/integer.h"
#include "datatypes/native.h"
#include "datatypes/registry.h"
#include "datatypes/string_storage.h"
#include "datatypes/symbol.h"
#include "datatypes/time.h"
#include "datatypes/typeset.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives.h"
#include "datatypes/stack.h"
#include "evaluator/trace.h"
#include "runtime/casefold.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/support.h"
#include "runtime/unicode.h"

namespace zem::library {

namespace {

bool same_name(uint32_t sym, std::string_view name) {
  std::string_view n = symbol::name(sym);
  if (n.size() != name.size()) return false;
  for (size_t i = 0; i < n.size(); i++)
    if ((n[i] | 0x20) != (name[i] | 0x20)) return false;
  return true;
}

// Where a field was found last, by the literal naming it: a field is looked up several times per
// event. Until the next collection the context found is the same one (its node cannot have been
// reused), and an object's words keep their places (new words only go at the end).
struct FieldSlot {
  const char* name = nullptr;
  uint32_t canonical = 0;  // the name's canonical symbol
  NodeId ctx = 0;
  uint32_t index = 0;    // of its value
  uint32_t cycle = ~0u;  // the collection count when it was found
};
std::array<FieldSlot, 128> field_slots;
static_assert(std::tuple_size_v<decltype(field_slots)> == 128, "slot_of hashes to 7 bits");

FieldSlot& slot_of(std::string_view name) {
  static FieldSlot spare;
  const size_t n = field_slots.size();
  // The literals lie packed side by side: their addresses' low bits alone crowd a few slots.
  const size_t h = static_cast<size_t>((reinterpret_cast<uintptr_t>(name.data()) * 0x9E3779B97F4A7C15u) >> 57);
  for (size_t k = 0; k < n; k++) {
    FieldSlot& f = field_slots[(h + k) % n];
    if (f.name == name.data()) return f;
    if (!f.name) {
      f = FieldSlot{name.data(), symbol::canonical_id(symbol::intern(name))};
      return f;
    }
  }
  spare = FieldSlot{name.data(), symbol::canonical_id(symbol::intern(name))};
  return spare;
}

// Finds the field afresh and keeps where it is in the slot; false when the object has none.
[[gnu::noinline]] bool refill_slot(NodeId ctx, FieldSlot& slot) {
  int32_t pos = context::find_symbol_index(ctx, slot.canonical, true);
  if (pos < 0 || context::on_stack(ctx)) return false;
  slot.ctx = ctx;
  slot.index = static_cast<uint32_t>(context::word_at(ctx, static_cast<uint32_t>(pos))->word_index());
  slot.cycle = gc::collector_state.series_cycles;
  return true;
}

// The value of an object's field found through its slot, or null when it has none.
inline Cell* field_in_slot(const Cell& object, FieldSlot& slot) {
  NodeId ctx = object.object_context();
  if (slot.ctx != ctx || slot.cycle != gc::collector_state.series_cycles || context::on_stack(ctx)) [[unlikely]]
    if (!refill_slot(ctx, slot)) return nullptr;
  return record_cells(context::cell(ctx).context_values()) + slot.index;
}

// The value of an object's field, or null when it has none.
Cell* field_or_null(const Cell& object, std::string_view name) { return field_in_slot(object, slot_of(name)); }

// A field name fixed where it is read: each such site keeps a slot of its own, reached without
// hashing the name (the fields a traced line reads are looked up on every line).
template <size_t N>
struct SiteName {
  char text[N];
  constexpr SiteName(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT: implicit by design
};

template <SiteName Name>
const Cell* site_field(const Cell& object) {
  static FieldSlot slot;
  if (!slot.name) [[unlikely]]
    slot = FieldSlot{Name.text, symbol::canonical_id(symbol::intern(std::string_view(Name.text, sizeof Name.text - 1)))};
  return object.is(TYPE_OBJECT) ? field_in_slot(object, slot) : nullptr;
}

// The value of an object's field.
Cell& field(const Cell& object, std::string_view name) {
  Cell* v = field_or_null(object, name);
  if (!v) {
    Cell w = make_word_cell(symbol::intern(name), 0);
    fire(Err::script_not_in_context, &w);
  }
  return *v;
}

// A field that must hold a block.
Cell block_field(const Cell& object, std::string_view name) {
  Cell b = field(object, name);
  if (!b.is(TYPE_BLOCK)) fire(Err::script_invalid_arg, &b);
  return b;
}

// take/last: the last value from the block's position, none when there is none.
Cell take_last(const Cell& b) {
  if (block::length(b) == 0) return shared_cells.none;
  uint32_t last = block::buffer_length(b.node()) - 1;
  Cell v = *block::cell_at_index(b, last);
  block::truncate_at(b.node(), last);
  return v;
}

// free/get: a block of the free list, or a new one.
Cell free_get(const Cell& list) {
  if (block::length(list) == 0) return block::make(10);
  return take_last(list);
}

// free/put: small blocks go back to the list, cleared and at their head, once.
void free_put(const Cell& list, const Cell& b) {
  if (block::length(b) >= 100) return;
  block::truncate_at(b.node(), 0);
  Cell head = block::value_of(b.node(), TYPE_BLOCK, 0);
  uint32_t n = block::length(list);
  for (uint32_t i = 0; i < n; i++)
    if (block::same_cells(block::head_of(list)[i], head)) return;
  block::append_cell(list, head);
}

Cell word_value(const Cell& w) {
  if (!block::is_word_kind(w.type())) fire(Err::script_invalid_arg, &w);
  return *context::word_value_cell(w);
}

void set_word(const Cell& w, const Cell& v) {
  Cell word = w;
  context::set_word_value(word, v);
}

// The guided tracer's data object's fields that the levels touch.
struct Levels {
  Cell stack, path, saved;
  explicit Levels(const Cell& data)
      : stack(block_field(data, "stack")), path(block_field(data, "path")), saved(block_field(data, "saved")) {}
};

// save-level: the frame, the length of `path` and the values of the `saved` words are pushed on
// `stack`; the words start afresh (blocks from the free list, integers 0).
void save_level(const Cell& data, const Cell& list, const Cell& frame) {
  Levels l(data);
  block::append_cell(l.stack, frame);
  block::append_cell(l.stack, make_integer(static_cast<int32_t>(block::length(l.path))));
  uint32_t n = block::length(l.saved);
  for (uint32_t i = 0; i < n; i++) {
    Cell w = block::head_of(l.saved)[i];
    Cell v = word_value(w);
    block::append_cell(l.stack, v);
    set_word(w, v.is(TYPE_BLOCK) ? free_get(list) : make_integer(0));
  }
}

// unroll-level: the last level is put back, the blocks it replaces returned to the free list, and
// `path` cut to its length then; answers the level's frame.
Cell unroll_level(const Cell& data, const Cell& list) {
  Levels l(data);
  // Events left out by `trace false` can leave fewer levels than exits.
  if (block::length(l.stack) == 0) return shared_cells.unset;
  for (uint32_t i = block::length(l.saved); i-- > 0;) {
    Cell w = block::head_of(l.saved)[i];
    Cell v = word_value(w);
    if (v.is(TYPE_BLOCK)) free_put(list, v);
    set_word(w, take_last(l.stack));
  }
  Cell keep = take_last(l.stack);
  if (keep.is(TYPE_INTEGER) && keep.int_value() >= 0) {
    uint64_t at = uint64_t{l.path.head_index()} + static_cast<uint64_t>(keep.int_value());
    if (at < block::buffer_length(l.path.node())) block::truncate_at(l.path.node(), static_cast<uint32_t>(at));
  }
  return take_last(l.stack);
}

// mold-part: the flat mold cut to `part` characters, a cut text ending in "..." and the closing
// character of the first opening marker met before its last five characters.
// The flat mold, stopped after `part` + 1 characters.
std::string mold_limited(const Cell& value, int32_t part, bool only) {
  StdStringOut out;
  int64_t limit = int64_t{part} + 1;
  if (limit < 1) return {};
  // The commonest values' molds are their digits and their names: no mold pass
  if (value.is(TYPE_INTEGER)) return integer_to_text(value.int_value());
  if (value.is(TYPE_WORD)) return std::string(symbol::name(value.word_symbol()));
  if (MoldHandler h = mold_handler(value.type())) {
    int32_t lim = limit > kNoLimit ? kNoLimit : static_cast<int32_t>(limit);
    Cell p = make_integer(lim);
    h(value, out, MoldFlags{only, false, true}, &p, lim, 0);
  }
  return out.text();
}

std::u32string cut_text(std::string_view mold, int32_t part) {
  std::u32string text;
  int64_t limit = int64_t{part} + 1;
  auto* b = reinterpret_cast<const uint8_t*>(mold.data());
  const uint8_t* e = b + mold.size();
  while (b < e && static_cast<int64_t>(text.size()) < limit) {
    int32_t cp = unicode::fast_decode_utf8_char(b, e);
    if (cp >= 0) text.push_back(static_cast<char32_t>(cp));
  }
  if (static_cast<int64_t>(text.size()) > part) {
    static constexpr std::string_view kOpen = "([{<\"", kClose = ")]}>\"";
    size_t len = text.size(), search = len > 5 ? len - 5 : 0, marker = kOpen.size();
    for (size_t i = 0; i < search && marker == kOpen.size(); i++)
      for (size_t k = 0; k < kOpen.size(); k++)
        if (text[i] == static_cast<char32_t>(kOpen[k])) marker = k;
    std::string ending = "...";
    if (marker < kOpen.size()) ending += kClose[marker];
    size_t at = len > ending.size() + 1 ? len - ending.size() - 1 : 0;
    for (size_t k = 0; k < ending.size(); k++) {
      if (at + k < text.size()) text[at + k] = static_cast<char32_t>(ending[k]);
      else text.push_back(static_cast<char32_t>(ending[k]));
    }
    if (part < 0) part = 0;
    if (text.size() > static_cast<size_t>(part)) text.resize(static_cast<size_t>(part));
  }
  return text;
}

bool is_ascii(std::string_view text) { return str::ascii_bytes(text); }

Cell make_text(std::u32string_view text) {
  std::string ascii(text.size(), ' ');
  size_t i = 0;
  while (i < text.size() && text[i] < 0x80) ascii[i] = static_cast<char>(text[i]), i++;
  if (i == text.size()) return str::make_from_c_text(ascii);
  std::string utf8;
  uint8_t buf[4];
  for (uint32_t cp : text) utf8.append(reinterpret_cast<char*>(buf), static_cast<size_t>(unicode::encode_utf8_char(cp, buf)));
  return str::make_from_utf8(utf8);
}

Cell mold_part(const Cell& value, int32_t part, bool only) {
  std::string mold = mold_limited(value, part, only);
  if (static_cast<int64_t>(mold.size()) <= part && is_ascii(mold)) return str::make_from_c_text(mold);
  return make_text(cut_text(mold, part));
}

const Cell* logic(bool b) { return b ? &shared_cells.true_value : &shared_cells.false_value; }

// The event word's bit (0 for a word that names no event).
uint32_t event_bit(const Cell& event) {
  static std::array<uint32_t, 16> canonical{};
  static constexpr std::array<std::string_view, 16> kNames = {
      "init",  "end",  "prolog", "epilog", "enter", "exit",  "open",  "return",
      "fetch", "push", "set",    "call",   "error", "throw", "catch", "expr"};
  // The bits of the symbols met last, by symbol
  struct Seen {
    uint32_t symbol = 0, bit = 0;
  };
  static std::array<Seen, 64> seen{};
  if (!canonical[0])
    for (size_t i = 0; i < kNames.size(); i++) canonical[i] = symbol::canonical_id(symbol::intern(kNames[i]));
  if (!block::is_word_kind(event.type())) return 0;
  const uint32_t sym = event.word_symbol();
  Seen& s = seen[sym % seen.size()];
  if (s.symbol == sym && sym) return s.bit;
  const uint32_t c = symbol::canonical_id(sym);
  uint32_t bit = 0;
  for (size_t i = 0; i < canonical.size() && !bit; i++)
    if (canonical[i] == c) bit = 1u << i;
  s = Seen{sym, bit};
  return bit;
}

// `find` of a word in a block: a word of the same name, any case.
bool block_has_word(const Cell& b, const Cell& word) {
  uint32_t c = symbol::canonical_id(word.word_symbol());
  uint32_t n = block::length(b);
  for (uint32_t i = 0; i < n; i++) {
    const Cell& v = block::head_of(b)[i];
    if (block::is_word_kind(v.type()) && symbol::canonical_id(v.word_symbol()) == c) return true;
  }
  return false;
}

// The event is one of the filter's words (an event word, of any case).
bool filter_has(const Cell& filter, uint32_t ev, const Cell& event) {
  if (!ev) return block_has_word(filter, event);
  uint32_t n = block::length(filter);
  for (uint32_t i = 0; i < n; i++) {
    const Cell& v = block::head_of(filter)[i];
    if (block::is_word_kind(v.type()) && (event_bit(v) & ev)) return true;
  }
  return false;
}

// A word whose value is an op!.
bool names_op(const Cell& w) {
  return w.is(TYPE_WORD) && w.word_context() && word::get_any(w).is(TYPE_OP);
}

// Appends the value to a series field and its cut mold to the quoted one (`pushed` and `pushed'`).
void push_both(const Cell& data, std::string_view name, std::string_view quoted, const Cell& value,
               const Cell& shown, int32_t size) {
  block::append_cell(block_field(data, name), value);
  Cell text = mold_part(shown, size, false);
  block::append_cell(block_field(data, quoted), text);
}

// A series field moved to the position `at` (0-based from its buffer's head, within its tail).
void move_field(const Cell& data, std::string_view name, int64_t at) {
  Cell& slot = field(data, name);
  Cell b = block_field(data, name);
  int64_t tail = block::buffer_length(b.node());
  if (at < 0) at = 0;
  if (at > tail) at = tail;
  b.set_series(static_cast<uint32_t>(at), b.node());
  slot = b;
}

void add_to_int_field(const Cell& data, std::string_view name, int32_t delta, bool floor_zero) {
  Cell& slot = field(data, name);
  if (!slot.is(TYPE_INTEGER)) fire(Err::script_invalid_arg, &slot);
  int32_t v = slot.int_value() + delta;
  slot = make_integer(floor_zero && v < 0 ? 0 : v);
}

// The collector's test for handing an event to the inspect function.
bool inspect_now(const Cell& data, uint32_t ev, const Cell& event, const Cell& code) {
  Cell filter = field(data, "event-filter");
  if (!filter.is(TYPE_NONE) && !(block::is_block_kind(filter.type()) && filter_has(filter, ev, event)))
    return false;
  Cell scope = field(data, "scope-filter");
  if (!scope.is(TYPE_NONE) && !code.is(TYPE_NONE)) {
    bool in = false;
    uint32_t n = block::is_block_kind(scope.type()) ? block::length(scope) : 0;
    for (uint32_t i = 0; i < n && !in; i++) in = block::same_cells(block::head_of(scope)[i], code);
    if (!in) return false;
  }
  if (is_true(field(data, "inspect-sub-exprs?")) || (ev & (TRACE_ERROR | TRACE_THROW))) return true;
  const Cell& depth = field(data, "expr-depth");
  if (!depth.is(TYPE_INTEGER)) return false;
  return depth.int_value() == 0 || (depth.int_value() == 1 && (ev & (TRACE_CALL | TRACE_RETURN)));
}

// The name a call puts on the call path: its word, the first of its path, or <anon>.
Cell call_name(const Cell& ref) {
  if (ref.is(TYPE_PATH)) return block::length(ref) ? block::head_of(ref)[0] : shared_cells.none;
  if (block::is_word_kind(ref.type())) return ref;
  return str::make_from_utf8("anon", TYPE_TAG);
}

// The model's update by event.
void update(const Cell& data, const Cell& list, int32_t size, uint32_t ev, const Cell& code,
            const Cell& value, const Cell& ref, const Cell& frame) {
  bool in_path = code.is(TYPE_PATH);
  if (ev & TRACE_PROLOG) {
    add_to_int_field(data, "func-depth", 1, false);
  } else if (ev & TRACE_EPILOG) {
    add_to_int_field(data, "func-depth", -1, false);
  } else if (ev & TRACE_FETCH) {
    if (is_true(field(data, "inspect-sub-exprs?")) || !in_path) push_both(data, "fetched", "fetched'", value, value, size);
  } else if (ev & TRACE_PUSH) {
    push_both(data, "pushed", "pushed'", value, value, size);
  } else if (ev & TRACE_OPEN) {
    // The value is the function: its name is the word fetched last.
    Cell fetched = block_field(data, "fetched");
    Cell name = shared_cells.none;
    uint32_t n = block::buffer_length(fetched.node());
    if (n) {
      Cell last = *block::cell_at_index(fetched, n - 1);
      if (block::is_word_kind(last.type()) || block::is_path_kind(last.type())) name = last;
    }
    bool op = value.is(TYPE_OP) || names_op(value) || names_op(name);
    Cell pushed = block_field(data, "pushed");
    block::append_cell(block_field(data, "subexprs"), make_integer(static_cast<int32_t>(pushed.head_index()) + 1));
    int64_t tail = block::buffer_length(pushed.node());
    int64_t quoted_tail = block::buffer_length(block_field(data, "pushed'").node());
    bool left = op && tail > 0;
    move_field(data, "pushed", left ? tail - 1 : tail);
    move_field(data, "pushed'", left ? quoted_tail - 1 : quoted_tail);
    push_both(data, "pushed", "pushed'", value, name.is(TYPE_NONE) ? value : name, size);
    add_to_int_field(data, "expr-depth", 1, false);
  } else if (ev & TRACE_CALL) {
    block::append_cell(block_field(data, "path"), call_name(ref));
  } else if (ev & TRACE_RETURN) {
    take_last(block_field(data, "path"));
    add_to_int_field(data, "expr-depth", -1, true);
    Cell top = take_last(block_field(data, "subexprs"));
    int64_t at = top.is(TYPE_INTEGER) ? int64_t{top.int_value()} - 1 : 0;
    for (std::string_view f : {"pushed", "pushed'"}) {
      Cell b = block_field(data, f);
      if (b.head_index() < block::buffer_length(b.node())) block::truncate_at(b.node(), b.head_index());
      move_field(data, f, at);
    }
    push_both(data, "pushed", "pushed'", value, value, size);
  } else if (ev & TRACE_ENTER) {
    if (!in_path) save_level(data, list, frame);
  } else if (ev & TRACE_EXIT) {
    if (!in_path) {
      unroll_level(data, list);
      if (code.is(TYPE_PAREN)) push_both(data, "pushed", "pushed'", value, value, size);
    }
  } else if (ev & TRACE_EXPR) {
    for (std::string_view f : {"fetched", "fetched'", "pushed", "pushed'"}) {
      Cell b = block_field(data, f);
      block::truncate_at(b.node(), 0);
      move_field(data, f, 0);
    }
  }
}

// ---- The profiler ----

// pick: the value n (1-based) from the block's position, none outside it.
Cell pick(const Cell& b, int64_t n) {
  if (n < 1 || n > block::length(b)) return shared_cells.none;
  return block::head_of(b)[n - 1];
}

// The cell at an index from the buffer's head, clamped to its first cell (skip tail -n).
uint32_t back_from_tail(const Cell& b, uint32_t n) {
  uint32_t len = block::buffer_length(b.node());
  return len > n ? len - n : 0;
}

void clear_from(const Cell& b, uint32_t at) {
  if (at < block::buffer_length(b.node())) block::truncate_at(b.node(), at);
}

// The record of a call's name: its position in `profiling` (records of three), or -1.
int64_t find_record(const Cell& profiling, const Cell& name) {
  uint32_t end = block::buffer_length(profiling.node());
  for (uint32_t p = profiling.head_index(); p < end; p += 3)
    if (block::find_equal(*block::cell_at_index(profiling, p), name)) return p;
  return -1;
}

bool any_function(const Cell& v) {
  TypeId t = v.type();
  return t == TYPE_FUNCTION || t == TYPE_NATIVE || t == TYPE_ACTION || t == TYPE_OP || t == TYPE_ROUTINE;
}

// The name of an unnamed call: <anon> and the next number of the counter block's.
Cell anon_name(const Cell& anon) {
  Cell* counter = block::length(anon) ? block::cell_edit_at_index(anon, anon.head_index()) : nullptr;
  if (!counter || !counter->is(TYPE_INTEGER)) fire(Err::script_invalid_arg, &anon);
  *counter = make_integer(counter->int_value() + 1);
  return str::make_from_utf8("anon" + std::to_string(counter->int_value()), TYPE_TAG);
}

void profile_call(const Cell& value, const Cell& ref, const Cell& frame, const Cell& profiling, const Cell& calls,
                  const Cell& types, const Cell& anon, const Cell& depths, const Cell& now) {
  Cell name = shared_cells.none;
  // An infix call is made through its op!, named by the word.
  if (types.is(TYPE_TYPESET) && typeset_has(types, names_op(ref) ? TYPE_OP : value.type())) {
    name = ref;
    if (any_function(ref)) name = anon_name(anon);
    int64_t rec = find_record(profiling, name);
    if (rec >= 0 && rec + 1 < block::buffer_length(profiling.node())) {
      Cell* count = block::cell_edit_at_index(profiling, static_cast<uint32_t>(rec + 1));
      if (!count->is(TYPE_INTEGER)) fire(Err::script_invalid_arg, count);
      *count = make_integer(count->int_value() + 1);
    } else {
      block::append_cell(profiling, name);
      block::append_cell(profiling, make_integer(1));
      block::append_cell(profiling, make_integer(0));
    }
  }
  // An unprofiled call gets a placeholder: its return, prolog and epilog must not touch its
  // caller's triple.
  block::append_cell(calls, name);
  block::append_cell(calls, now);
  block::append_cell(calls, shared_cells.none);
  block::append_cell(depths, make_integer(frame.pair_x()));
}

void profile_epilog(const Cell& ref, const Cell& calls, const Cell& depths, const Cell& now) {
  // The body's own triple, named like it: calls an error left open inside it come after it.
  int64_t i = block::length(depths);
  if (block::is_word_kind(ref.type()) || block::is_path_kind(ref.type())) {
    while (i > 1 && block::cell_compare(ref, pick(calls, 3 * i - 2), COMP_EQUAL) != 0) i--;
    if (block::cell_compare(ref, pick(calls, 3 * i - 2), COMP_EQUAL) != 0) i = block::length(depths);
  }
  if (i <= 0) return;
  if (3 * i > block::length(calls)) {
    Cell at = make_integer(static_cast<int32_t>(3 * i));
    fire(Err::script_out_of_range, &at);
  }
  block::cell_edit_at_index(calls, calls.head_index())[3 * i - 1] = now;
}

// The calls that got no return (an error or a throw went through them) are deeper than the one
// returning and end with it.
void profile_return(const Cell& frame, const Cell& profiling, const Cell& calls, const Cell& depths,
                    const Cell& t) {
  while (true) {
    bool matched = true;
    if (block::length(depths)) {
      Cell last = *block::cell_at_index(depths, block::buffer_length(depths.node()) - 1);
      matched = last.is(TYPE_INTEGER) && frame.pair_y() >= last.int_value();
    }
    if (block::length(calls)) {
      uint32_t at = back_from_tail(calls, 3);
      Cell triple[3] = {shared_cells.none, shared_cells.none, shared_cells.none};
      for (uint32_t k = 0; k < 3 && at + k < block::buffer_length(calls.node()); k++)
        triple[k] = *block::cell_at_index(calls, at + k);
      int64_t rec = is_true(triple[0]) ? find_record(profiling, triple[0]) : -1;
      if (rec >= 0 && rec + 2 < block::buffer_length(profiling.node())) {
        Cell end = is_true(triple[2]) ? triple[2] : t, spent;
        if (!end.is(TYPE_DATE)) fire(Err::script_invalid_arg, &end);
        if (!triple[1].is(TYPE_DATE)) fire(Err::script_invalid_arg, &triple[1]);
        dates::difference(end, triple[1], spent);
        Cell* sum = block::cell_edit_at_index(profiling, static_cast<uint32_t>(rec + 2));
        if (sum->is(TYPE_INTEGER))
          *sum = times::make(sum->int_value() + spent.float_value());
        else if (sum->is(TYPE_TIME))
          *sum = times::make(sum->float_value() + spent.float_value());
        else
          fire(Err::script_invalid_arg, sum);
      }
      clear_from(calls, at);
    }
    if (block::length(depths)) take_last(depths);
    if (matched || block::length(calls) == 0) break;
  }
}

// The profiler's bookkeeping for one event: event, value, ref, frame, then `profiling`,
// `fun-stk`, the profiled types, the unnamed calls' counter block, the block of the open calls'
// frame bases and the time of the event (now/precise).
void profile_step(const Cell* args) {
  const Cell value = args[1], ref = args[2], frame = args[3];
  const uint32_t ev = event_bit(args[0]);
  const Cell profiling = args[4], calls = args[5], types = args[6], anon = args[7], depths = args[8];
  const Cell now = args[9];
  if (ev & TRACE_INIT) {
    for (const Cell& b : {profiling, calls, depths}) clear_from(b, b.head_index());
  } else if (ev & TRACE_CALL) {
    profile_call(value, ref, frame, profiling, calls, types, anon, depths, now);
  } else if (ev & TRACE_PROLOG) {
    if (block::length(calls)) *block::cell_edit_at_index(calls, back_from_tail(calls, 2)) = now;
  } else if (ev & TRACE_EPILOG) {
    profile_epilog(ref, calls, depths, now);
  } else if (ev & TRACE_RETURN) {
    profile_return(frame, profiling, calls, depths, now);
  }
}

}  // namespace

const Cell* profile_event(Cell* args, uint32_t) {
  profile_step(args);
  return nullptr;
}

// data/save-level (with a frame pair) and data/unroll-level (with none).
const Cell* trace_level(Cell* args, uint32_t) {
  static Cell result;
  if (args[2].is(TYPE_PAIR)) {
    save_level(args[0], args[1], args[2]);
    return nullptr;
  }
  result = unroll_level(args[0], args[1]);
  return &result;
}

// tracers/mold-part: value, part, only.
const Cell* trace_mold_part(Cell* args, uint32_t) {
  static Cell result;
  result = mold_part(args[0], args[1].int_value(), is_true(args[2]));
  return &result;
}

// One step of data/collector: data, free list, mold size, then the event's word, code, value, ref
// and frame, and which half. The first half drops the levels a non-local exit left behind and a
// call's result pushed just before its return; the second updates the model. Answers whether the
// inspect function gets the event now: return, epilog, exit, expr, error and throw before the
// update, the other events after it.
namespace {

const Cell* collect_step(const Cell* args) {
  const Cell data = args[0], list = args[1];
  int32_t size = args[2].int_value();
  const Cell event = args[3], code = args[4], value = args[5], ref = args[6], frame = args[7];
  const uint32_t ev = event_bit(event);
  bool after = is_true(args[8]);
  bool before_update = (ev & (TRACE_RETURN | TRACE_EPILOG | TRACE_EXIT | TRACE_EXPR | TRACE_ERROR | TRACE_THROW)) != 0;
  if (!after) {
    if (ev & (TRACE_RETURN | TRACE_CATCH)) {
      while (true) {
        Cell stack = block_field(data, "stack");
        if (block::length(stack) == 0) break;
        Cell period = field(data, "stack-period");
        int64_t at = int64_t{block::buffer_length(stack.node())} - (period.is(TYPE_INTEGER) ? period.int_value() : 0);
        Cell level = *block::cell_at_index(stack, static_cast<uint32_t>(at < 0 ? 0 : at));
        if (!level.is(TYPE_PAIR) || level.pair_x() <= frame.pair_x()) break;
        unroll_level(data, list);
      }
    }
    if (ev & TRACE_RETURN) {
      Cell pushed = block_field(data, "pushed");
      if (block::length(pushed) > 1 &&
          block::same_cells(*block::cell_at_index(pushed, block::buffer_length(pushed.node()) - 1), value)) {
        take_last(pushed);
        take_last(block_field(data, "pushed'"));
      }
    }
    return logic(before_update && inspect_now(data, ev, event, code));
  }
  update(data, list, size, ev, code, value, ref, frame);
  return logic(!before_update && inspect_now(data, ev, event, code));
}

}  // namespace

const Cell* trace_collect(Cell* args, uint32_t) { return collect_step(args); }

// ---- The C++ roads of the library's own tracers ----
//
// `do/trace` with the profiler, the guided tracer's collector or its default inspect function
// runs them here instead of calling the Zem functions per event. A road covers what the tools
// see when nobody changed them: where a field, `now`, `emit` or `mold-part` holds something else,
// it hands the event to the Zem function, before it has changed anything. A user's own tracer,
// or a copy of a library one made with `func`, never takes a road.

namespace {

// The library's tracers and the objects their words are bound to, kept at start-up (rooted).
struct ToolRoads {
  Cell tools, tracers, data, inspector;
  Cell profiler, collector, inspect, mold_part;
  Cell anon, depths;     // the profiler's counter and frame-base blocks, in its body
  Cell reported;         // the inspect function's block of the fetched word shown last
  Cell now;              // the `now` native
  Cell print;            // the `print` native, emit's value at start-up
  uint32_t now_slot = 0, system_slot = 0;  // global words: the profiler's `now`, the inspector's `system`
  uint32_t inspect_symbol = 0, emit_symbol = 0;
  bool kept = false;
};
ToolRoads roads;

void mark_profile_run();
void mark_guided_run();

void mark_roads(void*) {
  for (Cell* c : {&roads.tools, &roads.tracers, &roads.data, &roads.inspector, &roads.profiler, &roads.collector,
                  &roads.inspect, &roads.mold_part, &roads.anon, &roads.depths, &roads.reported, &roads.now,
                  &roads.print})
    gc::mark_value(*c);
  mark_profile_run();
  mark_guided_run();
}

// A field's value, or null when the object has no such field (or is no object).
const Cell* find_field(const Cell& object, std::string_view name) {
  return object.is(TYPE_OBJECT) ? field_or_null(object, name) : nullptr;
}

// The profiler's `now` is still the native: looked at once for each count of global_kind_writes,
// which any write of the global word `now` moves while it holds a function.
bool now_is_native() {
  static uint64_t seen_at = 0;
  if (seen_at == global_kind_writes) return true;
  const Cell& now = *context::system_value_at(roads.now_slot);
  const bool same = now.type() == roads.now.type() && now.fn_entry() == roads.now.fn_entry();
  if (same) seen_at = global_kind_writes;
  return same;
}

bool same_function(const Cell& a, const Cell& b) {
  return a.type() == b.type() && a.fn_more() == b.fn_more() && a.fn_spec() == b.fn_spec();
}

// The arguments of a function before its first refinement.
uint32_t arity(const Cell& fn) {
  Cell f = fn;
  if (f.is(TYPE_OP)) f.set_type(native::op_source_type(f));
  NodeId cache = interp::arg_cache(f);
  const Cell* e = block_head(cache);
  uint32_t n = series_length(cache), count = 0;
  for (uint32_t i = 0; i < n; i++) {
    if (e[i].is(TYPE_REFINEMENT) || e[i].is(TYPE_INTEGER)) break;
    if (!e[i].is(TYPE_TYPESET)) continue;
    if (e[i].fetch_kind() != FETCH_RETURN) count++;
    i++;
  }
  return count;
}

bool callable(const Cell& v) {
  TypeId t = v.type();
  return t == TYPE_FUNCTION || t == TYPE_NATIVE || t == TYPE_ACTION || t == TYPE_ROUTINE;
}

// ---- The profiler ----
//
// A run that goes the library's way (its profiler and its `now`) keeps its records and open calls
// here, timed in ticks of the processor's cycle counter: an event is a few stores. `profiling`,
// `fun-stk` and the frame bases are written when the run ends, or at once when `now` becomes the
// user's mid-run; the events go on through the blocks from there.

// The cycle counter, read in a few instructions where there is one (else the monotonic clock in
// nanoseconds), and its rate against the clock, measured over the span since its first reading:
// the longer the process profiles, the finer the rate.
#if defined(__x86_64__) || defined(__i386__)
int64_t ticks() { return static_cast<int64_t>(__builtin_ia32_rdtsc()); }
#else
int64_t ticks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}
#endif

int64_t clock_ns(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

struct TickRate {
  int64_t first_tick = 0, first_ns = 0;  // monotonic
  bool started = false;
  void start() {
    if (started) return;
    first_ns = clock_ns(CLOCK_MONOTONIC);
    first_tick = ticks();
    started = true;
  }
  // Nanoseconds a tick
  double ns_per_tick() const {
    const int64_t span = ticks() - first_tick, ns = clock_ns(CLOCK_MONOTONIC) - first_ns;
    return span > 0 && ns > 0 ? static_cast<double>(ns) / static_cast<double>(span) : 1.0;
  }
};
TickRate tick_rate;

struct ProfRecord {
  Cell name;
  int32_t count = 0;
  int64_t spent = 0;   // ticks
  bool timed = false;  // a duration was added: a time!, else the integer 0
};
struct ProfCall {
  int32_t record;  // -1: a call of a type not profiled, or none
  Cell name;
  int64_t start, end;  // ticks; end -1 until the body ends
  int32_t base;        // the frame base when called
};
struct ProfileRun {
  bool on = false;
  Cell types;  // options/profile/types when the run began
  int64_t origin_tick = 0, origin_ns = 0;  // the run's start, by the counter and by the calendar clock
  std::vector<ProfRecord> records;
  std::vector<ProfCall> calls;
  std::unordered_map<uint32_t, int32_t> by_word;  // a canonical symbol's record
  // The records of the words met last, by canonical symbol
  struct Seen {
    uint32_t canonical = 0;
    int32_t record = -1;
  };
  std::array<Seen, 64> seen{};
};
ProfileRun prof;

void mark_profile_run() {
  gc::mark_value(prof.types);
  for (const ProfRecord& r : prof.records) gc::mark_value(r.name);
  for (const ProfCall& c : prof.calls) gc::mark_value(c.name);
}

Cell date_of_ns(int64_t ns) {
  int64_t s = ns / 1000000000, n = ns % 1000000000;
  if (n < 0) n += 1000000000, s--;
  return natives::local_date_at(s, static_cast<int32_t>(n));
}

// The first record equal to the name, made when there is none.
ProfRecord& prof_record(const Cell& name) {
  const bool word = block::is_word_kind(name.type());
  const uint32_t canonical = word ? symbol::canonical_id(name.word_symbol()) : 0;
  ProfileRun::Seen& seen = prof.seen[canonical % prof.seen.size()];
  if (word && seen.canonical == canonical && seen.record >= 0) return prof.records[size_t(seen.record)];
  if (word)
    if (auto it = prof.by_word.find(canonical); it != prof.by_word.end()) {
      seen = {canonical, it->second};
      return prof.records[size_t(it->second)];
    }
  int32_t found = -1;
  for (size_t i = 0; i < prof.records.size() && found < 0; i++)
    if (block::find_equal(prof.records[i].name, name)) found = static_cast<int32_t>(i);
  if (found < 0) {
    found = static_cast<int32_t>(prof.records.size());
    prof.records.push_back(ProfRecord{name});
  }
  if (word) {
    prof.by_word.emplace(canonical, found);
    seen = {canonical, found};
  }
  return prof.records[size_t(found)];
}

bool same_name_cell(const Cell& a, const Cell& b) {
  if (block::is_word_kind(a.type()) && block::is_word_kind(b.type()))
    return a.word_symbol() == b.word_symbol() || symbol::canonical_id(a.word_symbol()) == symbol::canonical_id(b.word_symbol());
  return block::cell_compare(a, b, COMP_EQUAL) == 0;
}

// The model's step for one event. Mirrors profile_step.
void prof_step(const trace::Event& e) {
  const uint32_t ev = e.bit;
  const Cell &value = *e.value, &ref = e.ref_or_none();
  if (ev & TRACE_CALL) {
    int32_t rec = -1;
    Cell name = shared_cells.none;
    // An infix call is made through its op!, named by the word: no need to look when both count
    const bool counted = prof.types.is(TYPE_TYPESET) &&
                         (typeset_has(prof.types, value.type()) && typeset_has(prof.types, TYPE_OP)
                              ? true
                              : typeset_has(prof.types, names_op(ref) ? TYPE_OP : value.type()));
    if (counted) {
      name = ref;
      if (any_function(ref)) name = anon_name(roads.anon);
      ProfRecord& r = prof_record(name);
      r.count++;
      rec = static_cast<int32_t>(&r - prof.records.data());
    }
    prof.calls.push_back(ProfCall{rec, name, ticks(), -1, static_cast<int32_t>(e.base)});
  } else if (ev & TRACE_PROLOG) {
    if (!prof.calls.empty()) prof.calls.back().start = ticks();
  } else if (ev & TRACE_EPILOG) {
    // The body's own call, named like it: calls an error left open inside it come after it
    size_t i = prof.calls.size();
    if (i == 0) return;
    if (block::is_word_kind(ref.type()) || block::is_path_kind(ref.type())) {
      while (i > 1 && !same_name_cell(ref, prof.calls[i - 1].name)) i--;
      if (!same_name_cell(ref, prof.calls[i - 1].name)) i = prof.calls.size();
    }
    prof.calls[i - 1].end = ticks();
  } else if (ev & TRACE_RETURN) {
    // The calls that got no return (an error or a throw went through them) end with this one
    const int64_t t = ticks();
    while (!prof.calls.empty()) {
      const ProfCall c = prof.calls.back();
      prof.calls.pop_back();
      if (c.record >= 0) {
        ProfRecord& r = prof.records[size_t(c.record)];
        r.spent += (c.end >= 0 ? c.end : t) - c.start;
        r.timed = true;
      }
      if (static_cast<int32_t>(e.top) >= c.base) break;
    }
  }
}

// Writes the run into `profiling`, `fun-stk` and the frame bases; the run goes on through them.
void prof_spill() {
  prof.on = false;
  const Cell* profiling = find_field(roads.tools, "profiling");
  const Cell* calls = find_field(roads.tools, "fun-stk");
  if (profiling && calls && profiling->is(TYPE_BLOCK) && calls->is(TYPE_BLOCK)) {
    const Cell records = *profiling, open = *calls;
    const double rate = tick_rate.ns_per_tick();
    auto date_of_tick = [rate](int64_t t) {
      return date_of_ns(prof.origin_ns + static_cast<int64_t>(static_cast<double>(t - prof.origin_tick) * rate));
    };
    for (const Cell& b : {records, open, roads.depths}) clear_from(b, b.head_index());
    for (const ProfRecord& r : prof.records) {
      block::append_cell(records, r.name);
      block::append_cell(records, make_integer(r.count));
      block::append_cell(records, r.timed ? times::make(static_cast<double>(r.spent) * rate * 1e-9) : make_integer(0));
    }
    for (const ProfCall& c : prof.calls) {
      block::append_cell(open, c.name);
      block::append_cell(open, date_of_tick(c.start));
      block::append_cell(open, c.end >= 0 ? date_of_tick(c.end) : shared_cells.none);
      block::append_cell(roads.depths, make_integer(c.base));
    }
  }
  prof.records.clear();
  prof.calls.clear();
  prof.by_word.clear();
  prof.seen = {};
  prof.types = shared_cells.none;
}

bool profiler_road(trace::Event& e) {
  const uint32_t ev = e.bit;
  if (prof.on) {
    if (ev && now_is_native()) {
      prof_step(e);
      return true;
    }
    prof_spill();
  }
  if (!ev) return true;
  // options/profile/types, and `now` as the profiler reads it
  const Cell* options = find_field(roads.tools, "options");
  const Cell* profile = options ? find_field(*options, "profile") : nullptr;
  const Cell* types = profile ? find_field(*profile, "types") : nullptr;
  const Cell* profiling = find_field(roads.tools, "profiling");
  const Cell* calls = find_field(roads.tools, "fun-stk");
  if (!types || !profiling || !calls || !profiling->is(TYPE_BLOCK) || !calls->is(TYPE_BLOCK)) return false;
  if (!now_is_native()) return false;
  Cell a[6];
  e.args(a);
  const Cell args[10] = {a[0], a[3], a[4], a[5], *profiling, *calls, *types, roads.anon, roads.depths,
                         (ev & TRACE_INIT) ? shared_cells.none : natives::current_date(false, true, false)};
  profile_step(args);
  if (ev & TRACE_INIT) {
    prof.on = true;
    prof.types = *types;
    tick_rate.start();
    prof.origin_ns = clock_ns(CLOCK_REALTIME);
    prof.origin_tick = ticks();
  }
  return true;
}

// ---- The guided tracer's run, kept in C++ ----
//
// With the library's collector and its default inspect function, a run keeps the collector's
// model here: the levels, the call path and the values with their cut molds, an event being a few
// stores. Each series of the model still owns the block the Zem collector would have used (taken
// from and given back to the same free list), so positions compare as they would there. The
// `data` object, the free list, `last-path` and the inspect function's `reported` are written when
// the run ends, or at once when something the model relies on turns out to be the user's: the
// run then goes on through the blocks and the Zem inspect function.

bool fixed_mold(const Cell& v);

// A value of the model and its cut mold: made when the value is met, or, for a value whose mold
// cannot change, each time a line or the block needs it.
struct Entry {
  Cell value;
  Cell shown;         // a value whose mold cannot change, or unset: the mold is kept
  uint32_t mold = 0;  // its column's molds before this entry's
};

// A column's entries, their count kept apart from their room: a push is a test and the stores,
// never a call; the room only grows. Entries past the count are stale and never read.
class EntryList {
 public:
  uint32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void push_back(const Entry& e) {
    if (count_ == room_.size()) [[unlikely]]
      grow();
    room_[count_++] = e;
  }
  const Entry& operator[](size_t i) const { return room_[i]; }
  const Entry& front() const { return room_[0]; }
  const Entry& back() const { return room_[count_ - 1]; }
  void shrink_to(uint32_t n) { count_ = std::min(count_, n); }
  void clear() { count_ = 0; }
  const Entry* begin() const { return room_.data(); }
  const Entry* end() const { return room_.data() + count_; }

 private:
  [[gnu::noinline]] void grow() { room_.resize(room_.size() * 2 + 8); }
  std::vector<Entry> room_;
  uint32_t count_ = 0;
};

// A series of the model and its quoted twin, which the collector moves together (fetched and
// fetched', pushed and pushed'): their blocks, and the values with their texts they would hold.
struct Column {
  Cell block, quoted;
  EntryList entries;
  std::vector<std::string> molds;  // the molds kept, in the order of their entries
  uint32_t pos = 0;                // the position of both (pushed and pushed' move)
  uint32_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }
  void push(const Cell& value, const Cell& shown) {
    if (fixed_mold(shown))
      entries.push_back(Entry{value, shown, static_cast<uint32_t>(molds.size())});
    else
      push_molded(value, shown);
  }
  [[gnu::noinline]] void push_molded(const Cell& value, const Cell& shown);
  // The entries from `n` on go, with their molds.
  void truncate(uint32_t n) {
    if (n >= entries.size()) return;
    molds.resize(entries[n].mold);
    entries.shrink_to(n);
  }
  void clear() {
    entries.clear();
    molds.clear();
    pos = 0;
  }
};

struct Level {
  int32_t func_depth = 0, expr_depth = 0;
  Column fetched, pushed;
  Cell subexprs_block;
  std::vector<int32_t> subexprs;
  // Once saved: the frame then and the length of the call path
  Cell frame;
  int32_t path_len = 0;
};

std::string_view text_of(const Column& c, const Entry& t);

// What a line is made of, as words: its geometry and its texts, each a value whose mold cannot
// change or the text already molded. A key too long for its room is unusable (`ok` false).
struct LineKey {
  static constexpr uint32_t kRoom = 96;
  std::array<uint32_t, kRoom> words;
  uint32_t size = 0;
  bool ok = true;
  void reset(std::initializer_list<uint32_t> head) {
    std::copy(head.begin(), head.end(), words.begin());
    size = static_cast<uint32_t>(head.size());
    ok = true;
  }
  // Room for `n` more words; the key becomes unusable when there is none.
  bool room(size_t n) {
    if (size + n > kRoom) ok = false;
    return ok;
  }
  void add(uint32_t w) {
    if (room(1)) words[size++] = w;
  }
  // A value whose mold cannot change: its type and payload (a word's: its symbol).
  // Four words: the type and the payload (a word's: its symbol).
  static std::array<uint32_t, 4> fixed_words(const Cell& v) {
    if (block::is_word_kind(v.type())) return {v.type(), v.word_symbol(), 0, 0};
    const auto raw = v.raw_words();
    return {v.type(), raw[0], raw[1], raw[2]};
  }
  void add_fixed(const Cell& v) {
    if (!room(4)) return;
    const auto w = fixed_words(v);
    std::copy(w.begin(), w.end(), words.data() + size);
    size += 4;
  }
  void add_value(const Cell& v) {
    if (!fixed_mold(v)) {
      ok = false;
      return;
    }
    add_fixed(v);
  }
  void add_text(const Column& c, const Entry& t) {
    if (!t.shown.is(TYPE_UNSET)) {
      add_fixed(t.shown);
      return;
    }
    const std::string_view text = text_of(c, t);
    const size_t n = text.size();
    if (!room(2 + (n + 3) / 4)) return;
    words[size] = TYPE_UNSET;
    words[size + 1] = static_cast<uint32_t>(n);
    words[size + 1 + (n + 3) / 4] = 0;  // the last word's spare bytes
    std::memcpy(words.data() + size + 2, text.data(), n);
    size += 2 + static_cast<uint32_t>((n + 3) / 4);
  }
  void add_texts(const Column& c, uint32_t from) {
    const uint32_t n = c.size();
    add(n - std::min(from, n));
    for (uint32_t i = from; i < n && ok; i++) add_text(c, c.entries[i]);
  }
  bool operator==(const LineKey& k) const {
    return size == k.size && std::equal(words.begin(), words.begin() + size, k.words.begin());
  }
};

struct GuidedRun {
  bool on = false;
  bool all_subs = false;
  int32_t size = 30;  // mold-size
  Cell scope;         // the scope filter, or none
  Cell ignored;       // the inspector's ignored words
  uint32_t filter = 0;
  // The events the inspect function may be handed: those of the filter, but without
  // sub-expressions a push or a return, which show nothing
  uint32_t reporting = 0;
  // The saved levels below `depth`, the current one at it; the ones above keep their room
  std::vector<Level> levels;
  size_t depth = 0;
  Level& cur() { return levels[depth]; }
  std::vector<Cell> path, last_path, pool;
  // No block is in the pool twice or both there and behind a series: what is put back is never
  // found there
  bool distinct = false;
  // The levels just above `depth` whose blocks are the free list's top, the one above `depth`
  // topmost: a level unrolled and entered again keeps its blocks without their trip through the
  // list (unrolls and saves pair off at each depth)
  size_t parked = 0;
  Cell reported;
  Cell emit;  // the emit function last found callable with one argument
  // The ruler texts of the last call paths of words: their symbols, the width, the text
  struct RulerText {
    std::vector<uint32_t> symbols;
    int32_t part = -1;
    std::string text;
  };
  std::array<RulerText, 4> rulers;
  size_t next_ruler = 0;
  // The lines of a loop's trace repeat: the last ASCII lines made, by what they were made of
  std::array<std::pair<LineKey, std::string>, 8> made;
  size_t next_made = 0;
};
GuidedRun guided;

void mark_column(const Column& c) {
  gc::mark_value(c.block);
  gc::mark_value(c.quoted);
  for (const Entry& t : c.entries) {
    gc::mark_value(t.value);
    gc::mark_value(t.shown);
  }
}

void mark_level(const Level& l) {
  mark_column(l.fetched);
  mark_column(l.pushed);
  gc::mark_value(l.subexprs_block);
}

void mark_guided_run() {
  for (const Cell* c : {&guided.scope, &guided.ignored, &guided.reported, &guided.emit}) gc::mark_value(*c);
  for (size_t i = 0; i <= guided.depth + guided.parked && i < guided.levels.size(); i++) {
    gc::mark_value(guided.levels[i].frame);
    mark_level(guided.levels[i]);
  }
  for (const auto* v : {&guided.path, &guided.last_path, &guided.pool})
    for (const Cell& c : *v) gc::mark_value(c);
}

// The cut mold as UTF-8 text.
std::string mold_part_utf8(const Cell& value, int32_t part) {
  std::string mold = mold_limited(value, part, false);
  if (static_cast<int64_t>(mold.size()) <= part && is_ascii(mold)) return mold;
  std::string utf8;
  uint8_t buf[4];
  for (char32_t cp : cut_text(mold, part))
    utf8.append(reinterpret_cast<char*>(buf), static_cast<size_t>(unicode::encode_utf8_char(cp, buf)));
  return utf8;
}

void append_utf8(std::u32string& out, std::string_view text) {
  auto* b = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* e = b + text.size();
  while (b < e) {
    if (*b < 0x80) {
      out.push_back(*b++);
      continue;
    }
    int32_t cp = unicode::fast_decode_utf8_char(b, e);
    if (cp >= 0) out.push_back(static_cast<char32_t>(cp));
  }
}

// The free list's get and put, on the model's copy of it (which holds blocks at their heads).
Cell pool_get() {
  if (guided.pool.empty()) return block::make(10);
  Cell b = guided.pool.back();
  guided.pool.pop_back();
  return b;
}

// A series' block is kept by the free list (not too long from its position).
bool kept_by_pool(uint32_t size, uint32_t pos) { return size - std::min(pos, size) < 100; }
bool kept_by_pool(const Column& c) { return kept_by_pool(c.size(), c.pos); }

void pool_put(const Cell& block, bool kept) {
  if (!kept) return;
  if (!guided.distinct)
    for (const Cell& c : guided.pool)
      if (c.node() == block.node()) return;
  guided.pool.push_back(block::value_of(block.node(), TYPE_BLOCK, 0));
}

bool fixed_mold(const Cell& v) {
  constexpr uint64_t kFixed = (uint64_t{1} << TYPE_INTEGER) | (uint64_t{1} << TYPE_WORD) |
                              (uint64_t{1} << TYPE_SET_WORD) | (uint64_t{1} << TYPE_GET_WORD) |
                              (uint64_t{1} << TYPE_LIT_WORD) | (uint64_t{1} << TYPE_NONE) |
                              (uint64_t{1} << TYPE_LOGIC) | (uint64_t{1} << TYPE_CHAR);
  static_assert(kTypeCount <= 64);
  const uint32_t t = v.type();
  return t < 64 && ((kFixed >> t) & 1) != 0;
}

// An entry's text: read where it is kept, or molded (into a room kept for it, valid until the
// next text molded so).
std::string_view text_of(const Column& c, const Entry& t) {
  if (t.shown.is(TYPE_UNSET)) return c.molds[t.mold];
  static std::string molded;
  molded = mold_part_utf8(t.shown, guided.size);
  return molded;
}

void Column::push_molded(const Cell& value, const Cell& shown) {
  const auto kept = static_cast<uint32_t>(molds.size());
  molds.push_back(mold_part_utf8(shown, guided.size));
  entries.push_back(Entry{value, shared_cells.unset, kept});
}

void g_save_level(const Cell& frame) {
  Level& saved = guided.cur();
  saved.frame = frame;
  saved.path_len = static_cast<int32_t>(guided.path.size());
  if (++guided.depth == guided.levels.size()) guided.levels.emplace_back();
  Level& fresh = guided.cur();
  fresh.func_depth = fresh.expr_depth = 0;
  fresh.fetched.clear();
  fresh.pushed.clear();
  fresh.subexprs.clear();
  if (guided.parked) {
    // The list's top five are this level's own blocks
    guided.parked--;
    return;
  }
  fresh.fetched.block = pool_get();
  fresh.fetched.quoted = pool_get();
  fresh.pushed.block = pool_get();
  fresh.pushed.quoted = pool_get();
  fresh.subexprs_block = pool_get();
}

bool kept_by_pool(const Level& c) {
  return kept_by_pool(static_cast<uint32_t>(c.subexprs.size()), 0) && kept_by_pool(c.pushed) &&
         kept_by_pool(c.fetched);
}

void level_to_pool(const Level& c) {
  pool_put(c.subexprs_block, kept_by_pool(static_cast<uint32_t>(c.subexprs.size()), 0));
  pool_put(c.pushed.quoted, kept_by_pool(c.pushed));
  pool_put(c.pushed.block, kept_by_pool(c.pushed));
  pool_put(c.fetched.quoted, kept_by_pool(c.fetched));
  pool_put(c.fetched.block, kept_by_pool(c.fetched));
}

// The parked levels' blocks go into the free list, as their unrolls would have put them.
void unpark() {
  for (size_t i = guided.parked; i > 0; i--) level_to_pool(guided.levels[guided.depth + i]);
  guided.parked = 0;
}

void g_unroll_level() {
  if (guided.depth == 0) return;
  Level& c = guided.cur();
  if (guided.distinct && kept_by_pool(c)) {
    guided.parked++;
  } else {
    unpark();
    level_to_pool(c);
  }
  guided.depth--;
  const int32_t len = guided.cur().path_len;
  if (len >= 0 && static_cast<size_t>(len) < guided.path.size()) guided.path.resize(static_cast<size_t>(len));
}

// same? without the general look-up for the commonest case, two integers.
bool same_value(const Cell& a, const Cell& b) {
  if (a.is(TYPE_INTEGER) && b.is(TYPE_INTEGER)) return a.int_value() == b.int_value();
  return block::same_cells(a, b);
}

// The first half of the collector's step (see collect_step).
void g_before(uint32_t ev, const Cell& value, uint32_t base) {
  if (ev & (TRACE_RETURN | TRACE_CATCH))
    while (guided.depth > 0) {
      const Cell& f = guided.levels[guided.depth - 1].frame;
      if (!f.is(TYPE_PAIR) || f.pair_x() <= static_cast<int32_t>(base)) break;
      g_unroll_level();
    }
  Level& c = guided.cur();
  if ((ev & TRACE_RETURN) && c.pushed.size() > c.pushed.pos + 1 && same_value(c.pushed.entries.back().value, value))
    c.pushed.truncate(c.pushed.size() - 1);
}

// The model's update by event (see update).
void g_update(const trace::Event& e) {
  const uint32_t ev = e.bit;
  const Cell& value = *e.value;
  Level& c = guided.cur();
  switch (ev) {
    case TRACE_PROLOG:
      c.func_depth++;
      return;
    case TRACE_EPILOG:
      c.func_depth--;
      return;
    case TRACE_FETCH:
      if (guided.all_subs || !e.code_is(TYPE_PATH)) c.fetched.push(value, value);
      return;
    case TRACE_PUSH:
      c.pushed.push(value, value);
      return;
    case TRACE_OPEN: {
      // The value is the function: its name is the word fetched last.
      Cell name = shared_cells.none;
      if (!c.fetched.empty()) {
        const Cell& last = c.fetched.entries.back().value;
        if (block::is_word_kind(last.type()) || block::is_path_kind(last.type())) name = last;
      }
      const bool op = value.is(TYPE_OP) || names_op(value) || names_op(name);
      c.subexprs.push_back(static_cast<int32_t>(c.pushed.pos) + 1);
      const uint32_t tail = c.pushed.size();
      c.pushed.pos = op && tail > 0 ? tail - 1 : tail;
      c.pushed.push(value, name.is(TYPE_NONE) ? value : name);
      c.expr_depth++;
      return;
    }
    case TRACE_CALL:
      guided.path.push_back(call_name(e.ref_or_none()));
      return;
    case TRACE_RETURN: {
      if (!guided.path.empty()) guided.path.pop_back();
      if (--c.expr_depth < 0) c.expr_depth = 0;
      int64_t at = 0;
      if (!c.subexprs.empty()) {
        at = int64_t{c.subexprs.back()} - 1;
        c.subexprs.pop_back();
      }
      if (c.pushed.pos < c.pushed.size()) c.pushed.truncate(c.pushed.pos);
      c.pushed.pos = static_cast<uint32_t>(std::clamp<int64_t>(at, 0, c.pushed.size()));
      c.pushed.push(value, value);
      return;
    }
    case TRACE_ENTER:
      if (!e.code_is(TYPE_PATH)) g_save_level(e.frame());
      return;
    case TRACE_EXIT:
      if (!e.code_is(TYPE_PATH)) {
        g_unroll_level();
        if (e.code_is(TYPE_PAREN)) guided.cur().pushed.push(value, value);
      }
      return;
    case TRACE_EXPR:
      c.fetched.clear();
      c.pushed.clear();
      return;
    default:
      return;
  }
}

bool g_inspect_now(uint32_t ev, const trace::Event& e) {
  if (!(guided.filter & ev)) return false;
  if (!guided.scope.is(TYPE_NONE) && e.node) {
    const Cell code = e.code();
    bool in = false;
    uint32_t n = block::is_block_kind(guided.scope.type()) ? block::length(guided.scope) : 0;
    for (uint32_t i = 0; i < n && !in; i++) in = block::same_cells(block::head_of(guided.scope)[i], code);
    if (!in) return false;
  }
  if (guided.all_subs || (ev & (TRACE_ERROR | TRACE_THROW))) return true;
  const int32_t depth = guided.cur().expr_depth;
  return depth == 0 || (depth == 1 && (ev & (TRACE_CALL | TRACE_RETURN)));
}

// `form` of texts from `from`, with `sep` between.
void form_from(const Column& s, uint32_t from, char sep, std::string& out) {
  for (size_t i = from; i < s.entries.size(); i++) {
    if (i > from) out.push_back(sep);
    // Integers and words that need no cut are their digits and names
    const Entry& t = s.entries[i];
    if (t.shown.is(TYPE_WORD)) {
      std::string_view name = symbol::name(t.shown.word_symbol());
      if (static_cast<int64_t>(name.size()) <= guided.size && is_ascii(name)) {
        out += name;
        continue;
      }
    } else if (t.shown.is(TYPE_INTEGER)) {
      char digits[12];
      const auto end = std::to_chars(digits, digits + sizeof digits, t.shown.int_value()).ptr;
      if (end - digits <= guided.size) {
        out.append(digits, end);
        continue;
      }
    }
    out += text_of(s, t);
  }
}

bool same_path(const std::vector<Cell>& a, const std::vector<Cell>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (!block::same_cells(a[i], b[i]) && block::cell_compare(a[i], b[i], COMP_EQUAL) != 0) return false;
  return true;
}

Cell block_of(const std::vector<Cell>& cells, TypeId type) {
  Cell b = block::make(static_cast<uint32_t>(cells.size()));
  for (const Cell& c : cells) block::append_cell(b, c);
  b.set_type(type);
  return b;
}

// The console's width as the inspect function reads it: fixed-width, else the console's size,
// else 80; 0 where the model does not cover it.
int32_t full_width() {
  const Cell* fixed = site_field<"fixed-width">(roads.inspector);
  if (!fixed) return 0;
  if (is_true(*fixed)) return fixed->is(TYPE_INTEGER) ? fixed->int_value() : 0;
  const Cell* console = site_field<"console">(*context::system_value_at(roads.system_slot));
  if (!console) return 0;
  if (!console->is(TYPE_OBJECT)) return 80;
  const Cell* size = site_field<"size">(*console);
  if (!size || size->is(TYPE_NONE)) return 80;
  return size->is(TYPE_PAIR) ? size->pair_x() : 0;
}

// The tools' functions the lines are made with are still the library's.
const Cell* emit_function() {
  const Cell* emit = site_field<"emit">(roads.tracers);
  const Cell* mold = site_field<"mold-part">(roads.tracers);
  if (!emit || !mold || !same_function(*mold, roads.mold_part)) return nullptr;
  if (callable(guided.emit) && same_function(*emit, guided.emit)) return emit;
  if (!callable(*emit) || arity(*emit) != 1) return nullptr;
  guided.emit = *emit;
  return emit;
}

// The ruler's text of the call path, cut to `part`: a path of words is molded once.
std::string path_text(int32_t part) {
  const std::vector<Cell>& path = guided.path;
  const bool words = std::all_of(path.begin(), path.end(), [](const Cell& c) { return c.is(TYPE_WORD); });
  if (words)
    for (const auto& r : guided.rulers)
      if (r.part == part && r.symbols.size() == path.size() &&
          std::equal(path.begin(), path.end(), r.symbols.begin(),
                     [](const Cell& c, uint32_t sym) { return c.word_symbol() == sym; }))
        return r.text;
  std::string text = mold_part_utf8(block_of(path, TYPE_PATH), part);
  if (words) {
    auto& r = guided.rulers[guided.next_ruler++ % guided.rulers.size()];
    r.symbols.clear();
    for (const Cell& c : path) r.symbols.push_back(c.word_symbol());
    r.part = part;
    r.text = text;
  }
  return text;
}

// Walks a kept key while the parts of a line are compared with it, in the order LineKey adds
// them: a kept line is found without making the key of the line wanted. Each part answers
// whether it matched.
class KeyMatch {
 public:
  KeyMatch(const LineKey& k, uint32_t at) : w_(k.words.data() + at), end_(k.words.data() + k.size) {}
  bool word(uint32_t w) {
    if (w_ == end_ || *w_ != w) return false;
    w_++;
    return true;
  }
  bool value(const Cell& v) { return fixed_mold(v) && fixed(v); }
  bool texts(const Column& c, uint32_t from) {
    const uint32_t n = c.size();
    if (!word(n - std::min(from, n))) return false;
    for (uint32_t i = from; i < n; i++)
      if (!text(c, c.entries[i])) return false;
    return true;
  }
  bool done() const { return w_ == end_; }

 private:
  bool fixed(const Cell& v) {
    if (end_ - w_ < 4) return false;
    const auto w = LineKey::fixed_words(v);
    if (w_[0] != w[0] || w_[1] != w[1] || w_[2] != w[2] || w_[3] != w[3]) return false;
    w_ += 4;
    return true;
  }
  bool text(const Column& c, const Entry& t) {
    if (!t.shown.is(TYPE_UNSET)) return fixed(t.shown);
    const std::string_view text = text_of(c, t);
    const size_t n = text.size(), words = (n + 3) / 4;
    if (!word(TYPE_UNSET) || !word(static_cast<uint32_t>(n)) || static_cast<size_t>(end_ - w_) < words ||
        std::memcmp(w_, text.data(), n) != 0)
      return false;
    w_ += words;
    return true;
  }
  const uint32_t* w_;
  const uint32_t* end_;
};

// The kept line whose key begins with `head` and goes on with the parts (`parts` answers whether
// a KeyMatch met them all), or null.
template <size_t N, class Parts>
const std::string* kept_line(const std::array<uint32_t, N>& head, Parts&& parts) {
  for (const auto& [k, line] : guided.made) {
    if (k.size <= N || !std::equal(head.begin(), head.end(), k.words.begin())) continue;
    KeyMatch m(k, N);
    if (parts(m) && m.done()) return &line;
  }
  return nullptr;
}

void keep_line(const LineKey& key, const std::string& line) {
  if (!key.ok) return;
  auto& slot = guided.made[guided.next_made++ % guided.made.size()];
  slot.first = key;
  slot.second = line;
}

struct Ruler {
  bool shown = false, with_caller = false;
  std::string caller, path;
};

struct Geometry {
  int32_t full, level, left;
};

void call_emit_line(const Cell& emit, const Cell& text) {
  interp::call_or_raise(emit, make_word_cell(roads.emit_symbol, 0), interp::Fill::arguments, &text, 1);
}

// Lines are made in ASCII, or in code points when a text is not, into `line` (its room kept
// from one line to the next).
template <class Text>
void ruler_line(Text& line, const Geometry& g, const Ruler& ruler, const Text& caller, const Text& path) {
  using Ch = typename Text::value_type;
  line.assign(2, Ch(' '));
  line.append(static_cast<size_t>(g.full - 3), Ch('`'));
  const size_t at = static_cast<size_t>(g.level);
  line.replace(at, path.size(), path);
  for (size_t i = at; i < at + path.size(); i++) {
    Ch& ch = line[i];
    ch = ch >= Ch('a') && ch <= Ch('z') ? static_cast<Ch>(ch - 0x20)
         : static_cast<uint32_t>(ch) < 0x80 ? ch
                                            : static_cast<Ch>(casefold::to_upper(static_cast<uint32_t>(ch)));
  }
  if (ruler.with_caller) {
    int64_t room = int64_t{g.full - 1} - g.level - static_cast<int64_t>(path.size()) - 1;
    if (room > 0) {
      // A space and the caller, cut to the room: written over the ruler, which reaches further
      const size_t n = std::min(caller.size() + 1, static_cast<size_t>(room + 1));
      line[at + path.size()] = Ch(' ');
      std::copy_n(caller.begin(), n - 1, line.begin() + static_cast<ptrdiff_t>(at + path.size() + 1));
    }
  }
}

template <class Text>
void value_line(Text& line, const Geometry& g, const Text& expr, const Text& value) {
  using Ch = typename Text::value_type;
  // The expression, cut to the left column, stands from the level in a field of spaces
  line.assign(static_cast<size_t>(g.left), Ch(' '));
  const size_t n = std::min(expr.size(), static_cast<size_t>(std::max(0, g.left - g.level)));
  std::copy_n(expr.begin(), n, line.begin() + g.level);
  static constexpr Ch kArrow[] = {Ch(' '), Ch('='), Ch('>'), Ch(' ')};
  line.append(kArrow, 4);
  line += value;
}

// Hands an ASCII line to emit: the library's own `print` writes it from here, without a call or
// a string.
void emit_ascii(const Cell& emit, const std::string& line) {
  if (emit.type() == roads.print.type() && emit.fn_entry() == roads.print.fn_entry()) {
    natives::print_ascii_line(line);
    return;
  }
  // Made at its size, the text copied as it stands
  const auto n = static_cast<uint32_t>(line.size());
  Cell text = str::make_string(n);
  SeriesBuffer* b = series_buffer(text.node());
  std::memcpy(b->edit_tail(), line.data(), n);
  b->tail += n;
  call_emit_line(emit, text);
}

std::u32string code_points(std::string_view utf8) {
  std::u32string out;
  append_utf8(out, utf8);
  return out;
}

// Where g_inspect makes its lines and keys: their room stays from one line to the next.
struct InspectRoom {
  std::string expr, line, value_copy;
  std::u32string wide;
  LineKey value_key, ruler_key;
};
InspectRoom inspect_room;

// The default inspect function on the model: false, having changed nothing, where the model
// does not cover what it would meet.
bool g_inspect(trace::Event& e) {
  const uint32_t ev = e.bit;
  const Level& c = guided.cur();
  const bool all_subs = guided.all_subs;
  // Without sub-expressions a push or a return shows nothing and changes nothing
  if (!all_subs && (ev & (TRACE_PUSH | TRACE_RETURN))) return true;
  const bool is_push = (ev & TRACE_PUSH) != 0;

  // Whether the event is shown
  if (ev & TRACE_EXPR) guided.reported = shared_cells.none;
  bool shown = false;
  Cell reported = guided.reported;
  if (ev & TRACE_EXPR) {
    shown = !all_subs && c.expr_depth == 0 && !e.code_is(TYPE_PAREN) && !c.fetched.empty();
  } else if (ev & (TRACE_ERROR | TRACE_THROW)) {
    shown = true;
  } else if (is_push) {
    const size_t n = c.fetched.size();
    if (all_subs && n > 0) {
      const Cell& last = c.fetched.entries.back().value;
      Cell at_last = block::value_of(c.fetched.block.node(), TYPE_BLOCK, static_cast<uint32_t>(n - 1));
      if ((last.is(TYPE_WORD) || last.is(TYPE_GET_WORD)) && !block_has_word(guided.ignored, last) &&
          (c.pushed.empty() || !block::same_cells(last, c.pushed.entries.back().value)) &&
          !block::same_cells(guided.reported, at_last)) {
        reported = at_last;
        shown = true;
      }
    }
  } else {
    shown = (ev & TRACE_RETURN) && all_subs;
  }
  if (!shown) return true;
  const Cell* emit = emit_function();
  const int32_t full = full_width();
  if (!emit || full < 21 || full > 100000) return false;
  guided.reported = reported;

  // The texts the lines are made of, as UTF-8, made again for each line in the room that stays
  std::string& expr = inspect_room.expr;
  std::string& line = inspect_room.line;
  std::u32string& wide = inspect_room.wide;
  LineKey& value_key = inspect_room.value_key;
  LineKey& ruler_key = inspect_room.ruler_key;
  int32_t level = static_cast<int32_t>(guided.depth) - 1;
  level = ((level % 10 + 10) % 10 + 1) * 2;
  const int32_t width = full - 7;
  const int32_t left = std::min(60, width / 2);
  const int32_t right = width - left;
  const char sep = e.code_is(TYPE_PATH) ? '/' : ' ';
  const Column& texts = all_subs && !is_push ? c.pushed : c.fetched;
  const uint32_t from = !all_subs ? 0
                        : is_push ? (c.fetched.empty() ? 0 : c.fetched.size() - 1)
                                  : std::min<uint32_t>(c.pushed.pos, c.pushed.size());
  const std::array<uint32_t, 5> value_head = {1, static_cast<uint32_t>(full), static_cast<uint32_t>(level),
                                              static_cast<uint32_t>(sep), (all_subs ? 2u : 0u) | (is_push ? 1u : 0u)};
  const std::string* kept_value =
      kept_line(value_head, [&](KeyMatch& m) { return m.texts(texts, from) && m.value(*e.value); });
  const bool value_made = kept_value != nullptr;
  if (!value_made) {
    value_key.reset({value_head[0], value_head[1], value_head[2], value_head[3], value_head[4]});
    value_key.add_texts(texts, from);
    value_key.add_value(*e.value);
    expr.clear();
    form_from(texts, from, sep, expr);
  }

  const Geometry g{full, level, left};
  // The ruler: the call path when it changed, and the expression that made the call
  Ruler ruler;
  bool ruler_made = false;
  const std::string* made_ruler = nullptr;
  if (!all_subs && !same_path(guided.path, guided.last_path)) {
    ruler.shown = true;
    const Level* up = guided.depth > 0 ? &guided.levels[guided.depth - 1] : nullptr;
    ruler.with_caller = up && !up->fetched.empty();
    const std::array<uint32_t, 4> ruler_head = {2, static_cast<uint32_t>(full), static_cast<uint32_t>(level),
                                                ruler.with_caller ? 1u : 0u};
    // The path's mold is its words' names; whether the caller's text starts after its first
    // value depends on that value and the name
    const std::string* kept_ruler = kept_line(ruler_head, [&](KeyMatch& m) {
      for (const Cell& p : guided.path)
        if (!p.is(TYPE_WORD) || !m.value(p)) return false;
      return !ruler.with_caller || m.texts(up->fetched, 0);
    });
    ruler_made = kept_ruler != nullptr;
    if (ruler_made) {
      made_ruler = kept_ruler;
    } else {
      // The ruler's line may take the kept value line's place
      if (value_made) {
        inspect_room.value_copy = *kept_value;
        kept_value = &inspect_room.value_copy;
      }
      ruler_key.reset({ruler_head[0], ruler_head[1], ruler_head[2], ruler_head[3]});
      for (const Cell& p : guided.path) {
        if (!p.is(TYPE_WORD)) ruler_key.ok = false;
        if (ruler_key.ok) ruler_key.add_value(p);
      }
      if (ruler.with_caller) ruler_key.add_texts(up->fetched, 0);
      if (ruler.with_caller) {
        Cell name = guided.path.empty() ? shared_cells.none : guided.path.back();
        Cell first = up->fetched.empty() ? shared_cells.none : up->fetched.entries.front().value;
        bool named = block::cell_compare(name, first, COMP_EQUAL) == 0;
        if (!named && first.is(TYPE_PATH)) {
          Cell head = block::length(first) ? block::head_of(first)[0] : shared_cells.none;
          named = block::cell_compare(name, head, COMP_EQUAL) == 0;
        }
        form_from(up->fetched, std::min<uint32_t>(named ? 1 : 0, up->fetched.size()), ' ', ruler.caller);
      }
      ruler.path = path_text(full - 1 - level);
    }
    guided.last_path = guided.path;
  }
  // Zem code runs from here
  e.hold();
  if (ruler.shown) {
    if (ruler_made) {
      emit_ascii(*emit, *made_ruler);
    } else if (is_ascii(ruler.caller) && is_ascii(ruler.path)) {
      ruler_line(line, g, ruler, ruler.caller, ruler.path);
      keep_line(ruler_key, line);
      emit_ascii(*emit, line);
    } else {
      ruler_line(wide, g, ruler, code_points(ruler.caller), code_points(ruler.path));
      call_emit_line(*emit, make_text(wide));
    }
    // `emit` may have changed anything
    emit = emit_function();
    if (!emit) return true;
  }
  if (value_made) {
    emit_ascii(*emit, *kept_value);
    return true;
  }
  const std::string value_text = mold_part_utf8(*e.value, right);
  if (is_ascii(expr) && is_ascii(value_text)) {
    value_line(line, g, expr, value_text);
    keep_line(value_key, line);
    emit_ascii(*emit, line);
  } else {
    value_line(wide, g, code_points(expr), code_points(value_text));
    call_emit_line(*emit, make_text(wide));
  }
  return true;
}

// Starts the model when the run begins as `reset` leaves it; false: the blocks serve the run.
bool g_start() {
  guided = GuidedRun{};
  const Cell& d = roads.data;
  const Cell* inspect = find_field(d, "inspect");
  const Cell* filter = find_field(d, "event-filter");
  const Cell* scope = find_field(d, "scope-filter");
  const Cell* subs = find_field(d, "inspect-sub-exprs?");
  const Cell* func_depth = find_field(d, "func-depth");
  const Cell* expr_depth = find_field(d, "expr-depth");
  const Cell* path = find_field(d, "path");
  const Cell* stack = find_field(d, "stack");
  const Cell* saved = find_field(d, "saved");
  const Cell* period = find_field(d, "stack-period");
  const Cell* free = find_field(roads.tracers, "free");
  const Cell* list = free ? find_field(*free, "list") : nullptr;
  const Cell* size = find_field(roads.tracers, "mold-size");
  const Cell* last_path = find_field(roads.inspector, "last-path");
  const Cell* ignored = find_field(roads.inspector, "ignored-words");
  for (const Cell* f : {inspect, filter, scope, subs, func_depth, expr_depth, path, stack, saved, period, list, size,
                        last_path, ignored})
    if (!f) return false;
  if (!same_function(*inspect, roads.inspect) || !emit_function() || !block::is_block_kind(filter->type()) ||
      !func_depth->is(TYPE_INTEGER) || func_depth->int_value() != 0 || !expr_depth->is(TYPE_INTEGER) ||
      expr_depth->int_value() != 0 || !path->is(TYPE_BLOCK) || !stack->is(TYPE_BLOCK) || block::length(*stack) ||
      !period->is(TYPE_INTEGER) || period->int_value() != 9 || !list->is(TYPE_BLOCK) || !size->is(TYPE_INTEGER) ||
      !last_path->is(TYPE_BLOCK) || !block::is_block_kind(ignored->type()) || !saved->is(TYPE_BLOCK))
    return false;
  static constexpr std::array<std::string_view, 7> kSaved = {"func-depth", "expr-depth", "fetched", "fetched'",
                                                             "pushed", "pushed'", "subexprs"};
  if (block::length(*saved) != kSaved.size()) return false;
  for (size_t i = 0; i < kSaved.size(); i++) {
    const Cell& w = block::head_of(*saved)[i];
    if (!w.is(TYPE_WORD) || !same_name(w.word_symbol(), kSaved[i])) return false;
  }
  guided.levels.resize(1);
  Level& c = guided.cur();
  std::array<Cell*, 5> blocks = {&c.fetched.block, &c.fetched.quoted, &c.pushed.block, &c.pushed.quoted,
                                  &c.subexprs_block};
  for (size_t i = 0; i < blocks.size(); i++) {
    const Cell* b = find_field(d, kSaved[i + 2]);
    if (!b || !b->is(TYPE_BLOCK) || b->head_index() != 0 || block::length(*b)) return false;
    *blocks[i] = *b;
  }
  for (uint32_t i = 0; i < block::length(*list); i++) {
    const Cell& b = block::head_of(*list)[i];
    if (!b.is(TYPE_BLOCK)) return false;
    guided.pool.push_back(b);
  }
  // Each block met once (in the list or behind a series): one put back is never in the list
  std::vector<NodeId> nodes;
  for (const Cell& b : guided.pool) nodes.push_back(b.node());
  for (const Cell* b : blocks) nodes.push_back(b->node());
  std::sort(nodes.begin(), nodes.end());
  guided.distinct = std::adjacent_find(nodes.begin(), nodes.end()) == nodes.end();
  for (uint32_t i = 0; i < block::length(*path); i++) guided.path.push_back(block::head_of(*path)[i]);
  for (uint32_t i = 0; i < block::length(*last_path); i++) guided.last_path.push_back(block::head_of(*last_path)[i]);
  for (uint32_t i = 0; i < block::length(*filter); i++) {
    const Cell& w = block::head_of(*filter)[i];
    if (block::is_word_kind(w.type())) guided.filter |= event_bit(w);
  }
  guided.all_subs = is_true(*subs);
  guided.reporting = guided.filter & ~(guided.all_subs ? 0u : uint32_t{TRACE_PUSH | TRACE_RETURN});
  guided.scope = *scope;
  guided.ignored = *ignored;
  guided.size = size->int_value();
  guided.reported = block::head_of(roads.reported)[0];
  guided.on = true;
  return true;
}

// Writes values into a block from its head; answers the block at the position.
template <class Cells>
Cell spill_into(const Cell& b, uint32_t pos, Cells&& cells) {
  block::truncate_at(b.node(), 0);
  cells([&b](const Cell& c) { block::append_cell(b, c); });
  Cell at = block::value_of(b.node(), TYPE_BLOCK, 0);
  at.set_series(std::min(pos, block::buffer_length(b.node())), b.node());
  return at;
}

// A column's values and its texts into their blocks.
Cell spill_values(const Column& c) {
  return spill_into(c.block, c.pos, [&c](auto append) {
    for (const Entry& t : c.entries) append(t.value);
  });
}

Cell spill_texts(const Column& c) {
  return spill_into(c.quoted, c.pos, [&c](auto append) {
    for (const Entry& t : c.entries) append(str::make_from_utf8(text_of(c, t)));
  });
}

Cell spill_subexprs(const Level& l) {
  return spill_into(l.subexprs_block, 0, [&l](auto append) {
    for (int32_t at : l.subexprs) append(make_integer(at));
  });
}

void fill(const Cell& b, const std::vector<Cell>& cells) {
  block::truncate_at(b.node(), b.head_index());
  for (const Cell& c : cells) block::append_cell(b, c);
}

// Writes the model where the Zem collector and inspect function read it; the run goes on
// through them.
void g_spill() {
  unpark();
  guided.on = false;
  const Cell& d = roads.data;
  const Cell* stack = find_field(d, "stack");
  const Cell* path = find_field(d, "path");
  const Cell* free = find_field(roads.tracers, "free");
  const Cell* list = free ? find_field(*free, "list") : nullptr;
  const Cell* last_path = find_field(roads.inspector, "last-path");
  if (stack && stack->is(TYPE_BLOCK)) {
    const Cell s = *stack;
    block::truncate_at(s.node(), s.head_index());
    for (size_t i = 0; i < guided.depth; i++) {
      const Level& v = guided.levels[i];
      block::append_cell(s, v.frame);
      block::append_cell(s, make_integer(v.path_len));
      block::append_cell(s, make_integer(v.func_depth));
      block::append_cell(s, make_integer(v.expr_depth));
      for (const Cell& b : {spill_values(v.fetched), spill_texts(v.fetched), spill_values(v.pushed),
                            spill_texts(v.pushed), spill_subexprs(v)})
        block::append_cell(s, b);
    }
  }
  if (path && path->is(TYPE_BLOCK)) fill(*path, guided.path);
  if (last_path && last_path->is(TYPE_BLOCK)) fill(*last_path, guided.last_path);
  if (list && list->is(TYPE_BLOCK)) fill(*list, guided.pool);
  for (const Cell& b : guided.pool) block::truncate_at(b.node(), 0);
  const Level& c = guided.cur();
  field(d, "func-depth") = make_integer(c.func_depth);
  field(d, "expr-depth") = make_integer(c.expr_depth);
  field(d, "fetched") = spill_values(c.fetched);
  field(d, "fetched'") = spill_texts(c.fetched);
  field(d, "pushed") = spill_values(c.pushed);
  field(d, "pushed'") = spill_texts(c.pushed);
  field(d, "subexprs") = spill_subexprs(c);
  *block::cell_edit_at_index(roads.reported, roads.reported.head_index()) = guided.reported;
  guided = GuidedRun{};
}

// ---- The collector ----

void call_inspect(const Cell& inspect, const Cell* values, uint32_t count) {
  interp::call_or_raise(inspect, make_word_cell(roads.inspect_symbol, 0), interp::Fill::arguments, values, count);
}

// Hands an event to the inspect function: data, event, code, offset, value, ref, frame.
void inspect_event(const Cell& inspect, trace::Event& e) {
  e.hold();
  Cell a[6];
  e.args(a);
  Cell* held = stack::push_value(roads.data);
  for (int i = 0; i < 6; i++) stack::push_value(a[i]);
  call_inspect(inspect, held, 7);
  stack::drop_values(7);
}

bool is_int(const Cell* v) { return v && v->is(TYPE_INTEGER); }

// One half of the collector's step on the data object's blocks (see collect_step); false,
// having changed nothing, where the first half cannot be taken.
bool block_half(bool after, trace::Event& e) {
  const Cell* free = find_field(roads.tracers, "free");
  const Cell* list = free ? find_field(*free, "list") : nullptr;
  const Cell* size = find_field(roads.tracers, "mold-size");
  // Checked before the first half; the second half meets what the Zem collector would meet
  if (!list || !list->is(TYPE_BLOCK) || !is_int(size)) {
    if (!after) return false;
    Cell bad = list ? *list : shared_cells.none;
    fire(Err::script_invalid_arg, &bad);
  }
  Cell a[6];
  e.args(a);
  Cell args[9] = {roads.data, *list, *size, a[0], a[1], a[3], a[4], a[5], after ? shared_cells.true_value
                                                                                  : shared_cells.false_value};
  if (is_true(*collect_step(args))) {
    const Cell* now = find_field(roads.data, "inspect");
    if (!now || !now->is(TYPE_FUNCTION)) {
      Cell bad = now ? *now : shared_cells.none;
      fire(Err::script_invalid_arg, &bad);
    }
    inspect_event(*now, e);
  }
  return true;
}

// Hands the event to the default inspect function on the model when the collector would call it;
// false when that function met what the model does not cover: the run then goes on through the
// blocks, and the function was called there.
[[gnu::noinline]] bool g_report(trace::Event& e) {
  if (!g_inspect_now(e.bit, e) || g_inspect(e)) return true;
  g_spill();
  inspect_event(roads.inspect, e);
  return false;
}

// The run on the model. Zem code (emit, inspect) may run: the event's cells are held first.
// An event the inspect function may be handed.
[[gnu::noinline]] void g_step_reported(trace::Event& e) {
  const uint32_t ev = e.bit;
  if (ev & (TRACE_RETURN | TRACE_CATCH)) g_before(ev, *e.value, e.base);
  const bool before_update =
      (ev & (TRACE_RETURN | TRACE_EPILOG | TRACE_EXIT | TRACE_EXPR | TRACE_ERROR | TRACE_THROW)) != 0;
  if (before_update && !g_report(e)) {
    // The rest of the event goes the blocks' way
    block_half(true, e);
    return;
  }
  g_update(e);
  if (!before_update) g_report(e);
}

// An event the inspect function is never handed, other than a fetch or a push.
[[gnu::noinline]] void g_step_model(trace::Event& e) {
  if (e.bit & (TRACE_RETURN | TRACE_CATCH)) g_before(e.bit, *e.value, e.base);
  g_update(e);
}

[[gnu::noinline]] bool collector_road_off(trace::Event& e);

// Most events take a value into a column (g_update's fetch and push): taken here, with the
// rest of the model's work out of line.
bool collector_road(trace::Event& e) {
  const uint32_t ev = e.bit;
  if (!guided.on || !ev) [[unlikely]]
    return collector_road_off(e);
  if (ev & guided.reporting) {
    g_step_reported(e);
  } else if (ev & TRACE_PUSH) {
    guided.cur().pushed.push(*e.value, *e.value);
  } else if (ev & TRACE_FETCH) {
    if (guided.all_subs || !e.code_is(TYPE_PATH)) guided.cur().fetched.push(*e.value, *e.value);
  } else {
    g_step_model(e);
  }
  return true;
}

// The road when the run is not (or no longer) on the model.
bool collector_road_off(trace::Event& e) {
  const uint32_t ev = e.bit;
  if (guided.on) {
    g_spill();
    return true;
  }
  if (!ev) return true;
  const Cell* debug = find_field(roads.data, "debug?");
  const Cell* inspect = find_field(roads.data, "inspect");
  if (!debug || is_true(*debug) || !inspect || !inspect->is(TYPE_FUNCTION) || arity(*inspect) > 7) return false;
  // A run begins as `reset` left the model: nothing to inspect or update at init
  if ((ev & TRACE_INIT) && g_start()) return true;
  if (!block_half(false, e)) return false;
  block_half(true, e);
  return true;
}

trace::Road find_road(const Cell& tracer) {
  if (!roads.kept || !tracer.is(TYPE_FUNCTION)) return nullptr;
  if (same_function(tracer, roads.profiler)) return &profiler_road;
  if (same_function(tracer, roads.collector)) return &collector_road;
  return nullptr;
}

// The block that follows the set-word `name` in a function's body, or none.
Cell block_after(const Cell& fn, std::string_view name) {
  Cell body = block_head(fn.fn_more())[MORE_BODY];
  uint32_t n = block::length(body);
  for (uint32_t i = 0; i + 1 < n; i++) {
    const Cell& w = block::head_of(body)[i];
    if (w.is(TYPE_SET_WORD) && same_name(w.word_symbol(), name) && block::head_of(body)[i + 1].is(TYPE_BLOCK))
      return block::head_of(body)[i + 1];
  }
  return shared_cells.none;
}

}  // namespace

// `trace true` within a run: what was gathered before the pause belongs to no expression after it.
void trace_resumed() {
  if (!guided.on) return;
  Level& c = guided.cur();
  c.fetched.clear();
  c.pushed.clear();
}

void keep_tool_roads() {
  gc::remove_root(mark_roads);
  roads = ToolRoads{};
  prof = ProfileRun{};
  guided = GuidedRun{};
  trace::set_road_finder(nullptr);
  NodeId g = context::global();
  auto slot = [g](std::string_view name) { return context::find_symbol_index(g, symbol::intern(name), true); };
  int32_t system = slot("system"), now = slot("now"), print = slot("print");
  if (system < 0 || now < 0 || print < 0) return;
  const Cell* tools = find_field(context::values(g)[system], "tools");
  if (!tools) return;
  roads.tools = *tools;
  const Cell* tracers = find_field(roads.tools, "tracers");
  const Cell* data = tracers ? find_field(*tracers, "data") : nullptr;
  const Cell* inspector = tracers ? find_field(*tracers, "inspector") : nullptr;
  const Cell* profiler = find_field(roads.tools, "profiler");
  const Cell* collector = data ? find_field(*data, "collector") : nullptr;
  const Cell* inspect = inspector ? find_field(*inspector, "inspect") : nullptr;
  const Cell* mold = tracers ? find_field(*tracers, "mold-part") : nullptr;
  if (!data || !inspector || !profiler || !collector || !inspect || !mold) return;
  for (const Cell* f : {profiler, collector, inspect, mold})
    if (!f->is(TYPE_FUNCTION)) return;
  roads.tracers = *tracers;
  roads.data = *data;
  roads.inspector = *inspector;
  roads.profiler = *profiler;
  roads.collector = *collector;
  roads.inspect = *inspect;
  roads.mold_part = *mold;
  roads.now = context::values(g)[now];
  roads.print = context::values(g)[print];
  roads.now_slot = static_cast<uint32_t>(now);
  roads.system_slot = static_cast<uint32_t>(system);
  roads.inspect_symbol = symbol::intern("inspect");
  roads.emit_symbol = symbol::intern("emit");
  // The profiler's two blocks follow its routine in its body; the inspector's is `reported`
  Cell body = block_head(roads.profiler.fn_more())[MORE_BODY];
  std::vector<Cell> blocks;
  for (uint32_t i = 0; i < block::length(body); i++)
    if (block::head_of(body)[i].is(TYPE_BLOCK)) blocks.push_back(block::head_of(body)[i]);
  roads.reported = block_after(roads.inspect, "reported");
  if (blocks.size() < 3 || !roads.reported.is(TYPE_BLOCK) || block::length(roads.reported) < 1) return;
  roads.anon = blocks[1];
  roads.depths = blocks[2];
  roads.kept = true;
  gc::add_root(mark_roads);
  trace::set_road_finder(&find_road);
}

}  // namespace zem::library
