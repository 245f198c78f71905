// What the interpreter's own files share: result placement, frames and the scopes that root the
// code being evaluated, the quick operators, argument checks, call records, the flat form, and the
// evaluation loop's declaration with the steps more than one of its files inlines. Only the
// interpreter's files include this:
//   interpreter.cpp   the walk, the walk's resumption of a flat form, the entries of runs
//   flat_run.cpp      running a body's flat form
//   flat_decode.cpp   decoding a body into flat form, and the checks that keep it valid
//   interp_calls.cpp  argument caches, call shapes, call records, table entries, calls from C++
//   path_eval.cpp     paths
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/dispatch.h"
#include "datatypes/float.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/unset_none_logic.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/ownership.h"
#include "runtime/platform.h"

namespace zem::interp {

inline uint32_t length_of(NodeId node) { return series_buffer(node)->used() / sizeof(Cell); }

// The result just placed.
inline const Cell& placed(Dest dest) {
  return dest == Dest::push ? *(stack::top() - 1) : *stack::base();
}

// Puts a result where the expression's caller wants it.
[[gnu::always_inline]] inline void place(const Cell& v, Dest dest) {
  if (dest == Dest::push)
    stack::push_value(v);
  else
    stack::set_single_result(v);
  if (tracing()) trace::fire_here(TRACE_PUSH, placed(dest));
}

// Drops the top frame and everything the callee pushed (top = callee's base).
inline void drop_frame() {
  StackState& s = stack_state;
  CallFrame* f = --s.call_top;
  s.top = s.base;
  s.base = s.bottom + f->caller_base;
}

// Keeps a path rooted while it is evaluated.
struct PathScope {
  explicit PathScope(const Cell& path) { interp_state.paths.push_back(path); }
  ~PathScope() { interp_state.paths.pop_back(); }
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;
};

// A paren's values; the last one goes where `dest` says.
uint32_t eval_paren(const Cell& paren, Dest dest);

// The call of a function value reached through a word (`name`), its arguments from the cursor
// and no refinements: the one entry of such calls, which picks the frame filled from the call
// shape when it can.
uint32_t call_named(const Cell& fn, const Cell& name, Cursor& c, Dest dest);

// The call of a function value met on a path (named by `name`, null for none), the path's
// elements from `first` on naming its refinements.
uint32_t call_refined(const Cell& fn, const Cell* name, const Cell& path, uint32_t first, Cursor* c,
                      Dest dest);


constexpr uint32_t kMaxTableRefinements = 32;
// Every refinement of a native or action absent.
inline constexpr auto kNoTableRefinements = [] {
  std::array<int32_t, kMaxTableRefinements> r{};
  r.fill(-1);
  return r;
}();

struct FixedSymbols {
  uint32_t system = 0, system_global = 0, set_path = 0, local = 0, return_word = 0;
};
extern FixedSymbols g_symbols;

inline uint32_t canonical(uint32_t sym) { return symbol::canonical_id(sym); }

// The cell at index i of a block's buffer (indexes count from the buffer's head), or null past
// its tail.
inline const Cell* at(NodeId node, uint32_t i) {
  const SeriesBuffer* b = series_buffer(node);
  return i < b->used() / sizeof(Cell) ? b->cells_head() + i : nullptr;
}
inline const Cell* at(const Cursor& c) { return c.index < c.end ? at(c.node, c.index) : nullptr; }

// The cells a cursor may still read: valid until anything runs that can reach a safe point or
// change the block.
struct View {
  const Cell* head;
  uint32_t limit;  // the cursor's end, or the block's length when it shrank
};
inline View view_of(const Cursor& c) {
  const SeriesBuffer* b = series_buffer(c.node);
  uint32_t used = b->used() / sizeof(Cell);
  return View{b->cells_head(), used < c.end ? used : c.end};
}

inline Cursor cursor_of(const Cell& block) {
  return Cursor{block.node(), block.head_index(), length_of(block.node())};
}

// How far an evaluated argument reaches: a whole expression with its infix operators, or a
// single term (an operator's right operand).
enum class Reach : uint8_t { expression, term };

// What an expression step answers: an exit status, or one of two outcomes only the interpreter
// sees. It never passes for an exit code without `exit_code`.
enum class Step : uint32_t {
  ok = EXIT_NONE,
  body_returned = 0xFFFFFFFFu,  // `return` in the running function's body ended it: its value
                                // is the newest cell
  settled = 0xFFFFFFFEu,        // done, and nothing infix follows (seen with nothing run since)
};
inline Step exit_step(uint32_t code) { return static_cast<Step>(code); }
inline uint32_t exit_code(Step s) {
  return s == Step::settled || s == Step::body_returned ? EXIT_NONE : static_cast<uint32_t>(s);
}

// Keeps a block rooted and current while it is evaluated.
struct BlockScope {
  [[gnu::always_inline]] explicit BlockScope(const Cell& block) {
    interp_state.blocks.push_back(block);
  }
  ~BlockScope() { interp_state.blocks.pop_back(); }
  BlockScope(const BlockScope&) = delete;
  BlockScope& operator=(const BlockScope&) = delete;
};

// Keeps a called value rooted for the call (when `on`).
struct HeldScope {
  HeldScope(const Cell& value, bool on) : on_(on) {
    if (on) interp_state.held.push_back(value);
  }
  ~HeldScope() {
    if (on_) interp_state.held.pop_back();
  }
  HeldScope(const HeldScope&) = delete;
  HeldScope& operator=(const HeldScope&) = delete;

 private:
  bool on_;
};


// ---- Terms --------------------------------------------------------------------------------------

// The op! value of the word at `index` of the view, or null when no operator stands there.
[[gnu::always_inline]] inline const Cell* op_at(const View& w, uint32_t index) {
  if (index >= w.limit || !w.head[index].is(TYPE_WORD)) return nullptr;
  const Cell* v = peek_word_value(w.head[index]);
  return v && v->is(TYPE_OP) ? v : nullptr;
}


// The block! cell that holds the argument cache and the call shape.
inline const Cell* cache_holder(const Cell& fn) {
  return block_head(fn.fn_more()) + 1;  // FunctionMore cell 1, or cell 1 of the native's block
}

// ---- The quick operator -------------------------------------------------------------------------

// The natives and actions that two numbers answer without their entry: the comparisons and the
// remainder (of two integers) and `+`, `-`, `*`. `road`: an operator made from a function with a
// routine's road, which `quick` never answers (the flat code asks `road_operator` when it refuses).
enum class Quick : uint8_t { none, add, subtract, multiply, remainder, equal, strict_equal, not_equal, lesser,
                             greater, lesser_equal, greater_equal, bit_and, bit_or, bit_xor, shift_right, shift_left,
                             shift_logical, road, divide };

// The quick operation of each native and action slot (fn_entry), read on every operator.
struct QuickTables {
  std::array<Quick, kNativeSlots> natives{};
  std::array<Quick, kActionCount> actions{};
};
constexpr QuickTables kQuick = [] {
  QuickTables t{};
  auto action = [&](ActionIndex a, Quick q) { t.actions[static_cast<uint32_t>(a) - 1] = q; };
  action(ActionIndex::add, Quick::add);
  action(ActionIndex::subtract, Quick::subtract);
  action(ActionIndex::multiply, Quick::multiply);
  action(ActionIndex::remainder, Quick::remainder);
  action(ActionIndex::divide, Quick::divide);
  action(ActionIndex::and_t, Quick::bit_and);
  action(ActionIndex::or_t, Quick::bit_or);
  action(ActionIndex::xor_t, Quick::bit_xor);
  auto native = [&](uint32_t n, Quick q) { t.natives[n - 1] = q; };
  native(NATIVE_equal_q, Quick::equal);
  native(NATIVE_strict_equal_q, Quick::strict_equal);
  native(NATIVE_not_equal_q, Quick::not_equal);
  native(NATIVE_lesser_q, Quick::lesser);
  native(NATIVE_greater_q, Quick::greater);
  native(NATIVE_lesser_or_equal_q, Quick::lesser_equal);
  native(NATIVE_greater_or_equal_q, Quick::greater_equal);
  return t;
}();

// The quick operation of each routine by its registry index: the shifts of two integers.
struct RoutineQuick {
  uint32_t filled = 0;  // the registry's count when the table was filled
  std::array<Quick, RoutineRegistry::kCapacity> table{};
};
extern RoutineQuick routine_quick;
[[gnu::noinline]] void fill_routine_quick();

// The quick operation of the native!, action! or routine! `fn` (of type `type`: an op! holds its
// source's payload).
inline Quick quick_for(TypeId type, const Cell& fn) {
  const uint32_t slot = fn.fn_entry();
  if (type == TYPE_ACTION) return slot < kActionCount ? kQuick.actions[slot] : Quick::none;
  if (type == TYPE_NATIVE) return slot < kNativeSlots ? kQuick.natives[slot] : Quick::none;
  if (type == TYPE_ROUTINE) {
    const uint32_t index = static_cast<uint32_t>(block_head(fn.fn_more())[MORE_ENTRY].int_value());
    if (routine_quick.filled != routine_registry.count) fill_routine_quick();
    return index < RoutineRegistry::kCapacity ? routine_quick.table[index] : Quick::none;
  }
  return Quick::none;
}
inline Quick quick_of(const Cell& fn) { return quick_for(fn.type(), fn); }

// A comparison of two numbers, a float! among them, as the comparison action makes it over the two
// doubles (equality within its tolerance, no order with a NaN); false for any other operation.
// Out of line: the integers' operations stay small where they are inlined.
[[gnu::noinline]] bool quick_float_compare(Quick q, Cell& left, const Cell& right);
// A comparison of two string! values, which cannot raise, answered as its native answers it.
[[gnu::noinline]] bool quick_text_compare(Quick q, Cell& left, const Cell& right);

// `left op right` written over `left` when both are integer! or float! and the datatypes'
// integer and float arithmetic give the answer the operator's entry gives; false (left untouched)
// when the entry is needed: another type, a remainder with a float! (its rules are the action's),
// or a remainder that raises.
[[gnu::always_inline]] inline bool quick(Quick q, Cell& left, const Cell& right) {
  bool li = left.is(TYPE_INTEGER), ri = right.is(TYPE_INTEGER);
  // Two integers, the common case, are settled before any float test.
  if (li && ri) {
    int32_t x = left.int_value(), y = right.int_value();
    switch (q) {
      case Quick::none:
      case Quick::road: return false;
      case Quick::add:
      case Quick::subtract:
      case Quick::multiply: {
        IntResult r = integer_add_sub_mul(x, y, q == Quick::add        ? OP_ADD
                                                : q == Quick::subtract ? OP_SUBTRACT
                                                                       : OP_MULTIPLY);
        if (r.promoted)
          set_float(left, r.real);
        else
          left = make_integer(r.value);
        return true;
      }
      case Quick::remainder: {
        IntResult r = integer_apply(x, y, OP_REMAINDER);
        if (r.fault != NumFault::none) return false;
        left = make_integer(r.value);
        return true;
      }
      // A whole quotient is an integer!, any other a float!; the zero divisor and the overflow
      // are the action's errors.
      case Quick::divide:
        if (y == 0 || (x == INT32_MIN && y == -1)) return false;
        if (x % y == 0)
          left = make_integer(x / y);
        else
          set_float(left, double(x) / double(y));
        return true;
      case Quick::equal:
      case Quick::strict_equal: left = make_logic(x == y); return true;
      case Quick::not_equal: left = make_logic(x != y); return true;
      case Quick::lesser: left = make_logic(x < y); return true;
      case Quick::greater: left = make_logic(x > y); return true;
      case Quick::lesser_equal: left = make_logic(x <= y); return true;
      case Quick::greater_equal: left = make_logic(x >= y); return true;
      case Quick::bit_and: left = make_integer(x & y); return true;
      case Quick::bit_or: left = make_integer(x | y); return true;
      case Quick::bit_xor: left = make_integer(x ^ y); return true;
      // The shifts as their routines make them: a negative count is none, past 31 all bits go.
      case Quick::shift_right: left = make_integer(y > 31 ? (x < 0 ? -1 : 0) : x >> (y < 0 ? 0 : y)); return true;
      case Quick::shift_left:
        left = make_integer(y > 31 ? 0 : int32_t(uint32_t(x) << (y < 0 ? 0 : y)));
        return true;
      case Quick::shift_logical:
        left = make_integer(y > 31 ? 0 : int32_t(uint32_t(x) >> (y < 0 ? 0 : y)));
        return true;
    }
    return false;
  }
  if ((!li && !left.is(TYPE_FLOAT)) || (!ri && !right.is(TYPE_FLOAT)))
    return left.is(TYPE_STRING) && right.is(TYPE_STRING) && quick_text_compare(q, left, right);
  // A float among them: the remainder keeps the action's rules.
  MathOp op;
  switch (q) {
    case Quick::add: op = OP_ADD; break;
    case Quick::subtract: op = OP_SUBTRACT; break;
    case Quick::multiply: op = OP_MULTIPLY; break;
    case Quick::divide: op = OP_DIVIDE; break;  // a float's quotient by zero is an infinity, no error
    default: return quick_float_compare(q, left, right);
  }
  double a = li ? double(left.int_value()) : left.float_value();
  double b = ri ? double(right.int_value()) : right.float_value();
  NumFault fault = NumFault::none;
  set_float(left, float_apply(a, b, op, fault));  // no fault for these four
  return true;
}

// `quick` where the flat loop runs it. Under the address sanitizer every temporary inlined into a
// function gets a guarded slot of its own, and the flat loop's frame is paid at every call level.
#ifdef ZEM_ADDRESS_SANITIZER
[[gnu::noinline]] inline bool flat_quick(Quick q, Cell& left, const Cell& right) { return quick(q, left, right); }
#else
[[gnu::always_inline]] inline bool flat_quick(Quick q, Cell& left, const Cell& right) {
  return quick(q, left, right);
}
#endif

// A field of an object whose changes nobody watches (no change record) is set in place with its
// set mark; false when the object's change handlers must see it.
bool set_quiet_field(NodeId ctx, uint32_t index, Cell* slot, const Cell& value);

// Sets a word bound to a context with values (a watched object's fields excepted: they notify
// their changes); false when the word needs the contexts module.
[[gnu::always_inline]] inline bool assign_direct(const Cell& word, const Cell& value) {
  if (Cell* v = cached_word_value(word)) {
    if (values_cache.object && word.word_context() == values_cache.context)
      return set_quiet_field(word.word_context(), word.word_index(), v, value);
    context::note_write(word.word_context(), *v, value);
    *v = value;
    return true;
  }
  if (!word.word_resolved() || !word.word_context()) return false;
  const Cell& ctx = *block_head(word.word_context());
  if (ctx.has_flag(kContextOnStack)) {
    if (!ctx.context_values()) return false;
    stack::values_of_ref(ctx.context_values())[word.word_index()] = value;
    return true;
  }
  if (word.word_index() >= length_of(ctx.context_values())) return false;
  Cell* slot = record_cells(ctx.context_values()) + word.word_index();
  if (ctx.context_kind() == CONTEXT_OBJECT)
    return set_quiet_field(word.word_context(), word.word_index(), slot, value);
  context::note_write(word.word_context(), *slot, value);
  *slot = value;
  return true;
}

// ---- Arguments --------------------------------------------------------------------------------

struct CallContext {
  const Cell* fn_name;  // the naming word, or null for <anon>
  Cursor* c;
  bool infix;
  TypeId fn_type = TYPE_NONE_ID;  // the called value's type, to name an anonymous call in errors
};

Cell name_of(const CallContext& cc);
// The call as errors name it: a value called without a word by its datatype (as the user knows
// it, not by the frame's internal name).
Cell error_name_of(const CallContext& cc);
uint32_t no_arg_status(const CallContext& cc, NodeId cache, uint32_t at);
uint32_t expect_arg_status(const CallContext& cc, NodeId cache, uint32_t at, TypeId got);

// Calls a native's or action's entry on the arguments of the current frame; two numbers that a
// quick operator answers are computed in place instead.
uint32_t run_table_entry(const Cell& fn, const int32_t* refs);
// The same with no refinement used: an action whose handler answers alone is called straight.
uint32_t run_unrefined_entry(const Cell& fn);
// A boot-library function whose body is `either r: ROUTINE a b [r] [...]` called with its
// arguments on its frame calls the routine there: a true answer is the function's (true);
// otherwise it is set to `r` and `body` becomes the other branch (false).
[[gnu::noinline]] bool take_road(const Cell& fn, Cell& body);
// An operator made from such a function, its two operands values that need no evaluation: the
// routine's true answer written over `left`; false (left untouched) when the call is needed.
[[gnu::noinline]] bool road_operator(const Cell& op, Cell& left, const Cell& right);

// ---- Call records -------------------------------------------------------------------------------
// (evaluator/interp_calls.cpp says what a record keeps and when it serves.)

constexpr uint32_t kRecordRefinements = 4;
constexpr uint32_t kRecordSlots = 32;

// What a call does after its mandatory arguments: a function's extra slots, then each refinement
// the path uses, in the path's order.
struct CallPlan {
  uint8_t slots = 0;        // function!: refinement flags, their arguments and the locals
  uint8_t refinements = 0;  // the refinements used
  uint32_t falses = 0;      // bit k: extra slot k starts false (a flag), else none
  uint16_t entry[kRecordRefinements] = {};  // each one's argument-cache entry
  uint8_t where[kRecordRefinements] = {};   // function!: its flag's extra slot; else its number
  uint8_t takes = 0;                         // bit k: refinement k has arguments
  uint8_t single = 0;                        // bit k: ... exactly one, evaluated
};

struct CallRecord {
  NodeId path = 0;
  uint32_t first = 0;
  uint32_t count = 0;
  uint32_t generation = 0;
  uint32_t stamp = 0;  // the path's write stamp when `word` was set
  Cell word{};         // the path's head word, when it names the function (a call site)
  Cell fn{};
  Cell elements[kRecordRefinements];
  CallPlan plan;
};

struct CallRecords {
  uint32_t unfreed = 0;  // zeroed by the memory manager when a node is freed
  uint32_t generation = 0;
  std::array<CallRecord, kCallSites> table{};
};
extern CallRecords call_records;

[[gnu::always_inline]] inline bool same_cell(const Cell& a, const Cell& b) {
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, &a, 8);
  std::memcpy(&a1, reinterpret_cast<const char*>(&a) + 8, 8);
  std::memcpy(&b0, &b, 8);
  std::memcpy(&b1, reinterpret_cast<const char*>(&b) + 8, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// A function's slots after its mandatory arguments (its entries from `i`), in order: `slot(value,
// number)` for each, `number` being the refinement whose flag it is (0: none).
template <class F>
void extra_slots(const Cell* entries, uint32_t i, uint32_t n, F&& slot) {
  for (; i < n; i++) {
    const Cell& e = entries[i];
    TypeId t = e.type();
    if (t == TYPE_TYPESET) {
      if (e.fetch_kind() != FETCH_RETURN) slot(shared_cells.none, 0);
      i++;
    } else if (t == TYPE_REFINEMENT) {
      slot(shared_cells.false_value, e.refinement_number());
    } else if (t == TYPE_INTEGER) {
      slot(shared_cells.false_value, 0);
      for (int32_t k = 1; k < e.int_value(); k++) slot(shared_cells.none, 0);
    }
  }
}

// The recorded plan of this call, made now when there is none; null when the call needs the
// general walk. `site` is the path's head word when it names `fn`: the record then serves the
// next call from this path by its write stamp alone (call_site).
const CallPlan* call_plan(const Cell& fn, const Cell& path, uint32_t first, NodeId cache,
                          uint32_t i, const Cell* site = nullptr);

// The record of a call from this very path by its head word, made at an earlier call: it serves
// while the path has the write stamp it was made at (so its words and refinements are the same
// cells), the word still holds the function (`fn`: its value cell) and no node has been freed
// since. Null otherwise: the call takes call_plan's road.
[[gnu::always_inline]] inline const CallRecord* call_site(const Cell& path, const Cell*& fn) {
  const CallRecords& records = call_records;
  const NodeId node = path.node();
  const CallRecord& rec = records.table[call_site_slot(node)];
  if (rec.path != node || rec.first != path.head_index() + 1 || !rec.word.is(TYPE_WORD) ||
      !records.unfreed || rec.generation != records.generation ||
      series_buffer(node)->stamp != rec.stamp)
    return nullptr;
  const Cell* v = peek_word_value(rec.word);
  if (!v || !same_cell(*v, rec.fn)) return nullptr;
  fn = v;
  return &rec;
}

inline const CallRecord& site_record(const Cell& path) {
  return call_records.table[call_site_slot(path.node())];
}

// ---- Bodies in flat form ------------------------------------------------------------------------
// (evaluator/flat_decode.cpp says what is decoded and how it is checked.)

// An operator made from a road function, resolved when its flat code is decoded: the routine,
// its count of words and the operand datatypes the call and the routine take, kept with what can
// change them in place: the stamps of the body, of its branch that answers and of the routine's
// spec, and the value of the body's `either`. The function's body cell and argument cache are its
// own once made; the operator's word is checked as any quick operator's.
struct RoadSite {
  Cell either_word{}, either{};
  NodeId nodes[3] = {};
  uint32_t stamps[3] = {};
  uint64_t types[2] = {};  // bit t: an operand of datatype t needs no call
  RoutineEntry entry = nullptr;
  uint32_t n = 0;
};


// `road_operator` at a resolved site: the routine's true answer over `left`; false (left
// untouched) when the call is needed or anything resolved has changed.
[[gnu::always_inline]] inline bool road_site_answer(const RoadSite& s, Cell& left, const Cell& right) {
  if (!((s.types[0] >> left.type()) & (s.types[1] >> right.type()) & 1)) return false;
  for (uint32_t k = 0; k < 3; k++)
    if (series_buffer(s.nodes[k])->stamp != s.stamps[k]) return false;
  const Cell* e = peek_word_value(s.either_word);
  if (!e || !same_cell(*e, s.either)) return false;
  Cell args[2] = {left, right};
  const Cell* r = s.entry(args, s.n);
  if (!r || !is_true(*r)) return false;
  left = *r;
  return true;
}

// The series steps flat code reads in place (FO::load_pick): what the action answers for a block
// and an integer, where nothing can raise. Kept in the top byte of the instruction's `x`, under
// the series' local slot. `select` is a map's by a key (FO::load_select), which raises nothing either.
// `length?` is read so of a string! as well.
enum class SeriesMove : uint8_t { pick, at, skip, back, next, head, tail, head_q, tail_q, length_q, select };
constexpr uint32_t kStepSlots = 1u << 24;
constexpr bool series_move_takes_integer(SeriesMove m) {
  return m == SeriesMove::pick || m == SeriesMove::at || m == SeriesMove::skip;
}

// The step `m` of the block `s` (by the integer `n` where it takes one), as the series actions answer it.
[[gnu::always_inline]] inline Cell series_move(SeriesMove m, const Cell& s, const Cell* n) {
  const int64_t len = series_buffer(s.node())->length();
  const int64_t h = s.head_index();
  Cell out = s;
  switch (m) {
    case SeriesMove::pick: {
      const int64_t p = series::pick_position(s, n->int_value());
      return p < 0 ? shared_cells.none : *block::cell_at_index(s, static_cast<uint32_t>(p));
    }
    case SeriesMove::at:
      out.set_head_index(uint32_t(std::clamp<int64_t>(h + (n->int_value() > 0 ? n->int_value() - 1 : n->int_value()), 0, len)));
      return out;
    case SeriesMove::skip:
      out.set_head_index(uint32_t(std::clamp<int64_t>(h + n->int_value(), 0, len)));
      return out;
    case SeriesMove::back:
      if (h > 0) out.set_head_index(uint32_t(std::min(h, len + 1) - 1));
      return out;
    case SeriesMove::next:
      if (h + 1 <= len) out.set_head_index(uint32_t(h + 1));
      return out;
    case SeriesMove::head:
      out.set_head_index(0);
      return out;
    case SeriesMove::tail:
      out.set_head_index(uint32_t(len));
      return out;
    case SeriesMove::head_q:
      return h == 0 ? shared_cells.true_value : shared_cells.false_value;
    case SeriesMove::tail_q:
      return h >= len ? shared_cells.true_value : shared_cells.false_value;
    case SeriesMove::length_q:
      return make_integer(h >= len ? 0 : int32_t(len - h));
    case SeriesMove::select:
      break;  // a map's (flat_select)
  }
  return out;
}

// The routine of a boot-library function whose body is that routine called on its one argument
// (`rejoin`'s), or null.
inline const Cell* routine_twin_of(const Cell& fn) {
  const Cell& body = block_head(fn.fn_more())[MORE_BODY];
  if (!body.is(TYPE_BLOCK)) return nullptr;
  const SeriesBuffer* s = series_buffer(body.node());
  if (s->used() / sizeof(Cell) != body.head_index() + 2) return nullptr;
  const Cell* b = s->cells_head() + body.head_index();
  if (!b[0].is(TYPE_ROUTINE) || !b[1].is(TYPE_WORD) || !b[1].word_resolved() ||
      b[1].word_context() != fn.fn_context() || b[1].word_index() != 0)
    return nullptr;
  return b;
}

// The body `pick s N` of a boot-library function of one argument `s` (`first` ... `fifth`),
// whose `pick` is still the action; or null.
[[gnu::always_inline]] inline const Cell* pick_twin_body(const Cell& fn) {
  const Cell& body = block_head(fn.fn_more())[MORE_BODY];
  if (!body.is(TYPE_BLOCK)) return nullptr;
  const SeriesBuffer* s = series_buffer(body.node());
  if (s->used() / sizeof(Cell) != body.head_index() + 3) return nullptr;
  const Cell* b = s->cells_head() + body.head_index();
  if (!b[0].is(TYPE_WORD) || !b[2].is(TYPE_INTEGER) || !b[1].is(TYPE_WORD) || !b[1].word_resolved() ||
      b[1].word_context() != fn.fn_context() || b[1].word_index() != 0)
    return nullptr;
  const Cell* pick = peek_word_value(b[0]);
  if (!pick || !pick->is(TYPE_ACTION) || pick->fn_entry() + 1 != static_cast<uint32_t>(ActionIndex::pick))
    return nullptr;
  return &body;
}

enum class FO : uint8_t {
  stmt, guard, load_local, load_lit, load_global, quick, quick_lit, quick_left, quick_left_lit,
  not_op, not_op_any, stash, stash_local, arg_type, place, place_local, place_none, place_unset, set, set_local,
  branch_false, branch_local, jump, enter_cond, end_cond, enter_paren, end_paren, call, infix_call,
  infix_open, infix_close, ret, set_call, set_close, clock, open, arg_check, run, set_open, method, case_open,
  case_test, case_block, case_close, switch_pick, switch_is, block_open, block_close, load_pick, spill,
  unspill, branch_true, refine, set_path, call_lit, negate, load_field, load_path, load_select, any_open,
  any_value, any_test, any_close, cond_open, cond_test, cond_block, cond_close, try_open, made_open, made_add,
  made_lit, made_splice, made_close, rejoin_open, rejoin_add, rejoin_close,
  while_open, while_test, end
};

struct FI {
  FO op;
  uint8_t r = 0;       // register, or where the result goes (0 slot 0, 1 pushed)
  uint8_t resume = 0;  // failing: 0 the statement at `at` from its start, 1 its operator at `at`
  Quick q = Quick::none;  // call, set_call: kFlatHandlerCall for an action its handler answers
  uint16_t seq = 0;    // the block (sequence) the instruction belongs to
  uint16_t n = 0;      // infix_call: depth; stash_local: the argument; branch_local: target
  uint32_t x = 0;      // frame slot, depth, jump target, argument number or call shape
  uint32_t at = 0;
  Cell a{}, b{}, c{}, d{};
};

// A call instruction's `q` when its action's call with no refinement is its handler's alone, with
// no quick form and no stack form of its own on any argument (not `pick` or `poke`): flat_native
// reads the handler by the first argument's type with no other test. Set when decoded.
constexpr Quick kFlatHandlerCall = Quick::road;
inline Quick flat_handler_mark(const Cell& fn) {
  const uint32_t slot = fn.fn_entry();
  return fn.is(TYPE_ACTION) && slot < kActionCount && actions::unrefined_slots[slot] &&
                 kQuick.actions[slot] == Quick::none && slot + 1 != static_cast<uint32_t>(ActionIndex::pick) &&
                 slot + 1 != static_cast<uint32_t>(ActionIndex::poke)
             ? kFlatHandlerCall
             : Quick::none;
}

// A call through a path naming refinements of a function!, as decoded: each refinement's flag slot
// among the extra ones (`where`, a byte each in path order), which take an argument (`takes`, by
// path order) and the cache entries of those arguments' typesets (`arg_entry`, `untyped`: bit j
// the j-th one takes any value), made after the mandatory ones.
struct RefinedCall {
  uint32_t where = 0;
  uint8_t count = 0, takes = 0, args = 0, untyped = 0;
  uint16_t arg_entry[kRecordRefinements] = {};
};

// A block's statements, or a step inside a statement whose frame the flat code opened: what the
// walk finishes when a check in it fails, before it goes on with `parent`.
struct FSeq {
  enum Kind : uint8_t {
    block,  // the rest of the block; the flat code goes on at `end_pc`
    set,    // a set-word's value: the set
    call,   // a native's or action's arguments: the rest of them and the call (`open`'s instruction)
    cases,  // `case`'s conditions: the rest of the native's run from one and the call (`open`'s)
    conds,  // `all`'s or `any`'s values: the rest of the native's run from one (`open`'s call)
    framed_conds,  // the same in the native's frame the flat code made (`open`'s `any_open`)
    cond_frame,    // `if`'s or `either`'s condition in its frame: the rest of it and the call (`cond_open`)
  };
  NodeId node = 0;
  uint32_t first = 0, end = 0;  // its head index and length when decoded
  uint32_t end_pc = 0;          // the instruction after its last statement
  uint8_t depth = 0;
  uint8_t dest = 0;
  bool in_body = false;
  Kind kind = block;
  uint16_t parent = 0;
  uint32_t open = 0;  // call, cases: the instruction that opened its frame
};

constexpr uint32_t kFlatDepth = 8;
constexpr uint32_t kFlatArgs = 4;
constexpr uint32_t kFlatSpills = 2;  // parens nested as operands
constexpr uint32_t kFlatJoined = 16;  // the values of a `rejoin` made in flat code

// What a body's entry and the flat loop read (key, clock, kinds, the code's address) stands in the
// first cache line: the methods of a thousand objects are as many forms, each entered cold.
struct alignas(64) FlatForm {
  NodeId body = 0, ctx = 0;
  uint32_t head = 0;
  uint32_t clock = 0;   // series_clock when the stamps were last seen to hold
  uint32_t users = 0;   // runs in progress
  bool seen = false;    // run once: decoded at the next run
  bool walk = true;     // not decodable (or not yet decoded): the walk runs it
  bool retired = false; // replaced in the table while running: deleted by its last run
  bool counted = false;  // every word it checks is global: its checks hold while `kinds` does
  uint64_t kinds = 0;    // global_kind_writes when the checks were last seen to hold (0: never)
  // `while`'s condition block (node and head, 0: none) the form was asked to run after the body,
  // and whether its code follows the body's (`while_open`); else the loop's step runs it.
  uint64_t tail = 0;
  std::vector<FI> code;
  bool tail_code = false;
  uint32_t misses = 0;   // checks failed into the walk since it was decoded
  uint32_t recounts = 0; // recounts in a row whose checks did not all hold
  bool slots_known = false;          // every checked word's global slot is in kind_slots
  std::vector<uint16_t> kind_slots;  // those slots modulo kKindSlots
  std::vector<std::pair<NodeId, uint32_t>> stamps;  // body first, each block before those in it
  std::vector<FSeq> seqs;
  std::vector<RoadSite> roads;  // FI::n of a `Quick::road` operator
};

// `flat_globals` filled from the global context.
[[gnu::noinline]] void fill_flat_globals();

// A word's value cell as flat code reads it (null when it has none): a global word's through
// `flat_globals`.
[[gnu::always_inline]] inline const Cell* flat_peek(const Cell& w) {
  if (const Cell* g = global_slot(w)) [[likely]]
    return g;
  const Cell* v = peek_word_value(w);
  if (v && w.word_context() == context_state.global) fill_flat_globals();
  return v;
}

// A word set by flat code, as assign_direct sets it.
[[gnu::always_inline]] inline bool flat_assign(const Cell& w, const Cell& value) {
  return assign_cached_global(w, value) || assign_direct(w, value);
}

constexpr uint32_t kFlatBits = 14;
constexpr uint32_t kFlatSlots = 1u << kFlatBits;
constexpr uint32_t kFlatMisses = 32;
// Set when a check failed only because the callee found is a function never called yet (its
// argument cache, which holds its call shape, is made by its first call, the walk's): the resume
// that follows is not counted among the form's misses. Closures made at each turn and the methods
// of objects just made are such callees once each. Also set when a quick operation refused two
// integers because the operation raises (`quick_raises`): an error, not a shape the form misfits.
extern bool flat_fresh_callee;
// Two integers that `quick` refuses under a division or remainder because the action raises for
// them (a zero divisor, the overflow of the least integer by -1).
inline bool quick_raises(Quick q, const Cell& left, const Cell& right) {
  return (q == Quick::divide || q == Quick::remainder) && left.is(TYPE_INTEGER) && right.is(TYPE_INTEGER) &&
         (right.int_value() == 0 || (right.int_value() == -1 && left.int_value() == INT32_MIN));
}
// A function never called: its call shape is not known until the walk's call makes its cache.
inline bool fresh_function(const Cell& fn) { return fn.is(TYPE_FUNCTION) && !cache_holder(fn)->is(TYPE_BLOCK); }
extern std::array<FlatForm*, kFlatSlots> g_flat;

inline bool stamps_hold(FlatForm& f) {
  for (const auto& [node, stamp] : f.stamps)
    if (series_buffer(node)->stamp != stamp) return false;
  f.clock = series_clock;
  return true;
}

// Whether every check of a word's value in the form holds now (with `global_only`, false as soon
// as one checks a word that is not global: its value changes without a write the count sees).
[[gnu::noinline]] bool checks_hold(const FlatForm& f, bool global_only, FlatForm* slots_of = nullptr);
// The form's checks seen to hold at this count of kind changes: skipped at their uses until it moves.
[[gnu::noinline]] void recount_kinds(FlatForm& f);
// The body's flat code, or null when the walk runs it: decoded at its second run.
// `fn` null: a loop's body, run in the loop's frame (its results go to slot 0, where the walk's
// `return` does not end it; no word is a local).
[[gnu::noinline]] FlatForm* flat_decode(const Cell* fn, const Cell& body, FlatForm*& slot, const Cell* tail = nullptr);
// The key of a loop's tail block in FlatForm::tail.
inline uint64_t flat_tail_key(const Cell* tail) {
  return tail ? uint64_t(tail->node()) << 32 | tail->head_index() : 0;
}

// ---- The evaluation loop -------------------------------------------------------------------------
//
// The evaluation loop comes in two instances: Loop<false> carries no tracing code at all, and
// Loop<true> reports every step while a tracer is installed (see evaluator/interpreter.cpp). Its
// steps are defined where they belong: the walk's, the resumption's and the calls' by the walk in
// evaluator/interpreter.cpp, the flat loop's in evaluator/flat_run.cpp; those both files inline
// (placing a result, the shaped call's run, a function's body, a body's flat form) are defined
// here.
template <bool T>
struct Loop {
  // Whether events fire now: never in the untraced loop.
  static bool tracing() {
    if constexpr (T) return zem::tracing();
    return false;
  }
  // Whether a tracer is installed: the traced loop takes the roads that report.
  static bool enabled() {
    if constexpr (T) return trace_state.enabled;
    return false;
  }
  // Puts a result where the expression's caller wants it.
  [[gnu::always_inline]] static void place(const Cell& v, Dest dest) {
    if (dest == Dest::push) {
      // push_value's steps, so that the compiler keeps them inline at every place.
      const Cell copy = v;
      *stack::push_cell() = copy;
    } else
      stack::set_single_result(v);
    if (tracing()) trace::fire_here(TRACE_PUSH, placed(dest));
  }
  static uint32_t next(const Cell& block, uint32_t& index, Dest dest);
  [[gnu::noinline]] static uint32_t fetch_quoted(NodeId cache, uint32_t at, uint32_t kind,
                                          const CallContext& cc);
  [[gnu::always_inline]] static inline uint32_t fetch_arg(NodeId cache, uint32_t at, uint32_t kind,
                                                   const CallContext& cc, Reach reach);
  static uint32_t use_refinement(NodeId cache, bool is_function, uint32_t entry, uint32_t flag_slot,
                                 uint32_t number, int32_t* refs, const CallContext& cc);
  static uint32_t fetch_arguments(const Cell& fn, const CallContext& cc, const CallInfo& info);
  [[gnu::always_inline]] static inline Step run_values(Cursor& c, Dest dest, bool in_body = false);
  [[gnu::always_inline]] static inline Step values_from(Cursor& c, Dest dest, bool in_body, bool first,
                                                        Cell* start);
  [[gnu::always_inline]] static inline uint32_t run_block(const Cell& block, bool keep);
  [[gnu::noinline]] static uint32_t eval_traced_paren(Cursor& c, Dest dest);
  [[gnu::always_inline]] static inline uint32_t run_paren(const Cell& paren, Dest dest);
  [[gnu::always_inline]] static inline bool quick_operator(const Cell& op, Cell& left, const Cell& right);
  [[gnu::always_inline]] static inline bool quick_in_place(const View& v, Cursor& c, Cell* left,
                                                    const Cell& op);
  [[gnu::always_inline]] static inline Step expression_at(const View& w, Cursor& c, Dest dest, Reach reach,
                                                   bool in_body);
  [[gnu::always_inline]] static inline bool eval_argument(Cursor& c, Reach reach, uint32_t& st);


  // Checks an operator's operand (the newest cell), of the cache entry at `at`, against its types.
  static inline uint32_t check_operand(const CallContext& cc, const Cell& fn, CallShape shape, uint32_t at) {
    TypeId got = (stack::top() - 1)->type();
    if (shape.untyped() && got != TYPE_UNSET) return EXIT_NONE;
    NodeId cache = arg_cache(fn);  // read now: an evaluation may have moved it
    if (!typeset_has(block_head(cache)[at], got)) return expect_arg_status(cc, cache, at, got);
    return EXIT_NONE;
  }
  [[gnu::noinline]] static uint32_t infix_shaped(const Cell& fn, CallShape shape, const Cell& word,
                                          Cursor& c, Dest dest);
  [[gnu::always_inline]] static inline uint32_t infix_call(const View& v, const Cell& op, Cursor& c,
                                                    Dest dest, Cell* left);
  static uint32_t infix_entry(const View& v, const Cell& op, Cursor& c, Dest dest, Cell* left);
  static uint32_t eval_infix(Cursor& c, Dest dest, Cell* start_top);
  [[gnu::always_inline]] static inline uint32_t infix_after(Cursor& c, Dest dest, Cell* start_top);
  [[gnu::noinline]] static bool return_plain(Cursor& c);
  [[gnu::noinline]] static Step eval_return(Cursor& c, const Cell& name, bool in_body);
  [[gnu::always_inline]] static inline bool read_plain_value(const View& w, uint32_t index, Cell& value,
                                                      uint32_t& next, const Cell*& op);
  [[gnu::always_inline]] static inline bool branches_in_place(const View& w, uint32_t index, uint32_t n);

  // Ends an if/either call: its result (slot 0) goes where the caller wants it, the frame and the
  // holder cell below it go.
  [[gnu::always_inline]] static inline void end_conditional(Cell* holder, Dest dest, const Cell& name) {
    Cell result = *stack::base();
    drop_frame();
    stack_state.top = holder;
    place(result, dest);
    if (tracing()) trace::returned(placed(dest), name);
  }
  [[gnu::noinline]] static uint32_t conditional_call(const Cell& fn, Cursor& c, const Cell& name, Dest dest,
                                              bool is_either, Cell* holder, bool known,
                                              const Cell& cond, uint32_t cond_next);
  [[gnu::always_inline]] static inline bool set_plain(const Cursor& bc, Cell& value);
  [[gnu::noinline]] static Step eval_conditional(const Cell& fn, Cursor& c, const Cell& name, Dest dest,
                                          bool is_either);
  [[gnu::always_inline]] static inline uint32_t fetch_shaped(NodeId cache, CallShape shape, Cursor& c,
                                                      const Cell& name, uint32_t from = 0);


  // A shaped call once its mandatory arguments stand on the frame: a function's refinement flags
  // (false), their arguments and its locals (none) are pushed and its body runs; a native's or
  // action's entry is called with no refinement used.
  template <bool is_function, bool lean = false>
  [[gnu::always_inline]] static inline uint32_t run_shaped(const Cell& fn, CallShape shape) {
    if constexpr (is_function) {
      // The room for all of them checked once.
      if (const uint32_t extra = shape.extra()) {
        const uint32_t falses = shape.falses();
        StackState& s = stack_state;
        if (s.top + extra >= s.limit) stack::overflow();
        Cell* p = s.top;
        s.top += extra;
        for (uint32_t k = 0; k < extra; k++) p[k] = (falses >> k) & 1 ? shared_cells.false_value : shared_cells.none;
      }
      return run_function_body<lean>(fn);
    } else {
      (void)shape;
      return run_unrefined_entry(fn);
    }
  }
  [[gnu::always_inline]] static inline bool pick_in_place(Cursor& c, Dest dest);

  // `pick` of the block `s` by the integer `n`.
  [[gnu::always_inline]] static inline Cell pick_cell(const Cell& s, const Cell& n) {
    const int64_t p = series::pick_position(s, n.int_value());
    return p < 0 ? shared_cells.none : *block::cell_at_index(s, static_cast<uint32_t>(p));
  }
  template <bool is_function>
  [[gnu::noinline]] static uint32_t call_shaped(const Cell& fn_in, NodeId cache, CallShape shape,
                                                Cursor& c, const Cell& name, Dest dest);
  static inline uint32_t run_traced(const Cell& fn, CallShape shape, const Cell& name);
  [[gnu::noinline]] static uint32_t infix_traced(const Cell& fn, CallShape shape, const Cell& word, Cursor& c,
                                                 Dest dest);
  [[gnu::noinline]] static uint32_t call_traced(const Cell& fn_in, NodeId cache, CallShape shape, Cursor& c,
                                                const Cell& name, Dest dest);
  template <bool is_function>
  [[gnu::noinline]] static uint32_t call_planned(const Cell& fn_in, NodeId cache, CallShape shape,
                                                 const CallPlan& recorded, Cursor& c,
                                                 const Cell& name, Dest dest);
  [[gnu::always_inline]] static inline Step call_word(const Cell& fn, const Cell& name, Cursor& c,
                                               Dest dest, bool in_body);
  [[gnu::always_inline]] static inline bool call_by_plan(const Cell& fn, const Cell& name,
                                                         const Cell& path, uint32_t first, Cursor& c,
                                                         Dest dest, uint32_t& st, bool site = false);
  [[gnu::always_inline]] static inline bool call_at_site(const Cell& fn_cell, const Cell& path, Cursor& c,
                                                         Dest dest, uint32_t& st);
  [[gnu::noinline]] static Step site_call(const Cell& fn, const Cell& path, Cursor& c, Dest dest);
  [[gnu::always_inline]] static inline Cell method_name(const Cell& path, const PathSlot& slot);
  [[gnu::always_inline]] static inline Step call_method(const Cell& fn_cell, const Cell& path,
                                                        const PathSlot& slot, Cursor& c, Dest dest);
  [[gnu::noinline]] static Step eval_call_path(const Cell& path, Cursor& c, Dest dest);
  [[gnu::noinline]] static Step eval_set_word(const Cell& val, Cursor& c, Dest dest);
  [[gnu::always_inline]] static inline void finish_set(Dest dest);
  [[gnu::noinline]] static void flat_finish_set(Dest dest);
  [[gnu::noinline]] static uint32_t flat_finish_set_path(Dest dest);
  [[gnu::noinline]] static uint32_t flat_set_told(FlatForm& f, const FI& i, const Cell& value, uint8_t& go);
  [[gnu::noinline]] static uint32_t eval_other_term(Cell val, Cursor& c, Dest dest);
  static Step expression(Cursor& c, Dest dest, Reach reach = Reach::expression, bool in_body = false);
  static Step term_expression(Cell val, Cursor& c, Dest dest, Reach reach, bool in_body);

  // ---- Bodies in flat form ------------------------------------------------------------------------

  // The scopes the flat code pushed, popped if an exit leaves through it.
  struct FlatScopes {
    uint32_t blocks = 0, held = 0;
    ~FlatScopes() {
      if (blocks | held) [[unlikely]] {
        interp_state.blocks.resize(interp_state.blocks.size() - blocks);
        interp_state.held.resize(interp_state.held.size() - held);
      }
    }
  };
  [[gnu::noinline]] static uint32_t flat_resume(FlatForm& f, const FI& i, Cell* const* starts,
                                                uint32_t& end_pc);
  static uint32_t finish_call(Cursor& c, const FI& open);
  static uint32_t finish_arguments(Cursor& c, const FI& open, uint32_t checked = ~0u);
  [[gnu::noinline]] static uint32_t finish_refined(Cursor& c, const FI& open);
  [[gnu::noinline]] static uint32_t flat_run(const FI& i);
  [[gnu::noinline]] static uint32_t flat_run_function(const FI& i);

  // The entry of the native or action in `holder` run on the arguments of its frame, the frame
  // dropped, the result placed.
  [[gnu::always_inline]] static inline uint32_t flat_entry(Cell* holder, CallShape shape, Dest dest) {
    if (uint32_t st = run_shaped<false>(*holder, shape)) return st;
    Cell result = *stack::base();
    drop_frame();
    stack_state.top = holder;
    place(result, dest);
    return EXIT_NONE;
  }

  // `case`'s frames as the native makes them: its holder and frame over its block, its anonymous
  // frame with none in slot 0 (`i` its `case_open`).
  [[gnu::always_inline]] static inline void flat_case_open(const FI& i) {
    stack::check_machine_stack();
    stack::push_value(i.b);
    stack::push_frame_sym(kInterpNativeFrame, i.a.word_symbol(), i.a.word_context());
    stack::push_value(i.c);
    stack::push_anon_frame(FRAME_NATIVE);
    stack::push_value(shared_cells.none);
  }
  [[gnu::always_inline]] static inline void flat_block_open(const FI& i, const Cell& value);
  [[gnu::always_inline]] static inline void flat_block_frame(const Cell& block, FlatScopes& scopes, Cell*& start);
  [[gnu::always_inline]] static inline void flat_block_end(FlatScopes& scopes);

  // The end of a native's call whose result is its frame's slot 0: the frame and its holder
  // dropped, the result placed.
  [[gnu::always_inline]] static inline void flat_call_end(Dest dest) {
    Cell* holder = stack::base() - 1;
    Cell result = *stack::base();
    drop_frame();
    stack_state.top = holder;
    place(result, dest);
  }
  [[gnu::noinline]] static uint32_t flat_native(const FI& i, const Cell* args, Dest dest);
  [[gnu::always_inline]] static inline uint32_t flat_native_entry(NativeEntry entry, Cell* holder, Dest dest);
  [[gnu::always_inline]] static inline Cell* flat_frame(const FI& i, uint32_t kind, const Cell* args, uint32_t n);
  [[gnu::always_inline]] static inline uint32_t flat_handler_call(const FI& i, ActionHandler h, uint32_t count,
                                                              const Cell* args, Dest dest);
  [[gnu::always_inline]] static inline uint32_t flat_close_call(Cell* holder, Dest dest);
  [[gnu::always_inline]] static inline Cell flat_op_function(const FI& i);
  [[gnu::always_inline]] static inline void flat_infix_open(const FI& i, const Cell& fn, Cell* left);
  [[gnu::always_inline]] static inline uint32_t flat_infix_close(const FI& i, const Cell& fn);
  [[gnu::noinline]] static void flat_return(const Cell v, Cell* start);
  [[gnu::noinline]] static void flat_operand(const Cell& word, const Cell& fn);
  [[gnu::noinline]] static uint32_t flat_operator(const Cell& word, const Cell& fn);
  [[gnu::always_inline]] static inline bool flat_road(const FlatForm& f, const FI& i, Cell& left,
                                                     const Cell& right);
  [[gnu::always_inline]] static inline const Cell* flat_operand_at(const Cell& c, uint32_t slot, const Cell* me);
  [[gnu::always_inline]] static inline bool flat_word_holds(const Cell& word, const Cell& value);
  [[gnu::always_inline]] static inline bool flat_callee(const FI& i);
  [[gnu::noinline]] static bool flat_method_of(const FI& i, const Cell* o, const FI& call, FI& out);
  [[gnu::noinline]] static bool flat_other_callee(const FI& i, FI& out);
  [[gnu::noinline]] static const Cell* flat_field(const FI& i, const Cell* me);
  [[gnu::noinline]] static const Cell* flat_select(const FI& i, const Cell* me);
  [[gnu::always_inline]] static inline bool flat_map_put(const Cell& fn, const Cell* args);
  [[gnu::always_inline]] static inline bool flat_string_append(const Cell& fn, Cell* args);
  [[gnu::always_inline]] static inline bool flat_pick_twin(const Cell& fn, const Cell& arg, Cell& out);
  [[gnu::noinline]] static uint32_t flat_library_call(const FI& i, const Cell* args, Dest dest);
  [[gnu::always_inline]] static inline uint32_t flat_function_call(const FI& i, const Cell* args, Dest dest);
  [[gnu::always_inline]] static inline uint32_t flat_call(const FI& i, const Cell* args, Dest dest);
  [[gnu::noinline]] static uint32_t flat_refined_call(const FI& i, const FI& plan, const Cell* args, Dest dest);
  [[gnu::noinline]] static uint32_t flat_refined_entry(const FI& i, const FI& plan, const Cell* args, Dest dest);
  [[gnu::noinline]] static uint32_t flat_refined_run(Cell* holder, const Cell& fn, CallShape shape, uint32_t where,
                                                     uint32_t plan, Dest dest);
  [[gnu::always_inline]] static inline uint32_t flat_any_call(const FI& i, const FI* plan, const Cell* args,
                                                           Dest dest) {
    return plan ? flat_refined_call(i, *plan, args, dest) : flat_call(i, args, dest);
  }
  // The call a `method` or `refine` before it left (`hit`): a method's call with another object's
  // function, or this call (`c`) with the refinements' plan.
  [[gnu::always_inline]] static inline void flat_hit(const FI*& hit, const FI*& c, const FI*& plan) {
    if (hit->op == FO::refine)
      plan = hit;
    else
      c = hit;
    hit = nullptr;
  }
  // `from` (a run of its own over a try's block, `nested`): the instruction it starts at.
  template <bool nested = false>
  static uint32_t run_flat(FlatForm& f, Cell* const me, LoopTurns* turns = nullptr, uint32_t from = 0);
  [[gnu::noinline]] static uint32_t flat_try(FlatForm& f, const FI& i, Cell* const me);

  // Runs the body by its flat code when it has one (st: the status); false, nothing done, when the
  // walk runs it.
  // `fn` null: a loop's body; `walks` (a loop's) turns true once the body is found not to decode.
  // `hold` (a loop's): the form run is held there for the loop's next turns.
  // `turns` (a loop's): its turns run on in the same run of the form.
  [[gnu::always_inline]] static inline bool flat_body(const Cell* fn, const Cell& body, uint32_t& st,
                                                      bool* walks = nullptr, void** hold = nullptr,
                                                      LoopTurns* turns = nullptr) {
    FlatForm*& slot = g_flat[(body.node() * 0x9E3779B1u) >> (32 - kFlatBits)];
    FlatForm* f = slot;
    const Cell* tail = turns ? turns->tail : nullptr;
    if (f && f->body == body.node() && f->ctx == (fn ? fn->fn_context() : 0) && f->head == body.head_index() &&
        !f->seen && (fn || f->tail == flat_tail_key(tail))) [[likely]] {  // a function's has none
      // A body found undecodable stays the walk's until its slot is taken.
      if (f->walk) {
        if (walks) *walks = true;
        return false;
      }
      if (f->clock != series_clock && !stamps_hold(*f) && !(f = flat_decode(fn, body, slot, tail))) return false;
    } else if (!(f = flat_decode(fn, body, slot, tail))) {
      return false;
    }
    if (f->kinds != global_kind_writes && f->counted) recount_kinds(*f);
    if (hold) {
      f->users++;
      *hold = f;
    }
    struct Use {
      FlatForm* f;
      explicit Use(FlatForm* form) : f(form) { f->users++; }
      ~Use() {
        if (--f->users == 0 && f->retired) delete f;
      }
    } use(f);
    BlockScope scope(body);
    st = run_flat(*f, stack::base(), turns);
    return true;
  }

  // A loop's turn by the form it holds, while that form stands for its body (not given to the
  // walk, its blocks unchanged; it may have left the table); false, the hold let go, otherwise.
  [[gnu::always_inline]] static inline bool held_body(LoopBody& body, uint32_t& st, LoopTurns* turns) {
    FlatForm* f = static_cast<FlatForm*>(body.form);
    if (f->walk || (f->clock != series_clock && !stamps_hold(*f))) {
      release_loop_body(body);
      return false;
    }
    if (f->kinds != global_kind_writes && f->counted) recount_kinds(*f);
    BlockScope scope(body.block);
    st = run_flat(*f, stack::base(), turns);
    return true;
  }

  // A function body's run and the exits that end it, in the function's own frame: its values are
  // made above the arguments and locals (they stay where the function's context reads them), and
  // the last one goes to slot 0. Traced, the body gets a frame of its own, as its enter and exit
  // events show it.
  template <bool traced, bool lean = false>
  [[gnu::always_inline]] static inline uint32_t run_body(const Cell& fn, const Cell& body, uint32_t frame) {
    // The untraced body has no scope at all.
    struct NoScope {
      explicit NoScope(const Cell&) {}
      void epilog(const Cell&, const Cell&) {}
      void epilog_exit(const Cell&) {}
    };
    std::conditional_t<traced, trace::BodyScope, NoScope> scope(fn);
    uint32_t st = EXIT_NONE;
    try {
      if (!body.is(TYPE_BLOCK)) {
        stack::set_single_result(shared_cells.unset);
      } else if (traced) {
        st = eval_block(body, true);
      } else {
        Cell* start = stack::top();
        if (!flat_body(&fn, body, st)) {
          // The walk's body is inlined only where the walk is compiled (lean: the flat loop's calls).
          if constexpr (lean)
            st = walk_body(body);
          else
            st = walk_body_inline(body);
        }
        if (!st) stack::set_single_result(*start);
      }
    } catch (const Unwind& u) {
      // return or exit from code that cannot pass a status on (object construction) arrives
      // as the exception.
      if ((u.code != EXIT_RETURN && u.code != EXIT_EXIT) || !stack::exit_stops_at(frame)) {
        // The epilog comes however the body ends.
        scope.epilog_exit(fn);
        throw;
      }
      st = u.code;
    }
    if (st) {
      if ((st != EXIT_RETURN && st != EXIT_EXIT) || !stack::exit_stops_at(frame)) {
        scope.epilog_exit(fn);
        return st;
      }
      stack::take_exit_value();
    }
    scope.epilog(fn, *stack::base());
    return EXIT_NONE;
  }
  [[gnu::always_inline]] static inline uint32_t walk_body_inline(const Cell& body);
  [[gnu::noinline]] static uint32_t walk_body(const Cell& body);
  [[gnu::noinline]] static uint32_t run_traced_body(const Cell& fn, const Cell& body, uint32_t frame);

  template <bool lean = false>
  [[gnu::always_inline]] static inline uint32_t run_function_body(const Cell& fn) {
    Cell body = block_head(fn.fn_more())[MORE_BODY];
    if (fn.has_flag(kFunctionRoad) && take_road(fn, body)) [[unlikely]]
      return EXIT_NONE;
    NodeId ctx = fn.fn_context();
    uint32_t frame = stack::depth() - 1;
    // The context's values go back to the caller's on every way out.
    struct Restore {
      NodeId ctx;
      uint32_t saved;
      CallValues cached;
      ~Restore() {
        record_cells(ctx)->set_context_values(saved);
        call_values = cached;
      }
    };
    Cell& head = *record_cells(ctx);
    Restore restore{ctx, head.context_values(), call_values};
    head.set_context_values(stack::values_ref(stack::base()));
    call_values = CallValues{ctx, static_cast<uint32_t>(stack::top() - stack::base()), stack::base()};
    if (!fn.has_flag(kFunctionPassesExits)) stack::top_frame()->flags |= kFrameBodyFlag;
    // The library stands for compiled code: its frames do not count as interpreted.
    if (fn.has_flag(kFunctionLibrary)) stack::top_frame()->flags &= ~kFrameInterpFlag;
    if (enabled()) [[unlikely]]
      return run_traced_body(fn, body, frame);
    return run_body<false, lean>(fn, body, frame);
  }
  static uint32_t call_fn(const Cell& fn_in, Cursor* c, Dest dest, const CallInfo& info);
};

}  // namespace zem::interp
