// The interpreter: evaluation of blocks, words, paths, operators and calls of every function kind.
//
// How an expression is evaluated. One loop (run_values) takes a block's expressions in turn, and
// `eval_argument` takes an argument's; both start it with a safe point and go through
// `expression_at`, the one classification of its first term (`classify`): a term that needs no
// call is read straight from the block, a word whose value is a function goes to `call_word`, the
// one entry of calls by a word (`return`, `if` and `either` run there without their native entry,
// a value with a usable call shape gets its frame filled from the shape, anything else takes
// `call_function`), and the rest is `term_expression`'s, which switches on the value:
// set-words, parens, paths and the other active values have their own steps. The infix loop
// (`eval_infix`) then applies the operators that follow, left to right; two numbers under an
// operator that the datatypes' arithmetic answers (`quick`) are computed without a call. A path
// whose elements are words naming fields of objects or integers picking cells of blocks is read,
// set and called (a method) as a word is, through the objects' field cache (`path_cell`,
// `path_assign`); a path that called the function its head word names with refinements is a
// call site, called again from its record (`site_function`); any other path, and every path while
// tracing, takes the path walk.
//
// Invariants. A cell address in a block (a View) is valid until the next safe point or until
// code runs that can change the block: a View is taken after the safe point and dropped before
// anything is evaluated; positions are kept as indexes (Cursor). The argument stack never moves,
// so Cell* into it live across evaluation. A word's value cell comes from the cached values of
// the running call (CallValues) or of the context read last (ValuesCache): the first is reset
// whenever a function body starts or ends, the second is emptied by the memory manager whenever
// a buffer moves, and words are read through them only while no code has run since. Tracing is
// decided per step: while a tracer is installed (`trace_state.enabled`) every call takes the
// general path, which reports each event; the tracer's own code runs in the untraced loop.
#include "evaluator/interpreter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/dispatch.h"
#include "evaluator/interp_internal.h"
#include "evaluator/natives.h"
#include "runtime/collector.h"
#include "runtime/ownership.h"
#include "runtime/platform.h"

namespace zem {

InterpState interp_state;

namespace interp {

ValuesCache values_cache;
ValuesCache values_before;
namespace {
// Registered before anything runs, so every move empties the caches, whoever started the runtime.
[[maybe_unused]] const bool values_cache_watched = (watch_moves(&values_cache.length), true);
[[maybe_unused]] const bool values_before_watched = (watch_moves(&values_before.length), true);
// The global context's values as flat code reads them: first, before the caches the other
// contexts' reads refill.
ValuesCache flat_globals;
[[maybe_unused]] const bool flat_globals_watched = (watch_moves(&flat_globals.length), true);
}  // namespace
CallValues call_values;

namespace {

constexpr uint32_t kMaxTableRefinements = 32;

struct FixedSymbols {
  uint32_t system = 0, system_global = 0, set_path = 0, local = 0, return_word = 0;
} g_symbols;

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

void mark_blocks(void*) {
  for (const Cell& b : interp_state.blocks) gc::mark_value(b);
  for (const Cell& p : interp_state.paths) gc::mark_value(p);
  for (const Cell& h : interp_state.held) gc::mark_value(h);
}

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
enum class Quick : uint8_t { none, add, subtract, multiply, remainder, equal, not_equal, lesser, greater,
                             lesser_equal, greater_equal, road };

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
  auto native = [&](uint32_t n, Quick q) { t.natives[n - 1] = q; };
  native(NATIVE_equal_q, Quick::equal);
  native(NATIVE_strict_equal_q, Quick::equal);
  native(NATIVE_not_equal_q, Quick::not_equal);
  native(NATIVE_lesser_q, Quick::lesser);
  native(NATIVE_greater_q, Quick::greater);
  native(NATIVE_lesser_or_equal_q, Quick::lesser_equal);
  native(NATIVE_greater_or_equal_q, Quick::greater_equal);
  return t;
}();

// The quick operation of slot `slot` of a native! or action! (of type `type`).
inline Quick quick_for(TypeId type, uint32_t slot) {
  if (type == TYPE_ACTION) return slot < kActionCount ? kQuick.actions[slot] : Quick::none;
  if (type == TYPE_NATIVE) return slot < kNativeSlots ? kQuick.natives[slot] : Quick::none;
  return Quick::none;
}
inline Quick quick_of(const Cell& fn) { return quick_for(fn.type(), fn.fn_entry()); }

// `left op right` written over `left` when both are integer! or float! and the datatypes'
// integer and float arithmetic give the answer the operator's entry gives; false (left untouched)
// when the entry is needed: another type, a comparison or remainder with a float! (their rules
// are the action's), or a remainder that raises.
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
      case Quick::equal: left = make_logic(x == y); return true;
      case Quick::not_equal: left = make_logic(x != y); return true;
      case Quick::lesser: left = make_logic(x < y); return true;
      case Quick::greater: left = make_logic(x > y); return true;
      case Quick::lesser_equal: left = make_logic(x <= y); return true;
      case Quick::greater_equal: left = make_logic(x >= y); return true;
    }
    return false;
  }
  if ((!li && !left.is(TYPE_FLOAT)) || (!ri && !right.is(TYPE_FLOAT))) return false;
  // A float among them: comparisons and remainder keep the action's rules.
  MathOp op;
  switch (q) {
    case Quick::add: op = OP_ADD; break;
    case Quick::subtract: op = OP_SUBTRACT; break;
    case Quick::multiply: op = OP_MULTIPLY; break;
    default: return false;
  }
  double a = li ? double(left.int_value()) : left.float_value();
  double b = ri ? double(right.int_value()) : right.float_value();
  NumFault fault = NumFault::none;
  set_float(left, float_apply(a, b, op, fault));  // no fault for these three
  return true;
}

// `quick` where the flat loop runs it. Under the address sanitizer every temporary inlined into a
// function gets a guarded slot of its own, and the flat loop's frame is paid at every call level.
#ifdef ZEM_ADDRESS_SANITIZER
[[gnu::noinline]] bool flat_quick(Quick q, Cell& left, const Cell& right) { return quick(q, left, right); }
#else
[[gnu::always_inline]] inline bool flat_quick(Quick q, Cell& left, const Cell& right) {
  return quick(q, left, right);
}
#endif

// A field of an object whose changes nobody watches (no change record) is set in place with its
// set mark; false when the object's change handlers must see it.
[[gnu::noinline]] bool set_quiet_field(NodeId ctx, uint32_t index, Cell* slot, const Cell& value) {
  if (context::owner(ctx).object_record() != 0) return false;
  context::word_at(ctx, index)->header |= kWordSetMark;
  *slot = value;
  return true;
}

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


// ---- Argument cache ---------------------------------------------------------------------------
//
// One block per function value, in spec order:
//   argument: a typeset! (fetch kind in header bits 20-21) followed by the argument's word;
//   refinement: the refinement! with its 1-based number (`/local` excepted);
//   function! or routine! with /local: an integer!, the slots from /local to the end;
//   native!, action!, op!: a final integer!, the number of refinements.
// The block! cell holding it keeps the value's call shape (CallShape).

// The mandatory arguments at the start of the entries: their count, or -1 when one is not
// evaluated; `untyped` is cleared when one has a type block. `i` ends at the first other entry
// (`return:` ends the arguments only when no argument follows it).
int32_t shaped_arguments(const std::vector<Cell>& entries, size_t& i, bool& untyped) {
  const Cell all = typeset_all();
  int32_t args = 0;
  for (i = 0; i < entries.size() && entries[i].is(TYPE_TYPESET); i += 2) {
    const Cell& e = entries[i];
    uint32_t kind = e.fetch_kind();
    if (kind == FETCH_RETURN) {
      for (size_t k = i; k < entries.size() && entries[k].is(TYPE_TYPESET); k += 2)
        if (entries[k].fetch_kind() != FETCH_RETURN) return -1;
      break;
    }
    if (kind != FETCH_EVAL) return -1;
    if (!e.same_payload(all)) untyped = false;
    args++;
  }
  return args;
}

CallShape call_shape(const std::vector<Cell>& entries) {
  uint32_t extra = 0, falses = 0;
  bool untyped = true;
  size_t i;
  int32_t args = shaped_arguments(entries, i, untyped);
  auto add = [&](bool is_false) {
    if (is_false && extra < CallShape::kMaxExtra) falses |= 1u << extra;
    extra++;
  };
  for (; i < entries.size(); i++) {
    const Cell& e = entries[i];
    if (e.is(TYPE_TYPESET)) {
      if (e.fetch_kind() != FETCH_RETURN) add(false);
      i++;
    } else if (e.is(TYPE_REFINEMENT)) {
      add(true);
    } else if (e.is(TYPE_INTEGER)) {
      add(true);
      for (int32_t k = 1; k < e.int_value(); k++) add(false);
    }
  }
  if (args < 0 || args > int32_t(CallShape::kMaxArgs) || extra > CallShape::kMaxExtra) return {};
  return CallShape::make(static_cast<uint32_t>(args), extra, falses, untyped);
}

// The call shape of a native! or action!: its extra slots are the refinements.
CallShape table_shape(const std::vector<Cell>& entries) {
  uint32_t refinements = 0;
  bool untyped = true;
  size_t i;
  int32_t args = shaped_arguments(entries, i, untyped);
  if (!entries.empty() && entries.back().is(TYPE_INTEGER))
    refinements = static_cast<uint32_t>(entries.back().int_value());
  if (args < 0 || args > int32_t(CallShape::kMaxArgs) || refinements > 31) return {};
  return CallShape::make(static_cast<uint32_t>(args), refinements, 0, untyped);
}

NodeId build_arg_cache(const Cell& fn) {
  NodeId spec = fn.fn_spec();
  bool is_function = fn.is(TYPE_FUNCTION) || fn.is(TYPE_ROUTINE);
  std::vector<Cell> out;
  uint32_t refinements = 0;
  bool in_locals = false;
  uint32_t locals = 0;
  // A native's own spec names its types by words; they are checked with the typesets built from
  // its list entry, whatever those words hold now.
  const NativeSpec* native_spec = natives::spec_of_value(fn);
  uint32_t args = 0;
  uint32_t n = length_of(spec);
  for (uint32_t i = 0; i < n; i++) {
    Cell v = block_head(spec)[i];
    if (in_locals) {
      if (v.is(TYPE_WORD)) locals++;
      continue;
    }
    switch (v.type()) {
      case TYPE_WORD:
      case TYPE_GET_WORD:
      case TYPE_LIT_WORD:
      case TYPE_SET_WORD: {
        uint32_t kind = v.is(TYPE_WORD)       ? FETCH_EVAL
                        : v.is(TYPE_GET_WORD) ? FETCH_GET
                        : v.is(TYPE_LIT_WORD) ? FETCH_LIT
                                              : FETCH_RETURN;
        if (v.is(TYPE_SET_WORD) && canonical(v.word_symbol()) != canonical(g_symbols.return_word))
          fire(Err::script_bad_func_def, &v);
        Cell ts = typeset_all();
        if (native_spec && args < native_spec->args.size()) {
          ts = native_spec->args[args].types;
          if (i + 1 < n && block_head(spec)[i + 1].is(TYPE_BLOCK)) i++;
        } else if (i + 1 < n && block_head(spec)[i + 1].is(TYPE_BLOCK)) {
          Cell types = block_head(spec)[i + 1];
          uint32_t len = length_of(types.node());
          if (len > types.head_index()) {
            std::vector<Cell> elements(block_head(types.node()) + types.head_index(),
                                       block_head(types.node()) + len);
            ts = typeset_from_spec(elements);
          }
          i++;
        }
        args++;
        ts.set_fetch_kind(kind);
        out.push_back(ts);
        out.push_back(v);
        break;
      }
      case TYPE_REFINEMENT: {
        if (canonical(v.word_symbol()) == canonical(g_symbols.local) && g_symbols.local) {
          in_locals = true;
          locals = 1;
          break;
        }
        Cell r = v;
        r.set_refinement_number(++refinements);
        out.push_back(r);
        break;
      }
      default:
        break;  // attribute block, doc strings
    }
  }
  if (is_function && in_locals) out.push_back(make_integer(static_cast<int32_t>(locals)));
  if (!is_function && refinements) out.push_back(make_integer(static_cast<int32_t>(refinements)));
  NodeId cache = alloc::make_cells(static_cast<int64_t>(out.size() ? out.size() : 1));
  SeriesBuffer* b = series_buffer(cache);
  for (size_t k = 0; k < out.size(); k++) b->edit_cells()[k] = out[k];
  b->set_length(static_cast<uint32_t>(out.size()));
  Cell blk{};
  blk.set_header(TYPE_BLOCK);
  blk.set_node(cache);
  if (fn.is(TYPE_FUNCTION)) set_call_shape(blk, call_shape(out));
  if (fn.is(TYPE_NATIVE) || fn.is(TYPE_ACTION)) set_call_shape(blk, table_shape(out));
  record_cells(fn.fn_more())[1] = blk;
  return cache;
}

// ---- Arguments --------------------------------------------------------------------------------

struct CallContext {
  const Cell* fn_name;  // the naming word, or null for <anon>
  Cursor* c;
  bool infix;
  TypeId fn_type = TYPE_NONE_ID;  // the called value's type, to name an anonymous call in errors
};

Cell name_of(const CallContext& cc) {
  return cc.fn_name ? *cc.fn_name : make_word_cell(stack_state.anon_symbol, 0);
}

// The call as errors name it: a value called without a word by its datatype (as the user knows
// it, not by the frame's internal name).
Cell error_name_of(const CallContext& cc) {
  if (cc.fn_name) return *cc.fn_name;
  std::string_view type = cc.fn_type != TYPE_NONE_ID ? type_name(cc.fn_type) : "??";
  return make_word_cell(symbol::intern(type), 0);
}

// The argument's word from the cache entry at `at` (a typeset; its word follows it) as the user
// names it: without the quote or colon of its fetch kind.
Cell param_word(NodeId cache, uint32_t at) {
  Cell w = block_head(cache)[at + 1];
  if (w.is(TYPE_LIT_WORD) || w.is(TYPE_GET_WORD)) w.set_type(TYPE_WORD);
  return w;
}

[[noreturn]] void fire_no_arg(const CallContext& cc, NodeId cache, uint32_t at) {
  Cell name = error_name_of(cc), w = param_word(cache, at);
  fire(Err::script_no_arg, &name, &w);
}

[[noreturn]] void fire_expect_arg(const CallContext& cc, NodeId cache, uint32_t at, TypeId got) {
  Cell name = error_name_of(cc), type = datatype_cell(got), w = param_word(cache, at);
  fire(Err::script_expect_arg, &name, &type, &w);
}

// Calls a native's or action's entry on the arguments of the current frame; two numbers that a
// quick operator answers are computed in place instead.
uint32_t run_table_entry(const Cell& fn, const int32_t* refs) {
  Quick q = quick_of(fn);
  if (q != Quick::none && quick(q, stack::base()[0], stack::base()[1])) {
    stack::keep_one_result();
    return EXIT_NONE;
  }
  if (fn.is(TYPE_NATIVE)) {
    NativeEntry entry = fn.fn_entry() < kNativeSlots ? natives_table.entries[fn.fn_entry()] : nullptr;
    if (!entry) fire(Err::internal_not_done);
    return entry(0, refs);
  }
  ActionEntry entry = actions::entry(fn.fn_entry() + 1);
  if (!entry) fire(Err::internal_not_done);
  entry(refs);
  return EXIT_NONE;
}

// The answer of a boot-library function whose body is `either r: ROUTINE a b [r] [...]`
// (function::road_routine, checked again: the body may have been changed) to its leading
// arguments `args` (`count` of them): the routine's answer, of which a true one is the function's;
// null when the body must run from its start. `routine` is set to the routine.
[[gnu::always_inline]] inline const Cell* road_answer(const Cell& fn, Cell* args, uint32_t count,
                                                     const Cell*& routine) {
  routine = function::road_routine(fn);
  if (!routine) return nullptr;
  const Cell& body = block_head(fn.fn_more())[MORE_BODY];
  const Cell* either = peek_word_value(block_head(body.node())[body.head_index()]);
  if (!either || !either->is(TYPE_NATIVE) || either->fn_entry() != NATIVE_either - 1) return nullptr;
  const uint32_t n = (routine->header & kRoutineWordsMask) >> kRoutineWordsShift;
  if (n > count) return nullptr;
  // A word of the body would call a function value and refuse an unset one.
  for (uint32_t k = 0; k < n; k++)
    switch (args[k].type()) {
      case TYPE_UNSET:
      case TYPE_FUNCTION:
      case TYPE_NATIVE:
      case TYPE_ACTION:
      case TYPE_ROUTINE:
      case TYPE_OP: return nullptr;
      default: break;
    }
  const uint32_t index = static_cast<uint32_t>(block_head(routine->fn_more())[MORE_ENTRY].int_value());
  RoutineEntry entry = index < routine_registry.count ? routine_registry.entries[index] : nullptr;
  return entry ? entry(args, n) : nullptr;
}

// Such a function called with its arguments on its frame calls the routine there: a true answer
// is the function's (true); otherwise it is set to `r` and `body` becomes the other branch (false).
[[gnu::noinline]] bool take_road(const Cell& fn, Cell& body) {
  Cell* args = stack::base();
  const Cell* routine;
  const Cell* r = road_answer(fn, args, static_cast<uint32_t>(stack::top() - args), routine);
  if (!r) return false;
  if (is_true(*r)) {
    args[0] = *r;
    return true;
  }
  const uint32_t n = (routine->header & kRoutineWordsMask) >> kRoutineWordsShift;
  const Cell* b = block_head(body.node()) + body.head_index();
  args[b[1].word_index()] = *r;
  body = b[4 + n];
  return false;
}

// An operator made from such a function, its two operands values that need no evaluation: the
// routine's true answer written over `left`, with the operands checked as the call checks them;
// false (left untouched) when the call is needed.
[[gnu::noinline]] bool road_operator(const Cell& op, Cell& left, const Cell& right) {
  Cell fn = op;
  fn.set_type(TYPE_FUNCTION);
  const Cell& holder = *cache_holder(fn);
  if (!holder.is(TYPE_BLOCK)) return false;
  CallShape shape = call_shape_of(holder);
  if (!shape.usable() || shape.args() != 2 || kActiveTypes[left.type()] || kActiveTypes[right.type()])
    return false;
  const Cell* entries = block_head(holder.node());
  if (!shape.untyped() && !(typeset_has(entries[0], left.type()) && typeset_has(entries[2], right.type())))
    return false;
  Cell args[2] = {left, right};
  const Cell* routine;
  const Cell* r = road_answer(fn, args, 2, routine);
  if (!r || !is_true(*r)) return false;
  left = *r;
  return true;
}

}  // namespace

uint32_t call_routine(const Cell& fn) {
  const Cell* more = block_head(fn.fn_more());
  uint32_t index = static_cast<uint32_t>(more[MORE_ENTRY].int_value());
  RoutineEntry entry = index < routine_registry.count ? routine_registry.entries[index] : nullptr;
  if (!entry) fire(Err::internal_not_done);
  int32_t result_type = more[MORE_CONTEXT].int_value();
  Cell* args = stack::base();
  uint32_t count = static_cast<uint32_t>(stack::top() - args);
  const Cell* r = entry(args, count);
  if (fn.has_flag(kRoutineCellConvention)) {
    stack::set_single_result(r ? *r : shared_cells.unset);
    return EXIT_NONE;
  }
  switch (result_type) {
    case TYPE_LOGIC: stack::set_single_result(make_logic(r && is_true(*r) &&
                                                         !(r->is(TYPE_INTEGER) && r->int_value() == 0)));
      break;
    case TYPE_INTEGER:
    case TYPE_FLOAT:
      stack::set_single_result(r ? *r : shared_cells.unset);
      break;
    default:
      stack::set_single_result(shared_cells.unset);
  }
  return EXIT_NONE;
}

// make object! from a block: the block's result is dropped; an exit leaving it goes on as the
// exception, since object construction cannot pass a status.
void eval_object_block(const Cell& block) {
  Cell* top = stack::top();
  if (uint32_t st = eval_block(block, false)) stack::raise_status(st);
  stack_state.top = top;
}

// on-change* and on-deep-change*: the arguments given, the rest of the frame as a call leaves it.
void run_handler(const Cell& fn, const Cell& name, const Cell* args, uint32_t count, uint32_t) {
  call_or_raise(fn, name, Fill::arguments, args, count);
}

void init() {
  interp_state.blocks.clear();
  gc::set_fixed_root(gc::RootSlot::held_value, mark_blocks);
  if (symbol_state.block)
    set_fixed_symbols(symbol::intern("system"), symbol::intern("system-global"),
                      symbol::intern("set-path"), symbol::intern("local"),
                      symbol::intern("return"));
}

void set_fixed_symbols(uint32_t system, uint32_t system_global, uint32_t set_path,
                       uint32_t local, uint32_t return_word) {
  g_symbols = {system, system_global, set_path, local, return_word};
}

Cell current_block() {
  return interp_state.blocks.empty() ? shared_cells.unset : interp_state.blocks.back();
}

NodeId arg_cache(const Cell& fn) {
  const Cell* holder = cache_holder(fn);
  if (holder->is(TYPE_BLOCK)) return holder->node();
  return build_arg_cache(fn);
}

void set_word(const Cell& word, const Cell& value) {
  if (value.is(TYPE_UNSET)) {
    Cell w = word;
    fire(Err::script_need_value, &w);
  }
  if (!assign_direct(word, value)) {
    Cell w = word;
    context::set_word_value(w, value);
  }
}


// ---- Call records -------------------------------------------------------------------------------
//
// A call through a path naming refinements (`f/twice/plus`) resolves them against the function's
// argument cache; its record keeps that resolution for the next call from the same path. A record
// serves while the path's elements and the called value are the very cells it was made from
// (compared on each use, so no write to the path can leave it stale) and no node has been freed
// since (so the same cells still name the same spec and argument cache). A record made for a call
// by the path's head word is also that path's call site: the next call from it is made by the
// record once the path's write stamp and the word's value are seen to be the same, with no read of
// the path's cells at all.

namespace {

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
CallRecords call_records;
// Registered before anything runs, like the values cache.
[[maybe_unused]] const bool call_records_watched = (watch_frees(&call_records.unfreed), true);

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

// The plan for calling `fn` (whose argument cache is `cache`, its mandatory entries ending at `i`)
// with the refinements named by `path` from element `first` on; false when the call needs the
// general walk: an element other than a plain word, a refinement that is missing or named twice
// (the walk raises the error), more of them or of the slots than a plan holds.
bool make_plan(const Cell& fn, NodeId path, uint32_t first, uint32_t count, NodeId cache,
               uint32_t i, CallPlan& plan) {
  if (!count || count > kRecordRefinements || fn.is(TYPE_ROUTINE)) return false;
  uint32_t used = 0;
  uint32_t number[kRecordRefinements];
  for (uint32_t k = 0; k < count; k++) {
    const Cell& el = block_head(path)[first + k];
    if (!el.is(TYPE_WORD)) return false;
    Refinement r = find_refinement(cache, el);
    if (!r.number || r.number > kMaxTableRefinements || (used >> (r.number - 1)) & 1) return false;
    used |= 1u << (r.number - 1);
    plan.entry[k] = static_cast<uint16_t>(r.entry);
    number[k] = r.number;
    plan.where[k] = static_cast<uint8_t>(r.number);
    const uint32_t n = length_of(cache);
    const Cell* entries = block_head(cache);
    if (r.entry + 1 < n && entries[r.entry + 1].is(TYPE_TYPESET)) {
      plan.takes |= 1u << k;
      if (entries[r.entry + 1].fetch_kind() == FETCH_EVAL &&
          (r.entry + 3 >= n || !entries[r.entry + 3].is(TYPE_TYPESET)))
        plan.single |= 1u << k;
    }
  }
  plan.refinements = static_cast<uint8_t>(count);
  if (!fn.is(TYPE_FUNCTION)) return true;
  uint32_t slots = 0;
  extra_slots(block_head(cache), i, length_of(cache), [&](const Cell& v, uint32_t ref) {
    if (slots < kRecordSlots && v.is(TYPE_LOGIC)) plan.falses |= 1u << slots;
    for (uint32_t k = 0; k < count; k++)
      if (ref && ref == number[k]) plan.where[k] = static_cast<uint8_t>(slots);
    slots++;
  });
  if (slots > kRecordSlots) return false;
  plan.slots = static_cast<uint8_t>(slots);
  return true;
}

// The recorded plan of this call, made now when there is none; null when the call needs the
// general walk. `site` is the path's head word when it names `fn`: the record then serves the
// next call from this path by its write stamp alone (call_site).
const CallPlan* call_plan(const Cell& fn, const Cell& path, uint32_t first, NodeId cache,
                          uint32_t i, const Cell* site = nullptr) {
  CallRecords& records = call_records;
  if (!records.unfreed) {
    records.generation++;
    records.unfreed = 1;
  }
  NodeId node = path.node();
  SeriesBuffer* b = series_buffer(node);
  uint32_t length = b->used() / sizeof(Cell);
  if (first >= length) return nullptr;
  uint32_t count = length - first;
  CallRecord& rec = records.table[call_site_slot(node)];
  const Cell* elements = b->cells_head() + first;
  if (rec.path == node && rec.first == first && rec.count == count &&
      rec.generation == records.generation && same_cell(rec.fn, fn)) {
    uint32_t k = 0;
    while (k < count && same_cell(elements[k], rec.elements[k])) k++;
    if (k == count) {
      if (site && !rec.word.is(TYPE_WORD)) {
        rec.word = *site;
        rec.stamp = b->stamp;
        call_site_paths[call_site_slot(node)] = node;
      }
      return &rec.plan;
    }
  }
  CallPlan plan;
  if (!make_plan(fn, node, first, count, cache, i, plan)) return nullptr;
  rec.path = node;
  rec.first = first;
  rec.count = count;
  rec.generation = records.generation;
  rec.fn = fn;
  std::copy_n(elements, count, rec.elements);
  rec.plan = plan;
  rec.word = site ? *site : Cell{};
  rec.stamp = b->stamp;
  call_site_paths[call_site_slot(node)] = site ? node : 0;
  return &rec.plan;
}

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

}  // namespace

std::array<NodeId, kCallSites> call_site_paths{};

const Cell* site_function(const Cell& path) {
  const Cell* fn;
  return call_site(path, fn) ? fn : nullptr;
}

// ---- Evaluation ---------------------------------------------------------------------------------
//
// The evaluation loop comes in two instances: Loop<false> carries no tracing code at all, and
// Loop<true> reports every step while a tracer is installed. A run takes the one its entry
// (eval_block, eval_next, a function body, a call from C++ ...) finds in force when it starts: a
// tracer is installed and removed only by `do/trace` around an evaluation of its own, so no
// untraced run is in progress inside a traced one, nor a traced one left behind.

namespace {

// ---- Bodies in flat form ------------------------------------------------------------------------
//
// A function body run often is decoded once into flat code (evaluator/body_forms.md): one array
// of instructions over registers, frame slots and literal cells, run by one loop in the body's
// own frame, making every frame, holder cell and block scope the walk makes, in the same order.
// What was decoded is checked where it is used: each word's value (a call's function and shape,
// an operator, `either`/`if`, a value that needs no call, a word after a term that must not have
// become an operator), and the blocks' write stamps once anything has run. When a check fails
// the walk takes over at a point where it stands exactly as the flat code does: a statement of a
// block from its start (nothing of it has happened yet), or an operator of a statement whose left
// operand is placed; it runs the rest of that block, and the flat code goes on after the block.
// Nothing is decoded whose checks could fail anywhere else: arguments and conditions are values
// read without a call. When every word a form checks is global, the checks are made once for each
// count of global_kind_writes (at body entry) and skipped at their uses while the count stands.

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

// The site of the function `fn` with a two-argument call shape; false when its road is not taken.
bool road_site(const Cell& fn, RoadSite& s) {
  const Cell* routine = function::road_routine(fn);
  const Cell& holder = *cache_holder(fn);
  if (!routine || !holder.is(TYPE_BLOCK)) return false;
  const Cell& body = block_head(fn.fn_more())[MORE_BODY];
  const Cell* b = block_head(body.node()) + body.head_index();
  const Cell* either = peek_word_value(b[0]);
  if (!either || !either->is(TYPE_NATIVE) || either->fn_entry() != NATIVE_either - 1) return false;
  const uint32_t n = (routine->header & kRoutineWordsMask) >> kRoutineWordsShift;
  const uint32_t index = static_cast<uint32_t>(block_head(routine->fn_more())[MORE_ENTRY].int_value());
  const CallShape shape = call_shape_of(holder);
  if (n > 2 || index >= routine_registry.count || !routine_registry.entries[index] || !shape.usable() ||
      shape.args() != 2)
    return false;
  const Cell* entries = block_head(holder.node());
  for (uint32_t k = 0; k < 2; k++) {
    s.types[k] = 0;
    for (uint32_t t = 1; t < kTypeCount; t++) {
      // A word of the body would call a function value and refuse an unset one (road_answer).
      const bool refused = t == TYPE_UNSET || t == TYPE_FUNCTION || t == TYPE_NATIVE || t == TYPE_ACTION ||
                           t == TYPE_ROUTINE || t == TYPE_OP;
      if (!kActiveTypes[t] && (shape.untyped() || typeset_has(entries[2 * k], static_cast<TypeId>(t))) &&
          !(k < n && refused))
        s.types[k] |= 1ull << t;
    }
  }
  s.either_word = b[0];
  s.either = *either;
  s.nodes[0] = body.node(), s.nodes[1] = b[3 + n].node(), s.nodes[2] = routine->fn_spec();
  for (uint32_t k = 0; k < 3; k++) s.stamps[k] = series_buffer(s.nodes[k])->stamp;
  s.entry = routine_registry.entries[index];
  s.n = n;
  return true;
}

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

enum class FO : uint8_t {
  stmt, guard, load_local, load_lit, load_global, quick, quick_lit, quick_left, quick_left_lit,
  not_op, not_op_any, stash, stash_local, arg_type, place, place_local, place_none, place_unset, set,
  branch_false, branch_local, jump, enter_cond, end_cond, enter_paren, end_paren, call, infix_call,
  infix_open, infix_close, ret, set_call, set_close, clock, open, arg_check, run, set_open, method, case_open,
  case_test, case_block, case_close, switch_pick, switch_is, block_open, block_close, load_pick, end
};

struct FI {
  FO op;
  uint8_t r = 0;       // register, or where the result goes (0 slot 0, 1 pushed)
  uint8_t resume = 0;  // failing: 0 the statement at `at` from its start, 1 its operator at `at`
  Quick q = Quick::none;
  uint16_t seq = 0;    // the block (sequence) the instruction belongs to
  uint16_t n = 0;      // infix_call: depth; stash_local: the argument; branch_local: target
  uint32_t x = 0;      // frame slot, depth, jump target, argument number or call shape
  uint32_t at = 0;
  Cell a{}, b{}, c{}, d{};
};

// A block's statements, or a step inside a statement whose frame the flat code opened: what the
// walk finishes when a check in it fails, before it goes on with `parent`.
struct FSeq {
  enum Kind : uint8_t {
    block,  // the rest of the block; the flat code goes on at `end_pc`
    set,    // a set-word's value: the set
    call,   // a native's or action's arguments: the rest of them and the call (`open`'s instruction)
    cases,  // `case`'s conditions: the rest of the native's run from one and the call (`open`'s)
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

struct FlatForm {
  NodeId body = 0, ctx = 0;
  uint32_t head = 0;
  uint32_t clock = 0;   // series_clock when the stamps were last seen to hold
  uint32_t users = 0;   // runs in progress
  bool seen = false;    // run once: decoded at the next run
  bool walk = true;     // not decodable (or not yet decoded): the walk runs it
  bool retired = false; // replaced in the table while running: deleted by its last run
  bool counted = false;  // every word it checks is global: its checks hold while `kinds` does
  uint32_t misses = 0;   // checks failed into the walk since it was decoded
  uint64_t kinds = 0;    // global_kind_writes when the checks were last seen to hold (0: never)
  std::vector<std::pair<NodeId, uint32_t>> stamps;  // body first, each block before those in it
  std::vector<FI> code;
  std::vector<FSeq> seqs;
  std::vector<RoadSite> roads;  // FI::n of a `Quick::road` operator
};

// `flat_globals` filled from the global context.
[[gnu::noinline]] void fill_flat_globals() {
  const NodeId g = context_state.global;
  const Cell& ctx = *block_head(g);
  if (ctx.has_flag(kContextOnStack) || !ctx.context_values()) return;
  const NodeId values = ctx.context_values();
  flat_globals = ValuesCache{g, uint32_t(series_buffer(values)->used() / sizeof(Cell)), false, record_cells(values)};
}

// A word's value cell as flat code reads it (null when it has none): a global word's through
// `flat_globals`.
[[gnu::always_inline]] inline const Cell* flat_peek(const Cell& w) {
  const ValuesCache& g = flat_globals;
  if (w.word_context() == g.context && w.word_index() < g.length) [[likely]]
    return g.values + w.word_index();
  const Cell* v = peek_word_value(w);
  if (v && w.word_context() == context_state.global) fill_flat_globals();
  return v;
}

// A word set by flat code, as assign_direct sets it.
[[gnu::always_inline]] inline bool flat_assign(const Cell& w, const Cell& value) {
  const ValuesCache& g = flat_globals;
  if (w.word_context() == g.context && w.word_index() < g.length) [[likely]] {
    Cell* v = g.values + w.word_index();
    context::note_write(g.context, *v, value);
    *v = value;
    return true;
  }
  return assign_direct(w, value);
}

constexpr uint32_t kFlatSlots = 1024;
constexpr uint32_t kFlatMisses = 32;
std::array<FlatForm*, kFlatSlots> g_flat{};

inline bool stamps_hold(FlatForm& f) {
  for (const auto& [node, stamp] : f.stamps)
    if (series_buffer(node)->stamp != stamp) return false;
  f.clock = series_clock;
  return true;
}

// Decodes a body into flat code; `ok` turns false at anything it does not know.
struct FlatDecoder {
  FlatForm& f;
  NodeId ctx;
  uint32_t nslots;
  bool exits = false;  // the function's frame stops `return` and `exit`: they end the flat code
  bool ok = true;
  uint16_t seq = 0;
  uint8_t depth = 0;
  uint8_t resume = 0;  // where a check emitted now hands over
  uint32_t at = 0;

  // Where the decoding stands, to go back to when a shape is tried before another.
  struct Mark {
    size_t code, stamps, seqs;
    uint16_t seq;
    uint8_t depth, resume;
    uint32_t at;
  };
  Mark mark() const { return {f.code.size(), f.stamps.size(), f.seqs.size(), seq, depth, resume, at}; }
  void back(const Mark& m) {
    f.code.resize(m.code);
    f.stamps.resize(m.stamps);
    f.seqs.resize(m.seqs);
    seq = m.seq, depth = m.depth, resume = m.resume, at = m.at;
    ok = true;
  }

  FI& emit(FO op) {
    f.code.push_back(FI{op});
    FI& i = f.code.back();
    i.seq = seq;
    i.resume = resume;
    i.at = at;
    return i;
  }
  void fail() { ok = false; }

  // The value of the word cell at `i` (resolving a fresh word in place, as the walk does), or null.
  static const Cell* value_at(NodeId node, uint32_t i) {
    const Cell& w = block_head(node)[i];
    return w.is(TYPE_WORD) ? peek_word_value(w) : nullptr;
  }
  bool is_word(NodeId node, uint32_t i, uint32_t end) { return i < end && block_head(node)[i].is(TYPE_WORD); }
  // An operator at `i` (any), as the walk's infix look sees it.
  bool op_at_(NodeId node, uint32_t i, uint32_t end) {
    if (!is_word(node, i, end)) return false;
    const Cell* v = value_at(node, i);
    return v && v->is(TYPE_OP);
  }
  // A value that needs no call: a literal, or a word whose value is one.
  bool pure(NodeId node, uint32_t i, uint32_t end) {
    if (i >= end) return false;
    const Cell& v = block_head(node)[i];
    if (!kActiveTypes[v.type()] || v.is(TYPE_LIT_WORD)) return true;
    if (!v.is(TYPE_WORD)) return false;
    const Cell* w = value_at(node, i);
    if (!w || kWordTerms[w->type()] != Term::value) return false;
    return !(v.word_context() == ctx && v.word_index() >= nslots);
  }
  bool is_local(const Cell& w) { return w.word_context() == ctx && w.word_index() < nslots; }
  // A literal that no quick operation takes: the operation would be refused at every run.
  static bool never_quick(const Cell& v) { return !v.is(TYPE_WORD) && !v.is(TYPE_INTEGER) && !v.is(TYPE_FLOAT); }
  bool r0_never_quick = false;  // register 0 holds such a literal
  void load(NodeId node, uint32_t i, uint8_t r) {
    Cell v = block_head(node)[i];
    FO op = !v.is(TYPE_WORD) ? FO::load_lit : is_local(v) ? FO::load_local : FO::load_global;
    if (r == 0) r0_never_quick = never_quick(v);
    if (v.is(TYPE_LIT_WORD)) v.set_type(TYPE_WORD);  // its word, as the walk makes it
    FI& in = emit(op);
    in.r = r;
    in.a = v;
    if (op == FO::load_local) in.x = v.word_index();
  }
  // The quick operator standing at `i` (its word's value an op! of a native or action with a quick
  // form and a two-argument call shape): its word, value and function; false when none.
  bool quick_op(NodeId node, uint32_t i, Cell& word, Cell& value, Cell& fn, Quick& q) {
    const Cell* v = value_at(node, i);
    if (!v || !v->is(TYPE_OP)) return false;
    value = *v;
    word = block_head(node)[i];
    q = quick_for(native::op_source_type(value), value.fn_entry());
    if (native::op_source_type(value) == TYPE_FUNCTION && value.has_flag(kFunctionRoad)) q = Quick::road;
    if (q == Quick::none) return false;
    fn = value;
    fn.set_type(native::op_source_type(value));
    arg_cache(fn);  // the walk builds it at the operator's first call: its shape decides the frame
    CallShape shape = call_shape_of(*cache_holder(fn));
    return shape.usable() && shape.args() == 2;
  }
  // Register 0 op a term read without a call at `i + 1`.
  void quick_reg(NodeId node, uint32_t i, const Cell& word, const Cell& value, Quick q, bool left) {
    const Cell& r = block_head(node)[i + 1];
    if ((!left && r0_never_quick) || never_quick(r)) return fail();
    r0_never_quick = false;
    if (!r.is(TYPE_WORD)) {
      FI& in = emit(left ? FO::quick_left_lit : FO::quick_lit);
      in.a = word, in.b = value, in.c = r, in.q = q, in.x = depth;
      if (in.c.is(TYPE_LIT_WORD)) in.c.set_type(TYPE_WORD);
      if (q == Quick::road) road(in, value);
      return;
    }
    load_term(node, i + 1, 1);
    FI& in = emit(left ? FO::quick_left : FO::quick);
    in.a = word, in.b = value, in.q = q, in.x = depth;
    if (q == Quick::road) road(in, value);
  }
  // The site of the road operator `value` resolved for `in`.
  void road(FI& in, const Cell& value) {
    RoadSite s;
    Cell fn = value;
    fn.set_type(TYPE_FUNCTION);
    if (f.roads.size() > UINT16_MAX || !road_site(fn, s)) return fail();
    in.n = static_cast<uint16_t>(f.roads.size());
    f.roads.push_back(s);
  }
  // A local alone, or a local and a quick operator with a literal on its right, at `i` and ending
  // there: its parts (op word unset: none), for the instructions that take it whole.
  bool local_lit(NodeId node, uint32_t i, uint32_t end, uint32_t& slot, Cell& word, Cell& value, Quick& q,
                 Cell& lit) {
    if (i >= end || !pure(node, i, end)) return false;
    Cell v = block_head(node)[i];
    if (!v.is(TYPE_WORD) || !is_local(v)) return false;
    slot = v.word_index();
    word = Cell{};
    if (!op_at_(node, i + 1, end)) return true;
    Cell f2;
    // A road operator's answer is asked where the quick one refuses: not in these fused forms.
    if (!quick_op(node, i + 1, word, value, f2, q) || q == Quick::road || i + 2 >= end) return false;
    lit = block_head(node)[i + 2];
    if (kActiveTypes[lit.type()] || never_quick(lit) || op_at_(node, i + 3, end)) return false;
    return true;
  }
  // `pick` of a block by an integer at `i`, its two arguments values that need no call and no
  // operator after either: read where it stands, as the walk reads it without the call's frame.
  bool pick_term(NodeId node, uint32_t i, uint32_t end) {
    if (!is_word(node, i, end) || !pure(node, i + 1, end) || !pure(node, i + 2, end) ||
        op_at_(node, i + 2, end) || op_at_(node, i + 3, end))
      return false;
    const Cell* v = value_at(node, i);
    if (!v || !v->is(TYPE_ACTION) || v->fn_entry() + 1 != static_cast<uint32_t>(ActionIndex::pick)) return false;
    const Cell& s = block_head(node)[i + 1];
    const Cell& n = block_head(node)[i + 2];
    // A literal of another type would send every run to the walk.
    return (s.is(TYPE_WORD) || s.is(TYPE_BLOCK)) && (n.is(TYPE_WORD) || n.is(TYPE_INTEGER));
  }
  // The cells a term read without a call takes at `i`: 1 a value that needs no call, 3 a `pick`
  // read in place; 0 neither.
  uint32_t term_width(NodeId node, uint32_t i, uint32_t end) {
    return pure(node, i, end) ? 1 : pick_term(node, i, end) ? 3 : 0;
  }
  // The term at `i` (of `term_width`) into register `r`.
  void load_term(NodeId node, uint32_t i, uint8_t r) {
    if (!block_head(node)[i].is(TYPE_WORD) || kWordTerms[value_at(node, i)->type()] == Term::value)
      return load(node, i, r);
    if (r == 0) r0_never_quick = false;
    FI& in = emit(FO::load_pick);
    in.r = r;
    in.a = block_head(node)[i], in.b = *value_at(node, i);
    in.c = block_head(node)[i + 1], in.d = block_head(node)[i + 2];
    if (in.c.is(TYPE_WORD) && is_local(in.c)) in.x = in.c.word_index() + 1;
    if (in.d.is(TYPE_WORD) && is_local(in.d)) {
      if (in.d.word_index() >= 0xFFFF) return fail();
      in.n = uint16_t(in.d.word_index() + 1);
    }
  }
  // A value that needs no call placed where `dest` says.
  void place_term(NodeId node, uint32_t i, uint8_t dest) {
    Cell v = block_head(node)[i];
    if (v.is(TYPE_WORD) && is_local(v)) {
      FI& in = emit(FO::place_local);
      in.x = v.word_index(), in.r = dest;
      return;
    }
    load(node, i, 0);
    emit(FO::place).r = dest;
  }
  // A paren holding one value read without a call (a term and the quick operators over such terms
  // after it), to its end: the index of its last term, or 0 when it is not one.
  uint32_t pure_paren(NodeId node, uint32_t i, uint32_t end) {
    if (i >= end || !block_head(node)[i].is(TYPE_PAREN)) return 0;
    const Cell& p = block_head(node)[i];
    const NodeId pn = p.node();
    const uint32_t pend = length_of(pn);
    uint32_t k = p.head_index();
    uint32_t w = term_width(pn, k, pend);
    if (!w) return 0;
    for (k += w; k < pend; k += 1 + w) {
      Cell word, value, fn;
      Quick q;
      if (!quick_op(pn, k, word, value, fn, q) || !(w = term_width(pn, k + 1, pend))) return 0;
    }
    return k == pend ? pend : 0;
  }
  // The first term of a value read without a call, in register 0: a value that needs no call, or a
  // paren of one, read in place (nothing of it can raise or run; its cells are the form's, so its
  // block is stamped). The cells it takes; 0, nothing emitted, when it is neither.
  uint32_t first_term(NodeId node, uint32_t i, uint32_t end) {
    if (const uint32_t w = term_width(node, i, end)) {
      load_term(node, i, 0);
      return w;
    }
    if (!pure_paren(node, i, end)) return 0;
    const Cell p = block_head(node)[i];
    const NodeId pn = p.node();
    const uint32_t pend = length_of(pn);
    f.stamps.push_back({pn, series_buffer(pn)->stamp});
    uint32_t k = p.head_index();
    load_term(pn, k, 0);
    for (k += term_width(pn, k, pend); k < pend; k += 1 + term_width(pn, k + 1, pend)) {
      Cell word, value, fn;
      Quick q{};
      quick_op(pn, k, word, value, fn, q);
      quick_reg(pn, k, word, value, q, false);
    }
    return 1;
  }
  // `return` or `exit` at `i` in a function whose frame stops them: the flat code ends there, its
  // frames dropped. A value read without a call needs no frame; any other (`calls`) is made in
  // `return`'s frame as its call makes it. The index after it.
  uint32_t exit_here(NodeId node, uint32_t i, uint32_t end, bool with_value, bool calls = true) {
    const Cell word = block_head(node)[i];
    const Mark m = mark();
    FI& g = emit(FO::guard);
    g.a = word, g.b = *value_at(node, i);
    uint32_t k = i + 1;
    if (with_value) {
      k = pure_chain(node, k, end, 8);
      if (!ok) {
        if (!calls) return end;
        back(m);
        const Cell fn = *value_at(node, i);
        arg_cache(fn);
        const CallShape shape = call_shape_of(*cache_holder(fn));
        if (!shape.usable() || shape.args() != 1) return fail(), end;
        k = open_call(node, i, end, 1, word, fn, shape);
        if (!ok) return end;
        // In place of the native's run: the argument made is the body's value.
        f.code.back().op = FO::ret;
        f.code.back().r = 2;
        return k;
      }
      not_op(node, k, end);
    }
    emit(FO::ret).r = with_value;
    return k;
  }
  // The native `return` or `exit` when the word at `i` holds it and the flat code may take it; 0: not one.
  int exit_kind(NodeId node, uint32_t i, uint32_t end) {
    if (!exits || !is_word(node, i, end)) return 0;
    const Cell* w = value_at(node, i);
    if (!w || !w->is(TYPE_NATIVE)) return 0;
    return w->fn_entry() + 1 == NATIVE_return ? 1 : w->fn_entry() + 1 == NATIVE_exit ? 2 : 0;
  }
  // A value read without a call (an argument, a condition): a term and the quick operators over
  // such terms after it, in register 0; the index after it, where no operator stands.
  uint32_t pure_chain(NodeId node, uint32_t i, uint32_t end, uint32_t max_ops) {
    const uint32_t w = first_term(node, i, end);
    if (!w) return fail(), end;
    i += w;
    for (uint32_t k = 0; ok && op_at_(node, i, end); k++) {
      Cell word, value, fn;
      Quick q;
      const uint32_t rw = term_width(node, i + 1, end);
      if (k == max_ops || !quick_op(node, i, word, value, fn, q) || !rw) return fail(), end;
      quick_reg(node, i, word, value, q, false);
      i += 1 + rw;
    }
    return i;
  }
  // After a value the walk looks for an operator: a word there must not have become one. A word
  // that is not global (a local, a field) is checked at every use.
  void not_op(NodeId node, uint32_t i, uint32_t end) {
    if (!is_word(node, i, end)) return;
    if (op_at_(node, i, end)) return fail();
    const Cell& w = block_head(node)[i];
    FI& in = emit(w.word_context() == context_state.global ? FO::not_op : FO::not_op_any);
    in.a = w;
  }
  // A function's call by its word at `i` with its arguments; the arguments' checks emitted first,
  // then the call, which checks its word before anything happens; the index after it. With
  // `open_ok`, a native's or action's arguments that need calls are made in its open frame.
  uint32_t call(NodeId node, uint32_t i, uint32_t end, uint8_t dest, bool open_ok = false) {
    Cell word = block_head(node)[i], object_word, object;
    const bool by_path = word.is(TYPE_PATH);
    const Cell* v = by_path ? method_at(word, object_word, object) : value_at(node, i);
    if (!v || kWordTerms[v->type()] != Term::call || v->is(TYPE_ROUTINE)) return fail(), end;
    Cell fn = *v;
    if (fn.is(TYPE_NATIVE) && (fn.fn_entry() + 1 == NATIVE_return || fn.fn_entry() + 1 == NATIVE_if ||
                               fn.fn_entry() + 1 == NATIVE_either))
      return fail(), end;
    arg_cache(fn);
    CallShape shape = call_shape_of(*cache_holder(fn));
    if (!shape.usable() || shape.args() > kFlatArgs) return fail(), end;
    // A method is checked before its arguments: their type checks read the function's spec, and a
    // function no longer in its field may have been collected.
    if (by_path) {
      FI& m = emit(FO::method);
      m.a = word, m.b = fn, m.x = shape.bits(), m.c = object_word, m.d = object;
    }
    const Mark m = mark();
    const uint32_t k = plain_args(node, i + 1, end, word, fn, shape);
    if (ok) {
      FI& in = emit(FO::call);
      in.a = word, in.b = fn, in.x = shape.bits(), in.r = dest;
      return k;
    }
    if (!open_ok || fn.is(TYPE_FUNCTION)) return end;
    back(m);
    return open_call(node, i, end, dest, word, fn, shape);
  }
  // A call's arguments read without a call, stashed; the index after them.
  uint32_t plain_args(NodeId node, uint32_t i, uint32_t end, const Cell& word, const Cell& fn,
                      CallShape shape) {
    for (uint32_t k = 0; ok && k < shape.args(); k++) {
      uint32_t slot;
      Cell ow, ov, lit;
      Quick q = Quick::none;
      if (shape.untyped() && local_lit(node, i, end, slot, ow, ov, q, lit)) {
        FI& in = emit(FO::stash_local);
        in.x = slot, in.n = uint16_t(k), in.a = ow, in.b = ov, in.c = lit, in.q = q;
        i += ow.is(TYPE_WORD) ? 3 : 1;
        not_op(node, i, end);
        continue;
      }
      // A term alone is read straight into its argument's register; anything longer is made in
      // register 0 and stashed.
      const uint32_t w = term_width(node, i, end);
      const uint8_t r = w && !op_at_(node, i + w, end) ? uint8_t(2 + k) : 0;
      if (r) {
        load_term(node, i, r);
        i += w;
      } else {
        i = pure_chain(node, i, end, 8);
        if (!ok) return end;
      }
      not_op(node, i, end);
      if (!shape.untyped()) {
        FI& t = emit(FO::arg_type);
        t.a = word, t.b = fn, t.x = k, t.r = r;
      }
      if (!r) emit(FO::stash).x = k;
    }
    return i;
  }
  // A native's or action's call by `word` at `i` whose arguments are any expressions: its frame
  // opened once its word is checked, each argument made into it and its type checked, then its
  // entry run. A check failing inside hands the rest of the arguments and the call to the walk.
  uint32_t open_call(NodeId node, uint32_t i, uint32_t end, uint8_t dest, const Cell& word, const Cell& fn,
                     CallShape shape) {
    if (depth + 1u >= kFlatDepth || f.seqs.size() >= 0xFFFF) return fail(), end;
    const uint32_t open = uint32_t(f.code.size());
    FI& o = emit(FO::open);
    o.a = word, o.b = fn, o.x = shape.bits(), o.r = dest, o.n = depth + 1u;
    const Mark outer = mark();
    seq = uint16_t(f.seqs.size());
    depth++;
    f.seqs.push_back(FSeq{node, i, end, 0, depth, 1, false, FSeq::call, outer.seq, open});
    i++;
    for (uint32_t k = 0; k < shape.args(); k++) {
      if (i >= end) return fail(), end;
      i = statement(node, i, end, 1, true, true);
      if (!ok) return end;
      resume = 0, at = i;
      FI& t = emit(FO::arg_check);
      t.b = fn, t.x = k, t.r = shape.untyped(), t.n = depth;
    }
    seq = outer.seq, depth = outer.depth, resume = outer.resume, at = outer.at;
    FI& r = emit(FO::run);
    r.x = shape.bits(), r.r = dest;
    return i;
  }
  // A path `object/field` whose field holds a function, as the walk calls it: the function's
  // value cell; `path` turned to the field's word bound to the object, which names the call as the
  // walk names it; the object's word and value; the path's series stamped. Null for any other path.
  const Cell* method_at(Cell& path, Cell& object_word, Cell& object) {
    const NodeId pn = path.node();
    const uint32_t h = path.head_index();
    if (length_of(pn) != h + 2) return nullptr;
    const Cell* cells = block_head(pn) + h;
    if (!cells[0].is(TYPE_WORD) || !cells[1].is(TYPE_WORD)) return nullptr;
    const Cell* o = peek_word_value(cells[0]);
    PathSlot slot;
    const Cell* fn = path_cell(path, slot);
    if (!o || !o->is(TYPE_OBJECT) || !fn || !fn->is(TYPE_FUNCTION) || slot.rest || !slot.context) return nullptr;
    object_word = cells[0];
    object = *o;
    path = cells[1];
    path.set_word_context(slot.context);
    path.set_word_index(slot.index);
    f.stamps.push_back({pn, series_buffer(pn)->stamp});
    return fn;
  }
  // After the statement's left operand is placed (and perhaps code ran): its operators from `i`.
  uint32_t placed_chain(NodeId node, uint32_t i, uint32_t end, uint8_t dest, bool ran) {
    resume = 1;
    at = i;
    // Past the block's end the walk reads nothing more of it.
    if (ran && i < end) emit(FO::clock);
    while (ok && op_at_(node, i, end)) {
      Cell word, value, fn;
      Quick q;
      if (!quick_op(node, i, word, value, fn, q) || i + 1 >= end) return fail(), end;
      at = i;
      if (const uint32_t rw = term_width(node, i + 1, end)) {
        quick_reg(node, i, word, value, q, true);
        f.code.back().r = dest;
        i += 1 + rw;
        continue;
      }
      const Cell right = block_head(node)[i + 1];
      if (q == Quick::road) return fail(), end;  // its frame would run a function's body
      if (right.is(TYPE_PAREN)) {
        // The operator's frame over the left operand, the paren's values made as its right one.
        if (depth + 1u >= kFlatDepth) return fail(), end;
        FI& o = emit(FO::infix_open);
        o.c = word, o.d = value, o.q = q, o.r = dest, o.n = depth;
        FI& e = emit(FO::enter_paren);
        e.a = right, e.x = depth + 1u;
        sequence(right, 1, false);
        if (!ok) return end;
        emit(FO::end_paren);
        FI& c = emit(FO::infix_close);
        c.c = word, c.d = value, c.q = q, c.r = dest;
        i += 2;
        at = i;
        if (i < end) emit(FO::clock);
        continue;
      }
      uint32_t next = call(node, i + 1, end, 1);
      if (!ok) return end;
      // The operator and its right-hand call as one instruction: both words checked, then the
      // operator's frame, the call, the operation.
      FI& c = f.code.back();
      c.op = FO::infix_call;
      c.c = word, c.d = value, c.q = q, c.r = dest, c.n = depth;
      i = next;
      at = i;
      if (i < end) emit(FO::clock);
    }
    at = i;
    not_op(node, i, end);
    return i;
  }
  // One branch of `either`/`if` (the block `b`): empty, one value or one set-word of a value are
  // taken without a frame, as the walk takes them; anything else runs in the native's frame.
  void branch(const Cell& b, const Cell& word, const Cell& fn, uint8_t dest, NodeId node, uint32_t after,
              uint32_t end) {
    NodeId bn = b.node();
    uint32_t first = b.head_index(), bend = length_of(bn);
    uint32_t len = bend > first ? bend - first : 0;
    const Cell* h = block_head(bn) + first;
    if (int kind = exit_kind(bn, first, bend)) {
      // `return` of a value read without a call, or `exit`: nothing can raise or run while the
      // native's and the exit's frames would stand, so none is made. `return` of a call runs in
      // them, in a framed branch below.
      const Mark m = mark();
      f.stamps.push_back({bn, series_buffer(bn)->stamp});
      if (exit_here(bn, first, bend, kind == 1, false) == bend && ok) return;
      back(m);
    }
    if (len <= 1 || (h[0].is(TYPE_SET_WORD) && (len == 2 || len == 4)))
      // Taken without a frame below: its cells are read now, so its writes must be seen as a
      // framed branch's are (its sequence stamps it).
      f.stamps.push_back({bn, series_buffer(bn)->stamp});
    if (len == 0) {
      emit(FO::place_unset).r = dest;
      return;
    }
    if (len == 1) {
      // The walk takes it without a frame when it needs no call: so must this.
      if (!pure(bn, first, bend)) return fail();
      place_term(bn, first, dest);
      return;
    }
    if (h[0].is(TYPE_SET_WORD) && (len == 2 || len == 4)) {
      Cell sw = h[0], w2, v2, f2;
      Quick q{};  // set by quick_op whenever len == 4; gcc cannot see it
      if (!pure(bn, first + 1, bend)) return fail();
      if (len == 4 && !(quick_op(bn, first + 2, w2, v2, f2, q) && pure(bn, first + 3, bend))) return fail();
      load(bn, first + 1, 0);
      if (len == 4) quick_reg(bn, first + 2, w2, v2, q, false);
      FI& s = emit(FO::set);
      s.a = sw, s.r = dest;
      return;
    }
    // A framed branch: its statements are a block of their own.
    if (depth + 1u >= kFlatDepth) return fail();
    FI& e = emit(FO::enter_cond);
    e.a = word, e.b = fn, e.c = b, e.x = depth + 1u;
    sequence(b, 0, false);
    if (!ok) return;
    emit(FO::end_cond).r = dest;
    resume = 1;
    at = after;
    if (after < end) emit(FO::clock);
    not_op(node, after, end);
  }
  // `either`/`if` at `i` over a condition read without a call and branches standing as blocks,
  // nothing infix after them: as the walk takes it without its native's entry.
  uint32_t conditional(NodeId node, uint32_t i, uint32_t end, uint8_t dest, bool is_either) {
    Cell word = block_head(node)[i], fn = *value_at(node, i);
    FI& g = emit(FO::guard);
    g.a = word, g.b = fn;
    uint32_t k = i + 1;
    uint32_t slot;
    Cell ow, ov, lit;
    Quick lq = Quick::none;
    const bool fused = local_lit(node, k, end, slot, ow, ov, lq, lit);
    if (fused) {
      k += ow.is(TYPE_WORD) ? 3 : 1;
    } else if (!term_op(node, k, end)) {
      return fail(), end;
    }
    uint32_t nb = is_either ? 2 : 1;
    if (k + nb > end) return fail(), end;
    Cell b1 = block_head(node)[k], b2 = nb == 2 ? block_head(node)[k + 1] : Cell{};
    if (!b1.is(TYPE_BLOCK) || (nb == 2 && !b2.is(TYPE_BLOCK))) return fail(), end;
    uint32_t after = k + nb;
    if (op_at_(node, after, end)) return fail(), end;
    not_op(node, after, end);
    uint32_t bf = uint32_t(f.code.size());
    if (fused) {
      FI& in = emit(FO::branch_local);
      in.x = slot, in.a = ow, in.b = ov, in.c = lit, in.q = lq;
    } else {
      emit(FO::branch_false);
    }
    const uint8_t r0 = resume;
    const uint32_t a0 = at;
    branch(b1, word, fn, dest, node, after, end);
    if (!ok) return end;
    uint32_t j = uint32_t(f.code.size());
    emit(FO::jump);
    if (f.code.size() > 0xFFFF) return fail(), end;
    if (f.code[bf].op == FO::branch_local)
      f.code[bf].n = uint16_t(f.code.size());
    else
      f.code[bf].x = uint32_t(f.code.size());
    resume = r0, at = a0;
    if (nb == 2)
      branch(b2, word, fn, dest, node, after, end);
    else
      emit(FO::place_none).r = dest;
    f.code[j].x = uint32_t(f.code.size());
    return after;
  }
  // A pure term at `k` loaded into register 0, perhaps joined to the next pure term by one quick
  // operator; moves `k` past them. False when the expression is not of that shape.
  bool term_op(NodeId node, uint32_t& k, uint32_t end) {
    const uint32_t w = first_term(node, k, end);
    if (!w) return false;
    k += w;
    if (op_at_(node, k, end)) {
      Cell w2, v2, f2;
      Quick q;
      const uint32_t rw = term_width(node, k + 1, end);
      if (!quick_op(node, k, w2, v2, f2, q) || !rw) return false;
      quick_reg(node, k, w2, v2, q, false);
      k += 1 + rw;
    }
    return true;
  }
  // A statement at `i`; the index after it. A block's first statement needs no head index (the
  // block's own) and no stack cut: the block's entry takes its safe point.
  // An argument (`arg`) is an expression as a statement is, but neither a set-word nor an exit.
  uint32_t statement(NodeId node, uint32_t i, uint32_t end, uint8_t dest, bool first, bool arg = false) {
    resume = 0;
    at = i;
    if (!first) emit(FO::stmt).x = depth;
    Cell v = block_head(node)[i];
    if (v.is(TYPE_SET_WORD)) {
      if (arg) return fail(), end;
      const Mark m = mark();
      if (i + 1 < end &&
          (block_head(node)[i + 1].is(TYPE_PATH) || (is_word(node, i + 1, end) && !pure(node, i + 1, end)))) {
        const uint32_t k = set_call(node, i, end, dest);
        if (ok) return k;
      } else {
        // Set without the set-word's frame when its value is a term perhaps joined to another by
        // one quick operator, as the walk sets it.
        uint32_t k = i + 1;
        if (term_op(node, k, end) && !op_at_(node, k, end)) {
          not_op(node, k, end);
          FI& in = emit(FO::set);
          in.a = v, in.r = dest;
          return k;
        }
      }
      back(m);
      return set_value(node, i, end, dest);
    }
    if (pure(node, i, end) && !op_at_(node, i + 1, end)) {
      not_op(node, i + 1, end);
      place_term(node, i, dest);
      return i + 1;
    }
    if (pure(node, i, end)) {
      uint32_t k = i + 1;
      load(node, i, 0);
      while (ok && op_at_(node, k, end)) {
        Cell word, value, fn;
        Quick q;
        if (!quick_op(node, k, word, value, fn, q) || k + 1 >= end) return fail(), end;
        const uint32_t rw = term_width(node, k + 1, end);
        if (!rw) {
          emit(FO::place).r = dest;
          return placed_chain(node, k, end, dest, false);
        }
        quick_reg(node, k, word, value, q, false);
        k += 1 + rw;
      }
      not_op(node, k, end);
      emit(FO::place).r = dest;
      return k;
    }
    if (v.is(TYPE_PAREN)) {
      if (depth + 1u >= kFlatDepth) return fail(), end;
      FI& e = emit(FO::enter_paren);
      e.a = v, e.x = depth + 1u;
      sequence(v, dest, false);
      if (!ok) return end;
      emit(FO::end_paren);
      return placed_chain(node, i + 1, end, dest, true);
    }
    if (!v.is(TYPE_WORD) && !v.is(TYPE_PATH)) return fail(), end;
    if (int kind = exit_kind(node, i, end)) return arg ? (fail(), end) : exit_here(node, i, end, kind == 1);
    const Cell* w = value_at(node, i);
    if (w && w->is(TYPE_NATIVE) && (w->fn_entry() + 1 == NATIVE_either || w->fn_entry() + 1 == NATIVE_if))
      return conditional(node, i, end, dest, w->fn_entry() + 1 == NATIVE_either);
    if (w && w->is(TYPE_NATIVE) && w->fn_entry() + 1 == NATIVE_case) {
      const Mark m = mark();
      const uint32_t k = case_of(node, i, end, dest);
      if (ok) return placed_chain(node, k, end, dest, true);
      back(m);
    }
    if (w && w->is(TYPE_NATIVE) && (w->fn_entry() + 1 == NATIVE_switch || w->fn_entry() + 1 == NATIVE_unless)) {
      const Mark m = mark();
      const uint32_t k = w->fn_entry() + 1 == NATIVE_switch ? switch_of(node, i, end, dest) : unless_of(node, i, end, dest);
      if (ok) return placed_chain(node, k, end, dest, true);
      back(m);
    }
    uint32_t k = call(node, i, end, dest, true);
    if (!ok) return end;
    return placed_chain(node, k, end, dest, true);
  }
  // A set-word at `i` whose value starts with a call: the set-word's frame, the call and the
  // operators after it pushed into it, then the set, as the walk sets it. The call's checks come
  // before the frame; what fails after the call hands the rest of the value, the set and the rest
  // of the block to the walk.
  uint32_t set_call(NodeId node, uint32_t i, uint32_t end, uint8_t dest) {
    if (depth + 1u >= kFlatDepth || f.seqs.size() >= 0xFFFF) return fail(), end;
    uint32_t k = call(node, i + 1, end, 1);
    if (!ok) return end;
    FI& c = f.code.back();
    c.op = FO::set_call;
    c.c = block_head(node)[i];
    c.n = depth + 1u;
    const uint16_t outer = seq;
    seq = uint16_t(f.seqs.size());
    depth++;
    f.seqs.push_back(FSeq{node, i, end, 0, depth, 1, false, FSeq::set, outer});
    k = placed_chain(node, k, end, 1, true);
    depth--;
    seq = outer;
    if (!ok) return end;
    set_close(block_head(node)[i], dest);
    return k;
  }
  // The set closing a set-word's frame; a local's names its frame slot (`x`, plus one).
  void set_close(const Cell& word, uint8_t dest) {
    FI& c = emit(FO::set_close);
    c.r = dest;
    if (is_local(word)) c.x = word.word_index() + 1;
  }
  // A set-word at `i` whose value is any other expression: the set-word's frame, the value made
  // into it, the set. A check failing inside hands the rest of the value, the set and the rest of
  // the block to the walk.
  uint32_t set_value(NodeId node, uint32_t i, uint32_t end, uint8_t dest) {
    if (i + 1 >= end || depth + 1u >= kFlatDepth || f.seqs.size() >= 0xFFFF) return fail(), end;
    FI& o = emit(FO::set_open);
    o.a = block_head(node)[i], o.x = depth + 1u;
    const Mark outer = mark();
    seq = uint16_t(f.seqs.size());
    depth++;
    f.seqs.push_back(FSeq{node, i, end, 0, depth, 1, false, FSeq::set, outer.seq});
    const uint32_t k = statement(node, i + 1, end, 1, true, true);
    seq = outer.seq, depth = outer.depth, resume = outer.resume, at = outer.at;
    if (!ok) return end;
    set_close(block_head(node)[i], dest);
    return k;
  }
  // `case` at `i` over a block of conditions read without a call, each before a block: the
  // conditions tested in turn, the chosen block run as a sequence in the native's frames made as
  // it makes them. Until a block runs nothing can raise or run, so a chosen block of one value read
  // without a call, or none chosen, needs no frame. A check failing before a block runs hands the
  // native's run from that condition to the walk.
  uint32_t case_of(NodeId node, uint32_t i, uint32_t end, uint8_t dest) {
    // An operator after the block takes the block as its left operand, not case's result.
    if (i + 1 >= end || !block_head(node)[i + 1].is(TYPE_BLOCK) || op_at_(node, i + 2, end)) return fail(), end;
    const Cell cases = block_head(node)[i + 1];
    const NodeId cn = cases.node();
    const uint32_t first = cases.head_index(), cend = length_of(cn);
    if (first >= cend || depth + 1u >= kFlatDepth || f.seqs.size() >= 0xFFFF) return fail(), end;
    const uint32_t open = uint32_t(f.code.size());
    if (open > 0xFFFF) return fail(), end;  // the blocks name it in 16 bits
    FI& o = emit(FO::case_open);
    o.a = block_head(node)[i], o.b = *value_at(node, i), o.c = cases, o.x = i + 2, o.r = dest;
    f.stamps.push_back({cn, series_buffer(cn)->stamp});
    const Mark outer = mark();
    seq = uint16_t(f.seqs.size());
    f.seqs.push_back(FSeq{cn, first, cend, 0, depth, dest, false, FSeq::cases, outer.seq, open});
    std::vector<uint32_t> chosen;  // each chosen block's jump past the rest
    for (uint32_t k = first; k < cend;) {
      resume = 0, at = k;
      // The walk reads a condition that is an unset value by a call, which refuses it.
      if (block_head(cn)[k].is(TYPE_UNSET) || !term_op(cn, k, cend) || k >= cend ||
          !block_head(cn)[k].is(TYPE_BLOCK))
        return fail(), end;
      const uint32_t test = uint32_t(f.code.size());
      emit(FO::case_test);
      const Cell b = block_head(cn)[k];
      const NodeId bn = b.node();
      if (length_of(bn) == b.head_index() + 1 && pure(bn, b.head_index(), length_of(bn))) {
        f.stamps.push_back({bn, series_buffer(bn)->stamp});
        place_term(bn, b.head_index(), dest);
        chosen.push_back(uint32_t(f.code.size()));
        emit(FO::jump);
        f.code[test].x = uint32_t(f.code.size());
        k++;
        continue;
      }
      FI& e = emit(FO::case_block);
      e.a = b, e.x = depth + 1u, e.n = uint16_t(open);
      sequence(b, 0, false);
      if (!ok) return end;
      emit(FO::case_close).r = dest;
      chosen.push_back(uint32_t(f.code.size()));
      emit(FO::jump);
      f.code[test].x = uint32_t(f.code.size());
      k++;
    }
    emit(FO::place_none).r = dest;
    for (uint32_t j : chosen) f.code[j].x = uint32_t(f.code.size());
    seq = outer.seq, resume = outer.resume, at = outer.at;
    return i + 2;
  }
  // `switch` at `i` over a value read without a call and a block of cases: the block to run found
  // as the native finds it, then run as a sequence in the native's frames made as it makes them.
  // Until a block runs nothing can raise or run, so a block of one value read without a call, or
  // none found, needs no frame.
  uint32_t switch_of(NodeId node, uint32_t i, uint32_t end, uint8_t dest) {
    const Cell word = block_head(node)[i], fn = *value_at(node, i);
    FI& g = emit(FO::guard);
    g.a = word, g.b = fn;
    const uint32_t k = pure_chain(node, i + 1, end, 8);
    // The cases block, no operator after it (it would take the block as its left operand).
    if (!ok || k >= end || !block_head(node)[k].is(TYPE_BLOCK) || op_at_(node, k + 1, end)) return fail(), end;
    const Cell cases = block_head(node)[k];
    const NodeId cn = cases.node();
    const uint32_t cend = length_of(cn);
    if (depth + 1u >= kFlatDepth) return fail(), end;
    f.stamps.push_back({cn, series_buffer(cn)->stamp});
    emit(FO::switch_pick).a = cases;
    std::vector<uint32_t> chosen;  // each block's jump past the rest
    for (uint32_t p = cases.head_index(); p < cend; p++) {
      const Cell b = block_head(cn)[p];
      if (!b.is(TYPE_BLOCK)) continue;
      const uint32_t test = uint32_t(f.code.size());
      emit(FO::switch_is).c = make_integer(int32_t(p));
      native_block(b, word, fn, cases, dest);
      if (!ok) return end;
      chosen.push_back(uint32_t(f.code.size()));
      emit(FO::jump);
      f.code[test].x = uint32_t(f.code.size());
    }
    emit(FO::place_none).r = dest;
    for (uint32_t j : chosen) f.code[j].x = uint32_t(f.code.size());
    return k + 1;
  }
  // The block `b` run by the native `fn` (called by `word`, its first argument in R[0], its second
  // `arg`) as the native runs it; one value read without a call is placed with no frame.
  void native_block(const Cell& b, const Cell& word, const Cell& fn, const Cell& arg, uint8_t dest) {
    const NodeId bn = b.node();
    if (length_of(bn) == b.head_index() + 1 && pure(bn, b.head_index(), length_of(bn))) {
      f.stamps.push_back({bn, series_buffer(bn)->stamp});
      place_term(bn, b.head_index(), dest);
      return;
    }
    FI& e = emit(FO::block_open);
    e.a = b, e.b = fn, e.c = word, e.d = arg, e.x = depth + 1u;
    sequence(b, 0, false);
    if (ok) emit(FO::block_close).r = dest;
  }
  // `unless` at `i` over a condition read without a call and a block: none when the condition is
  // true, else the block run as the native runs it.
  uint32_t unless_of(NodeId node, uint32_t i, uint32_t end, uint8_t dest) {
    const Cell word = block_head(node)[i], fn = *value_at(node, i);
    FI& g = emit(FO::guard);
    g.a = word, g.b = fn;
    uint32_t k = i + 1;
    // An operator after the block would take the block as its left operand.
    if (!term_op(node, k, end) || k >= end || !block_head(node)[k].is(TYPE_BLOCK) || op_at_(node, k + 1, end) ||
        depth + 1u >= kFlatDepth)
      return fail(), end;
    const Cell b = block_head(node)[k];
    const uint32_t bf = uint32_t(f.code.size());
    emit(FO::branch_false);
    emit(FO::place_none).r = dest;
    const uint32_t j = uint32_t(f.code.size());
    emit(FO::jump);
    f.code[bf].x = uint32_t(f.code.size());
    native_block(b, word, fn, b, dest);
    f.code[j].x = uint32_t(f.code.size());
    return k + 1;
  }
  // A block's statements, one level deeper than the code around it.
  void sequence(const Cell& block, uint8_t dest, bool in_body) {
    NodeId node = block.node();
    f.stamps.push_back({node, series_buffer(node)->stamp});
    const uint16_t outer = seq;
    const uint8_t r0 = resume;
    const uint32_t a0 = at;
    if (f.seqs.size() >= 0xFFFF) return fail();
    seq = uint16_t(f.seqs.size());
    if (!in_body) depth++;
    uint32_t first = block.head_index(), end = length_of(node);
    f.seqs.push_back(FSeq{node, first, end, 0, depth, dest, in_body});
    if (first >= end) emit(FO::place_unset).r = dest;
    for (uint32_t i = first; ok && i < end;) i = statement(node, i, end, dest, i == first);
    f.seqs[seq].end_pc = uint32_t(f.code.size());
    if (!in_body) depth--;
    seq = outer, resume = r0, at = a0;
  }
};

// Whether every check of a word's value in the form holds now (with `global_only`, false as soon
// as one checks a word that is not global: its value changes without a write the count sees).
[[gnu::noinline]] bool checks_hold(const FlatForm& f, bool global_only) {
  const NodeId g = context_state.global;
  auto same = [&](const Cell& word, const Cell& value) {
    if (global_only && word.word_context() != g) return false;
    const Cell* v = peek_word_value(word);
    return v && same_cell(*v, value);
  };
  // A method call's words are checked at every use (the `method` before it), never by the count.
  bool method = false;
  for (const FI& i : f.code) {
    const bool by_method = method;
    method = false;
    switch (i.op) {
      case FO::method:
        method = true;
        break;
      case FO::guard:
      case FO::quick:
      case FO::quick_lit:
      case FO::quick_left:
      case FO::quick_left_lit:
      case FO::call:
      case FO::set_call:
      case FO::open:
      case FO::case_open:
      case FO::load_pick:
        if (!by_method && !same(i.a, i.b)) return false;
        break;
      case FO::infix_call:
        if ((!by_method && !same(i.a, i.b)) || !same(i.c, i.d)) return false;
        break;
      case FO::infix_open:
        if (!same(i.c, i.d)) return false;
        break;
      case FO::stash_local:
      case FO::branch_local:
        if (i.q != Quick::none && !same(i.a, i.b)) return false;
        break;
      case FO::not_op: {
        if (global_only && i.a.word_context() != g) return false;
        const Cell* v = peek_word_value(i.a);
        if (v && v->is(TYPE_OP)) return false;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// The form's checks seen to hold at this count of kind changes: skipped at their uses until it moves.
[[gnu::noinline]] void recount_kinds(FlatForm& f) {
  if (checks_hold(f, false)) f.kinds = global_kind_writes;
}

// The body's flat code, or null when the walk runs it: decoded at its second run.
// `fn` null: a loop's body, run in the loop's frame (its results go to slot 0, where the walk's
// `return` does not end it; no word is a local).
[[gnu::noinline]] FlatForm* flat_decode(const Cell* fn, const Cell& body, FlatForm*& slot) {
  FlatForm* f = slot;
  const NodeId ctx = fn ? fn->fn_context() : 0;
  const bool same = f && f->body == body.node() && f->ctx == ctx && f->head == body.head_index();
  if (!same || f->users) {
    if (f) {
      if (f->users)
        f->retired = true;
      else
        delete f;
    }
    f = slot = new FlatForm;
    f->body = body.node();
    f->ctx = ctx;
    f->head = body.head_index();
    f->seen = true;
    f->stamps.push_back({body.node(), series_buffer(body.node())->stamp});
    f->clock = series_clock;
    return nullptr;
  }
  f->stamps.clear();
  f->code.clear();
  f->seqs.clear();
  f->walk = true;
  FlatDecoder d{*f, ctx, fn ? static_cast<uint32_t>(stack::top() - stack::base()) : 0};
  d.exits = fn && !fn->has_flag(kFunctionPassesExits);
  d.sequence(body, fn ? 1 : 0, true);
  d.emit(FO::end);
  if (d.ok) {
    f->walk = false;
    // The decoder read each word's value as it checks it: they hold now.
    f->counted = checks_hold(*f, true);
    f->kinds = f->counted ? global_kind_writes : 0;
  } else {
    f->code.clear();
    f->seqs.clear();
    f->stamps.resize(1);
    f->stamps[0] = {body.node(), series_buffer(body.node())->stamp};
  }
  f->clock = series_clock;
  f->seen = false;
  f->misses = 0;
  return f->walk ? nullptr : f;
}

template <bool T>
struct Loop {
  // Whether events fire now: never in the untraced loop.
  static bool tracing() {
    if constexpr (T) return zem::tracing();
    return false;
  }
  // Whether a tracer is installed: the traced loop takes the general paths, which report.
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

  // One expression at `index` in a frame of its own (eval_next); a result pushed untraced is made
  // where it goes, with no frame to hold it.
  static uint32_t next(const Cell& block, uint32_t& index, Dest dest) {
    BlockScope scope(block);
    interp_state.blocks.back().set_head_index(index);
    Cursor c{block.node(), index, length_of(block.node())};
    if (!tracing()) {
      const bool pushed = dest == Dest::push;
      if (!pushed) stack::push_body_frame(kInterpNativeFrame);
      gc::safe_point();
      View w = view_of(c);
      if (c.index >= w.limit) {
        place(shared_cells.unset, dest);
      } else {
        if (uint32_t st = exit_code(expression_at(w, c, dest, Reach::expression, false))) return st;
        index = c.index;
      }
      if (!pushed) {
        Cell result = *stack::base();
        drop_frame();
        stack::set_single_result(result);
      }
      return EXIT_NONE;
    }
    stack::push_body_frame(kInterpNativeFrame);
    if (!at(c)) {
      stack::set_single_result(shared_cells.unset);
    } else if (uint32_t st = exit_code(expression(c, Dest::result))) {
      return st;
    }
    index = c.index;
    Cell result = *stack::base();
    drop_frame();
    place(result, dest);
    return EXIT_NONE;
  }

  // An argument that is not evaluated, or none left where one is: a get-word argument takes the
  // next value as it is, a lit-word argument too but for a paren, get-word or get-path, which give
  // their values. At the end a lit-word argument that takes unset gets it; any other raises no-arg.
  [[gnu::noinline]] static uint32_t fetch_quoted(NodeId cache, uint32_t at, uint32_t kind,
                                          const CallContext& cc) {
    const Cell* v = cc.c ? interp::at(*cc.c) : nullptr;
    if (!v || kind == FETCH_EVAL) {
      if (v || kind != FETCH_LIT || !typeset_has(block_head(cache)[at], TYPE_UNSET))
        fire_no_arg(cc, cache, at);
      stack::push_value(shared_cells.unset);
      return EXIT_NONE;
    }
    Cell val = *v;
    cc.c->index++;
    if (kind == FETCH_GET) {
      stack::push_value(val);
    } else if (val.is(TYPE_PAREN)) {
      if (uint32_t st = run_paren(val, Dest::push)) return st;
    } else if (val.is(TYPE_GET_WORD)) {
      stack::push_value(*word_value(val));
    } else if (val.is(TYPE_GET_PATH)) {
      if (uint32_t st = eval_path(val, cc.c, PathMode::get, Dest::push)) return st;
    } else {
      stack::push_value(val);
    }
    if (tracing()) trace::fire(TRACE_FETCH, cc.c->node, cc.c->index - 1, *(stack::top() - 1));
    return EXIT_NONE;
  }

  // The argument of the cache entry at `at` (of fetch kind `kind`) as the newest cell, its type
  // checked.
  [[gnu::always_inline]] static inline uint32_t fetch_arg(NodeId cache, uint32_t at, uint32_t kind,
                                                   const CallContext& cc, Reach reach) {
    uint32_t st;
    if (kind != FETCH_EVAL || !cc.c || !eval_argument(*cc.c, reach, st))
      st = fetch_quoted(cache, at, kind, cc);
    if (st) return st;
    // Re-read: the evaluation may have moved the cache's buffer.
    TypeId got = (stack::top() - 1)->type();
    if (!typeset_has(block_head(cache)[at], got)) fire_expect_arg(cc, cache, at, got);
    return EXIT_NONE;
  }

  // A refinement the call uses: its flag set (function!, in frame slot `flag_slot`) or its table
  // entry filled (natives), and its arguments (from the argument cache's `entry` on) fetched in spec
  // order.
  static uint32_t use_refinement(NodeId cache, bool is_function, uint32_t entry, uint32_t flag_slot,
                                 uint32_t number, int32_t* refs, const CallContext& cc) {
    const uint32_t n = length_of(cache);
    if (is_function) {
      stack::base()[flag_slot] = shared_cells.true_value;
      uint32_t arg = flag_slot + 1;
      for (uint32_t j = entry + 1; j < n; j += 2) {
        const Cell& e = block_head(cache)[j];
        if (!e.is(TYPE_TYPESET)) break;
        if (e.fetch_kind() == FETCH_RETURN) continue;  // `return:` after a refinement's arguments
        if (uint32_t st = fetch_arg(cache, j, e.fetch_kind(), cc, Reach::expression)) return st;
        stack::base()[arg++] = *--stack_state.top;
      }
    } else {
      refs[number - 1] = static_cast<int32_t>(stack::top() - stack::base());
      for (uint32_t j = entry + 1; j < n; j += 2) {
        const Cell& e = block_head(cache)[j];
        if (!e.is(TYPE_TYPESET)) break;
        if (uint32_t st = fetch_arg(cache, j, e.fetch_kind(), cc, Reach::expression)) return st;
      }
    }
    return EXIT_NONE;
  }

  // Collects the arguments of the call whose frame is current; natives and actions are called.
  static uint32_t fetch_arguments(const Cell& fn, const CallContext& cc, const CallInfo& info) {
    NodeId cache = arg_cache(fn);
    TypeId ftype = fn.type();
    bool is_function = ftype == TYPE_FUNCTION;
    bool table = ftype == TYPE_NATIVE || ftype == TYPE_ACTION;
    uint32_t n = length_of(cache);
    // Only the entries of the refinements the value has are read; they start absent.
    int32_t refs[kMaxTableRefinements];
    if (table && n) {
      const Cell& last = block_head(cache)[n - 1];
      if (last.is(TYPE_INTEGER))
        std::fill_n(refs, std::min(static_cast<uint32_t>(last.int_value()), kMaxTableRefinements),
                    -1);
    }
    uint32_t i = 0;
    if (cc.infix) {
      // The left operand, already in slot 0, is the first argument (an op's first spec entry is a
      // plain word).
      TypeId left = stack::base()->type();
      if (!typeset_has(block_head(cache)[0], left)) fire_expect_arg(cc, cache, 0, left);
      i = 2;
    }
    for (; i < n; i += 2) {
      const Cell& e = block_head(cache)[i];
      if (!e.is(TYPE_TYPESET)) break;
      uint32_t kind = e.fetch_kind();
      if (kind == FETCH_RETURN) continue;
      if (uint32_t st = fetch_arg(cache, i, kind, cc, cc.infix ? Reach::term : Reach::expression))
        return st;
    }
    const uint32_t mandatory = static_cast<uint32_t>(stack::top() - stack::base());
    if (info.path && !enabled() && !cc.infix) {
      if (const CallPlan* recorded = call_plan(fn, *info.path, info.path_index, cache, i)) {
        // Copied: the calls its arguments make may take its record.
        const CallPlan plan = *recorded;
        for (uint32_t k = 0; k < plan.slots; k++)
          stack::push_value((plan.falses >> k) & 1 ? shared_cells.false_value : shared_cells.none);
        for (uint32_t k = 0; k < plan.refinements; k++)
          if (uint32_t st = use_refinement(cache, is_function, plan.entry[k], mandatory + plan.where[k],
                                           plan.where[k], refs, cc))
            return st;
        return table ? run_table_entry(fn, refs) : EXIT_NONE;
      }
    }
    // function!: frame index of each refinement's flag, by refinement number.
    uint32_t flag_slot[kMaxTableRefinements];  // set before it is read
    // A function! gets each refinement's flag (false) with none for each of its arguments, and its
    // locals.
    if (is_function)
      extra_slots(block_head(cache), i, n, [&](const Cell& v, uint32_t number) {
        if (number && number <= kMaxTableRefinements)
          flag_slot[number - 1] = static_cast<uint32_t>(stack::top() - stack::base());
        stack::push_value(v);  // pushes move no buffer: the entries stay where they are
      });
    if (info.path) {
      // Refinements named by the path, in its order.
      uint32_t used = 0;
      const Cell name = error_name_of(cc);
      NodeId path = info.path->node();
      for (uint32_t p = info.path_index; p < length_of(path); p++) {
        Cell el = block_head(path)[p];
        bool on = refinement_used(el);
        Refinement r = resolve_refinement(cache, el, name, *info.path, used);
        if (!on) continue;
        if (r.number > kMaxTableRefinements) fire(Err::internal_not_done);
        if (uint32_t st = use_refinement(cache, is_function, r.entry,
                                         is_function ? flag_slot[r.number - 1] : 0, r.number, refs, cc))
          return st;
      }
    }
    if (tracing()) trace::call(fn, name_of(cc));
    if (!table) return EXIT_NONE;
    return run_table_entry(fn, refs);
  }



  // The one loop over a block's expressions, from the cursor to its end, in the current frame:
  // each result goes where `dest` says and those before the last are dropped (the top goes back to
  // where it was at the start). In the running function's own body (`in_body`) a `return` ends the
  // loop with its value as the newest cell. An empty run gives unset.
  [[gnu::always_inline]] static inline Step run_values(Cursor& c, Dest dest, bool in_body = false) {
    if (c.index >= c.end || (tracing() && !at(c))) {
      place(shared_cells.unset, dest);
      return Step::ok;
    }
    return values_from(c, dest, in_body, true, stack::top());
  }

  // The same loop from an expression of the block at the cursor (not its first one unless
  // `first`), the results placed from `start`: also where a body's flat form hands a block's rest
  // to the walk.
  [[gnu::always_inline]] static inline Step values_from(Cursor& c, Dest dest, bool in_body, bool first,
                                                        Cell* start) {
    // By index: nested evaluations grow the vector and move its cells.
    size_t current = interp_state.blocks.size() - 1;
    for (;; first = false) {
      interp_state.blocks[current].set_head_index(c.index);
      gc::safe_point();
      // One look at the block per expression: a block that shrank under the run ends it here.
      View w = view_of(c);
      if (c.index >= w.limit) {
        if (first) place(shared_cells.unset, dest);
        return Step::ok;
      }
      stack_state.top = start;  // the result before goes only once another follows it
      Step s = expression_at(w, c, dest, Reach::expression, in_body);
      if (s != Step::ok && s != Step::settled) return s;
      if (c.index >= c.end) return Step::ok;
    }
  }

  [[gnu::always_inline]] static inline uint32_t run_block(const Cell& block, bool keep) {
    BlockScope scope(block);
    stack::push_body_frame(kEvalFrame);
    Cursor c = cursor_of(block);
    if (tracing()) trace::fire(TRACE_ENTER, c.node, c.index, shared_cells.none);
    if (uint32_t st = exit_code(run_values(c, Dest::result))) return st;
    if (tracing()) trace::fire(TRACE_EXIT, c.node, c.end, *stack::base());
    if (keep)
      stack::pop_frame_keep_result();
    else
      stack::pop_frame();
    return EXIT_NONE;
  }

  // A paren traced: a frame of its own, as its enter and exit events show it.
  [[gnu::noinline]] static uint32_t eval_traced_paren(Cursor& c, Dest dest) {
    stack::push_body_frame(kInterpNativeFrame);
    trace::fire(TRACE_ENTER, c.node, c.index, shared_cells.none);
    if (uint32_t st = exit_code(run_values(c, Dest::result))) return st;
    if (tracing()) trace::fire(TRACE_EXIT, c.node, c.end, *stack::base());
    Cell result = *stack::base();
    drop_frame();
    place(result, dest);
    return EXIT_NONE;
  }

  // A paren's values are made where its result goes, without a frame of their own.
  [[gnu::always_inline]] static inline uint32_t run_paren(const Cell& paren, Dest dest) {
    BlockScope scope(paren);
    Cursor c = cursor_of(paren);
    if (tracing()) [[unlikely]]
      return eval_traced_paren(c, dest);
    stack::check_machine_stack();
    return exit_code(run_values(c, dest));
  }


  // `left op right` written over `left` without a call: two numbers under a quick operator, or
  // the operands of an operator made from a road function that its routine answers (untraced).
  [[gnu::always_inline]] static inline bool quick_operator(const Cell& op, Cell& left, const Cell& right) {
    const TypeId source = native::op_source_type(op);
    if (source == TYPE_FUNCTION)
      return !enabled() && op.has_flag(kFunctionRoad) && road_operator(op, left, right);
    return quick(quick_for(source, op.fn_entry()), left, right);
  }

  // The quick operator `op` at the cursor applied in place to `left` when its operands allow it
  // and the right one is a literal or a word's value: true when done (the cursor past both).
  [[gnu::always_inline]] static inline bool quick_in_place(const View& v, Cursor& c, Cell* left,
                                                    const Cell& op) {
    const TypeId source = native::op_source_type(op);
    if (quick_for(source, op.fn_entry()) == Quick::none &&
        !(source == TYPE_FUNCTION && op.has_flag(kFunctionRoad)))
      return false;
    if (c.index + 1 >= v.limit) return false;
    const Cell* r = v.head + c.index + 1;
    if (r->is(TYPE_WORD) && !(r = peek_word_value(*r))) return false;
    if (!quick_operator(op, *left, *r)) return false;
    c.index += 2;
    stack_state.top = left + 1;
    return true;
  }

  // The expression at the cursor, which stands inside the view taken after its safe point: the one
  // classification of its first term. A term that needs no call is read through the view, the
  // quick operators after it applied in place; a word calling a function goes straight to
  // `call_word`; anything else is `expression`'s.
  [[gnu::always_inline]] static inline Step expression_at(const View& w, Cursor& c, Dest dest, Reach reach,
                                                   bool in_body) {
    const Cell* v = w.head + c.index;
    const Cell* value;
    if (tracing()) return expression(c, dest, reach, in_body);
    PathSlot slot;
    Term term = classify(*v, value, &slot);
    // Already past its safe point: the term is read where it stands.
    if (term == Term::other) {
      if (v->is(TYPE_SET_WORD)) {
        // Its value is a whole expression: no operator follows it.
        Cell word = *v;
        c.index++;
        Step s = eval_set_word(word, c, dest);
        return s == Step::settled ? Step::ok : s;
      }
      return term_expression(*v, c, dest, reach, in_body);
    }
    Cell* start_top = stack::top();
    Step s;
    if (term == Term::value) {
      place(*value, dest);
      c.index++;
      if (reach == Reach::term) return Step::ok;
      Cell* left = dest == Dest::push ? start_top : stack::base();
      s = Step::settled;
      while (const Cell* op = op_at(w, c.index)) {
        if (!quick_in_place(w, c, left, *op)) {
          uint32_t st = infix_entry(w, *op, c, dest, left);
          s = exit_step(st ? st : eval_infix(c, dest, start_top));
          break;
        }
      }
    } else if (v->is(TYPE_PATH)) {
      Cell path = *v;
      c.index++;
      s = call_method(*value, path, slot, c, dest);
      if (s == Step::ok && reach == Reach::expression) s = exit_step(infix_after(c, dest, start_top));
    } else {
      Cell name = *v;
      c.index++;
      s = call_word(*value, name, c, dest, in_body);
      if (s == Step::ok && reach == Reach::expression) s = exit_step(infix_after(c, dest, start_top));
    }
    if (s != Step::ok && s != Step::settled) return s;
    // A call may have started tracing: the expression's event is then due.
    if (tracing() && dest == Dest::result) trace::fire_here(TRACE_EXPR, *stack::base());
    return Step::ok;
  }

  // An evaluated argument pushed as the newest cell, its status in `st`; false when the block has
  // no value left (nothing done).
  [[gnu::always_inline]] static inline bool eval_argument(Cursor& c, Reach reach, uint32_t& st) {
    gc::safe_point();  // the start of the argument's expression: nothing moves before the push
    View w = view_of(c);
    if (c.index >= w.limit) return false;
    st = exit_code(expression_at(w, c, Dest::push, reach, false));
    return true;
  }


  // Checks an operator's operand (the newest cell), of the cache entry at `at`, against its types.
  static inline void check_operand(const CallContext& cc, const Cell& fn, CallShape shape, uint32_t at) {
    TypeId got = (stack::top() - 1)->type();
    if (shape.untyped() && got != TYPE_UNSET) return;
    NodeId cache = arg_cache(fn);  // read now: an evaluation may have moved it
    if (!typeset_has(block_head(cache)[at], got)) fire_expect_arg(cc, cache, at, got);
  }

  // An operator whose function has a usable call shape of two arguments, nothing traced: the left
  // operand is slot 0 of its frame, the right one (a single term) is fetched after it, and both are
  // checked as the general call checks them.
  [[gnu::noinline]] static uint32_t infix_shaped(const Cell& fn, CallShape shape, const Cell& word,
                                          Cursor& c, Dest dest) {
    stack::check_machine_stack();
    HeldScope held(fn, true);
    bool is_function = fn.is(TYPE_FUNCTION);
    stack::push_frame_sym(is_function ? kInterpFunctionFrame : kInterpNativeFrame,
                          word.word_symbol(), word.word_context());
    stack_state.top = stack_state.base + 1;
    CallContext cc{&word, &c, true};
    Quick q = quick_of(fn);
    Cell* a = stack::base();
    // A quick operator takes any number as its left operand, and two numbers need no entry.
    if (q == Quick::none || !(a[0].is(TYPE_INTEGER) || a[0].is(TYPE_FLOAT)))
      check_operand(cc, fn, shape, 0);
    uint32_t st;
    if (!eval_argument(c, Reach::term, st)) fire_no_arg(cc, arg_cache(fn), 2);
    if (st) return st;
    if (q != Quick::none && quick(q, a[0], a[1])) {
      stack::keep_one_result();
    } else {
      check_operand(cc, fn, shape, 2);
      if ((st = is_function ? run_shaped<true>(fn, shape) : run_shaped<false>(fn, shape))) return st;
    }
    Cell result = *stack::base();
    drop_frame();
    place(result, dest);
    return EXIT_NONE;
  }

  // The infix operator `op` standing at the cursor (in the view `v`), applied to the left operand
  // `left` (slot 0, or the newest cell).
  [[gnu::always_inline]] static inline uint32_t infix_call(const View& v, const Cell& op, Cursor& c,
                                                    Dest dest, Cell* left) {
    if (!tracing() && quick_in_place(v, c, left, op)) return EXIT_NONE;
    return infix_entry(v, op, c, dest, left);
  }

  // The same once its quick form is known not to apply: the operator's function is called.
  static uint32_t infix_entry(const View& v, const Cell& op, Cursor& c, Dest dest, Cell* left) {
    Cell fn = op;
    fn.set_type(native::op_source_type(op));
    Cell word = v.head[c.index];
    if (!enabled() && !fn.is(TYPE_ROUTINE)) {
      CallShape shape = call_shape_of(*cache_holder(fn));
      if (shape.usable() && shape.args() == 2) {
        c.index++;
        stack_state.top = left;
        return infix_shaped(fn, shape, word, c, dest);
      }
    }
    if (tracing()) trace::fire(TRACE_FETCH, c.node, c.index, word);
    c.index++;
    stack_state.top = left;
    CallInfo info;
    info.name = &word;
    info.infix = true;
    return call_fn(fn, &c, dest, info);
  }

  // Infix operators, left to right, after a term: the result just made (slot 0, or the newest cell
  // at `start_top` when pushed) is the operator's left operand.
  static uint32_t eval_infix(Cursor& c, Dest dest, Cell* start_top) {
    for (;;) {
      View v = view_of(c);
      const Cell* op = op_at(v, c.index);
      if (!op) return EXIT_NONE;
      if (uint32_t st = infix_call(v, *op, c, dest, dest == Dest::push ? start_top : stack::base()))
        return st;
    }
  }

  // The infix operators after a term, if any: the first one seen through the view taken here, the
  // loop the rest.
  [[gnu::always_inline]] static inline uint32_t infix_after(Cursor& c, Dest dest, Cell* start_top) {
    View v = view_of(c);
    const Cell* op = op_at(v, c.index);
    if (!op) return EXIT_NONE;
    if (uint32_t st = infix_call(v, *op, c, dest, dest == Dest::push ? start_top : stack::base()))
      return st;
    return eval_infix(c, dest, start_top);
  }

  // ---- return, if and either ----------------------------------------------------------------------

  // `return` standing in a function's body with a value that needs no call and no operator after
  // it: nothing can raise or run while its frame would stand, so the body ends here without one.
  // Answers false, having run only the expression's safe point, when the value needs more. The
  // cursor stands on the value.
  [[gnu::noinline]] static bool return_plain(Cursor& c) {
    gc::safe_point();
    View w = view_of(c);  // a collection keeps the block's cells but may move them
    const Cell* term = plain_term(w.head[c.index]);
    if (!term || op_at(w, c.index + 1)) return false;
    stack::push_value(*term);
    c.index++;
    return true;
  }

  // `return` with its value at the cursor: the call without the argument walk (the one argument
  // takes any value), so that ending a function with it costs little. In the body itself the body
  // just ends here.
  [[gnu::noinline]] static Step eval_return(Cursor& c, const Cell& name, bool in_body) {
    if (in_body && return_plain(c)) return Step::body_returned;
    stack::check_machine_stack();
    stack::push_frame_sym(kInterpNativeFrame, name.word_symbol(), name.word_context());
    uint32_t st;
    if (!eval_argument(c, Reach::expression, st)) fire(Err::internal_not_done);  // the caller saw it
    if (st) return exit_step(st);
    if (!in_body) return exit_step(stack::unwind_function_exit(true, false));
    Cell result = *(stack::top() - 1);
    drop_frame();
    stack::push_value(result);
    return Step::body_returned;
  }

  // A value read without a call: a plain term, perhaps joined to a plain number by one quick
  // operator, read into `value`; `next` becomes the index after it and `op` the operator value that
  // follows it (null: none), of which the value is then only the left operand.
  [[gnu::always_inline]] static inline bool read_plain_value(const View& w, uint32_t index, Cell& value,
                                                      uint32_t& next, const Cell*& op) {
    const Cell* term = index < w.limit ? plain_term(w.head[index]) : nullptr;
    if (!term) return false;
    value = *term;
    next = index + 1;
    op = op_at(w, next);
    if (op && next + 1 < w.limit) {
      const Cell* right = plain_term(w.head[next + 1]);
      if (right && quick_operator(*op, value, *right)) {
        next += 2;
        op = op_at(w, next);
      }
    }
    return true;
  }

  // True when the `n` branches of an if/either stand as blocks from `index` and no operator follows
  // them: they can be taken as they stand.
  [[gnu::always_inline]] static inline bool branches_in_place(const View& w, uint32_t index, uint32_t n) {
    uint32_t after = index + n;
    return after <= w.limit && w.head[index].is(TYPE_BLOCK) &&
           (n == 1 || w.head[index + 1].is(TYPE_BLOCK)) && !op_at(w, after);
  }

  // Ends an if/either call: its result (slot 0) goes where the caller wants it, the frame and the
  // holder cell below it go.
  [[gnu::always_inline]] static inline void end_conditional(Cell* holder, Dest dest, const Cell& name) {
    Cell result = *stack::base();
    drop_frame();
    stack_state.top = holder;
    place(result, dest);
    if (tracing()) trace::returned(placed(dest), name);
  }

  // The rest of an if/either call once its frame stands: the arguments taken from the cursor (the
  // condition given when `known`), checked, and the branch run.
  [[gnu::noinline]] static uint32_t conditional_call(const Cell& fn, Cursor& c, const Cell& name, Dest dest,
                                              bool is_either, Cell* holder, bool known,
                                              const Cell& cond, uint32_t cond_next) {
    uint32_t n = is_either ? 2 : 1;
    CallContext cc{&name, &c, false};
    uint32_t i = 2, count = is_either ? 6 : 4;
    const uint32_t cond_at = c.index;
    if (known) {
      stack::push_value(cond);
      c.index = cond_next;
    } else {
      uint32_t st;
      if (!eval_argument(c, Reach::expression, st)) fire_no_arg(cc, arg_cache(fn), 0);
      if (st) return st;
    }
    View w = view_of(c);
    if (branches_in_place(w, c.index, n)) {
      Cell* dst = stack_state.top;
      if (dst + n >= stack_state.limit) stack::overflow();
      dst[0] = w.head[c.index];
      if (n == 2) dst[1] = w.head[c.index + 1];
      stack_state.top = dst + n;
      c.index += n;
      i = count;
    }
    for (; i < count; i += 2) {
      uint32_t st;
      if (!eval_argument(c, Reach::expression, st)) fire_no_arg(cc, arg_cache(fn), i);
      if (st) return st;
      // The condition takes any value, the branches blocks: the spec is read only for an error.
      TypeId got = (stack::top() - 1)->type();
      if (got == TYPE_BLOCK) continue;
      NodeId cache = arg_cache(fn);
      if (!typeset_has(block_head(cache)[i], got)) fire_expect_arg(cc, cache, i, got);
    }
    if (tracing()) trace::call(fn, name);
    const Cell* a = stack::base();
    if (is_either && a[0].is(TYPE_UNSET)) {
      // An unset condition is named by the word its expression starts with, else by `either`.
      const Cell* start = cond_at < c.end ? &block_head(c.node)[cond_at] : nullptr;
      Cell word = start && start->is(TYPE_WORD) ? *start : name;
      cell_is_true(a[0], true, &word);
    }
    bool yes = is_true(a[0]);
    if (!yes && !is_either) {
      stack::set_single_result(make_none());
    } else {
      Cell branch = a[yes ? 1 : 2];
      if (tracing()) {
        if (uint32_t st = eval_block(branch, true)) return st;
      } else {
        // The branch's values are made in this frame, its arguments no longer needed.
        BlockScope scope(branch);
        stack::reset_arguments();
        Cursor bc = cursor_of(branch);
        if (uint32_t st = exit_code(run_values(bc, Dest::result))) return st;
      }
      stack::keep_one_result();
    }
    end_conditional(holder, dest, name);
    return EXIT_NONE;
  }

  // A branch that is one set-word and its value read without a call (as eval_set_word reads it),
  // set here when the word needs no change notification: true when done. A value that ends the
  // branch has no operator after it.
  [[gnu::always_inline]] static inline bool set_plain(const Cursor& bc, Cell& value) {
    const View w = view_of(bc);
    const Cell& word = w.head[bc.index];
    uint32_t next;
    const Cell* op;
    return word.is(TYPE_SET_WORD) && read_plain_value(w, bc.index + 1, value, next, op) &&
           next == w.limit && !value.is(TYPE_UNSET) && assign_direct(word, value);
  }

  // `if` and `either`: the call's frame and arguments as call_function makes them, the branch run
  // from here without the native's entry. The usual shape, `cond [...] [...]` with nothing infix
  // after the branches, takes the branch blocks as they stand; a condition read without a call is
  // known before the frame is pushed, and when the branch it picks is empty, one plain term or one
  // set-word of such a term (perhaps joined to another by a quick operator), or `if` picks none,
  // nothing can raise or run, and the call needs no frame (Step::settled).
  [[gnu::noinline]] static Step eval_conditional(const Cell& fn, Cursor& c, const Cell& name, Dest dest,
                                          bool is_either) {
    Cell cond;
    uint32_t cond_next = 0;
    const Cell* cond_op;
    bool known = false, in_place = false;
    Cell branch;  // known and in place: the branch picked, code to run at `bc`
    Cursor bc;
    Cell set_value;
    uint32_t n = is_either ? 2 : 1;
    gc::safe_point();  // the condition's expression starts here
    View w = view_of(c);
    if (read_plain_value(w, c.index, cond, cond_next, cond_op) && !cond_op &&
        !cond.is(TYPE_UNSET)) {
      known = true;
      in_place = branches_in_place(w, cond_next, n);
      if (in_place) {
        bool yes = is_true(cond);
        const Cell* picked = nullptr;
        if (!yes && !is_either) {
          picked = &shared_cells.none;
        } else {
          branch = w.head[cond_next + (yes ? 0 : 1)];
          bc = cursor_of(branch);
          if (bc.index >= bc.end)
            picked = &shared_cells.unset;
          else if (bc.index + 1 == bc.end)
            picked = plain_term(block_head(bc.node)[bc.index]);
          else if (set_plain(bc, set_value))
            picked = &set_value;
        }
        c.index = cond_next + n;
        if (picked) {
          Cell result = *picked;
          place(result, dest);
          return Step::settled;
        }
      }
    }
    stack::check_machine_stack();
    Cell* holder = stack::push_value(fn);
    stack::push_frame_sym(kInterpNativeFrame, name.word_symbol(), name.word_context());
    if (known && in_place) {
      // The branch's values are made in this frame; the block scope keeps the branch alive.
      BlockScope scope(branch);
      if (uint32_t st = exit_code(run_values(bc, Dest::result))) return exit_step(st);
      end_conditional(holder, dest, name);  // the branch may have turned tracing on
      return Step::ok;
    }
    return exit_step(conditional_call(fn, c, name, dest, is_either, holder, known, cond, cond_next));
  }

  // ---- Calls by a word ----------------------------------------------------------------------------

  // The mandatory arguments of a call shape, evaluated onto the frame and checked.
  [[gnu::always_inline]] static inline uint32_t fetch_shaped(NodeId cache, CallShape shape, Cursor& c,
                                                      const Cell& name, uint32_t from = 0) {
    uint32_t args = shape.args();
    for (uint32_t k = from; k < args; k++) {
      uint32_t st;
      if (!eval_argument(c, Reach::expression, st)) {
        CallContext cc{&name, &c, false};
        fire_no_arg(cc, cache, 2 * k);
      }
      if (st) return st;
      TypeId got = (stack::top() - 1)->type();
      if (shape.untyped() && got != TYPE_UNSET) continue;
      if (!typeset_has(block_head(cache)[2 * k], got)) {
        CallContext cc{&name, &c, false};
        fire_expect_arg(cc, cache, 2 * k, got);
      }
    }
    return EXIT_NONE;
  }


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
      int32_t refs[kMaxTableRefinements];
      std::fill_n(refs, shape.extra(), -1);
      return run_table_entry(fn, refs);
    }
  }

  // `pick` of a block by an integer, both plain terms with no operator after either: the cell is
  // read where it stands, without the call's frame (nothing can raise or run while it would
  // stand). False, with nothing done, otherwise.
  [[gnu::always_inline]] static inline bool pick_in_place(Cursor& c, Dest dest) {
    const View w = view_of(c);
    if (c.index + 2 > w.limit || op_at(w, c.index + 1) || op_at(w, c.index + 2)) return false;
    const Cell* s = plain_term(w.head[c.index]);
    if (!s || !s->is(TYPE_BLOCK)) return false;
    const Cell* n = plain_term(w.head[c.index + 1]);
    if (!n || !n->is(TYPE_INTEGER)) return false;
    const Cell result = pick_cell(*s, *n);
    c.index += 2;
    place(result, dest);
    return true;
  }

  // `pick` of the block `s` by the integer `n`.
  [[gnu::always_inline]] static inline Cell pick_cell(const Cell& s, const Cell& n) {
    const int64_t p = series::pick_position(s, n.int_value());
    return p < 0 ? shared_cells.none : *block::cell_at_index(s, static_cast<uint32_t>(p));
  }

  // A function!, native! or action! called by its word with no refinements, its call shape usable
  // and nothing traced: the frame is filled from the shape without the argument walk.
  template <bool is_function>
  [[gnu::noinline]] static uint32_t call_shaped(const Cell& fn_in, NodeId cache, CallShape shape,
                                                Cursor& c, const Cell& name, Dest dest) {
    if constexpr (!is_function)
      if (fn_in.is(TYPE_ACTION) && fn_in.fn_entry() + 1 == static_cast<uint32_t>(ActionIndex::pick) &&
          pick_in_place(c, dest))
        return EXIT_NONE;
    stack::check_machine_stack();
    Cell* holder = stack::push_value(fn_in);
    stack::push_frame_sym(is_function ? kInterpFunctionFrame : kInterpNativeFrame,
                          name.word_symbol(), name.word_context());
    if (uint32_t st = fetch_shaped(cache, shape, c, name)) return st;
    if (uint32_t st = run_shaped<is_function>(*holder, shape)) return st;
    Cell result = *stack::base();
    drop_frame();
    stack_state.top = holder;
    place(result, dest);
    return EXIT_NONE;
  }

  // A call through a path naming refinements, its call shape usable, the refinements planned by its
  // record and nothing traced: the frame is filled as call_shaped fills it, then the plan's slots
  // and each refinement's arguments, without the argument walk.
  template <bool is_function>
  [[gnu::noinline]] static uint32_t call_planned(const Cell& fn_in, NodeId cache, CallShape shape,
                                                 const CallPlan& recorded, Cursor& c,
                                                 const Cell& name, Dest dest) {
    const CallPlan plan = recorded;  // copied: the calls its arguments make may take its record
    stack::check_machine_stack();
    Cell* holder = stack::push_value(fn_in);
    stack::push_frame_sym(is_function ? kInterpFunctionFrame : kInterpNativeFrame,
                          name.word_symbol(), name.word_context());
    if (uint32_t st = fetch_shaped(cache, shape, c, name)) return st;
    const uint32_t mandatory = shape.args();
    int32_t refs[kMaxTableRefinements];
    if constexpr (is_function) {
      for (uint32_t k = 0; k < plan.slots; k++)
        stack::push_value((plan.falses >> k) & 1 ? shared_cells.false_value : shared_cells.none);
    } else {
      std::fill_n(refs, shape.extra(), -1);
    }
    CallContext cc{&name, &c, false, holder->type()};
    for (uint32_t k = 0; k < plan.refinements; k++) {
      const uint32_t bit = 1u << k;
      if (!(plan.takes & bit) || (plan.single & bit)) {
        // Its flag or its table entry, and its one evaluated argument if it takes one: what
        // use_refinement does, without the walk over its entries.
        if constexpr (is_function)
          stack::base()[mandatory + plan.where[k]] = shared_cells.true_value;
        else
          refs[plan.where[k] - 1] = static_cast<int32_t>(stack::top() - stack::base());
        if (plan.single & bit) {
          if (uint32_t st = fetch_arg(cache, plan.entry[k] + 1, FETCH_EVAL, cc, Reach::expression))
            return st;
          if constexpr (is_function) stack::base()[mandatory + plan.where[k] + 1] = *--stack_state.top;
        }
        continue;
      }
      if (uint32_t st = use_refinement(cache, is_function, plan.entry[k], mandatory + plan.where[k],
                                       plan.where[k], refs, cc))
        return st;
    }
    if (uint32_t st = is_function ? run_function_body(*holder) : run_table_entry(*holder, refs))
      return st;
    Cell result = *stack::base();
    drop_frame();
    stack_state.top = holder;
    place(result, dest);
    return EXIT_NONE;
  }

  // The one entry of calls by a word (see the top of the file). `fn` may be the word's value cell:
  // it is read before anything can move it.
  [[gnu::always_inline]] static inline Step call_word(const Cell& fn, const Cell& name, Cursor& c,
                                               Dest dest, bool in_body) {
    if (!enabled()) [[likely]] {
      TypeId t = fn.type();
      if (t == TYPE_NATIVE) {
        uint32_t slot = fn.fn_entry();
        if (slot + 1 == NATIVE_return && at(c))
          return eval_return(c, name, in_body && dest == Dest::push);
        NativeEntry entry = slot < kNativeSlots ? natives_table.entries[slot] : nullptr;
        if (entry == &native_if || entry == &native_either) {
          Cell f = fn;
          return eval_conditional(f, c, name, dest, entry == &native_either);
        }
      }
      if (t != TYPE_ROUTINE) {
        const Cell& holder = *cache_holder(fn);
        CallShape shape = call_shape_of(holder);
        if (shape.usable())
          return exit_step(t == TYPE_FUNCTION
                               ? call_shaped<true>(fn, holder.node(), shape, c, name, dest)
                               : call_shaped<false>(fn, holder.node(), shape, c, name, dest));
      }
    }
    Cell f = fn;
    CallInfo info;
    info.name = &name;
    return exit_step(call_fn(f, &c, dest, info));
  }

  // A call through a path naming refinements, made by call_planned when the call has a usable
  // shape and a plan and nothing is traced (st: its status); false, with nothing done, otherwise.
  [[gnu::always_inline]] static inline bool call_by_plan(const Cell& fn, const Cell& name,
                                                         const Cell& path, uint32_t first, Cursor& c,
                                                         Dest dest, uint32_t& st, bool site = false) {
    TypeId t = fn.type();
    if (t == TYPE_ROUTINE || traced_loop()) return false;
    const Cell& holder = *cache_holder(fn);
    CallShape shape = call_shape_of(holder);
    if (!shape.usable()) return false;
    const CallPlan* plan =
        call_plan(fn, path, first, holder.node(), 2 * shape.args(), site ? &name : nullptr);
    if (!plan) return false;
    st = t == TYPE_FUNCTION ? call_planned<true>(fn, holder.node(), shape, *plan, c, name, dest)
                            : call_planned<false>(fn, holder.node(), shape, *plan, c, name, dest);
    return true;
  }

  // The call a path whose call site holds (call_site) made last time, by its word and plan; false,
  // nothing done, when the function's call shape is not usable.
  [[gnu::always_inline]] static inline bool call_at_site(const Cell& fn_cell, const Cell& path, Cursor& c,
                                                         Dest dest, uint32_t& st) {
    const CallRecord& rec = site_record(path);
    const Cell fn = fn_cell, name = rec.word;
    const Cell& holder = *cache_holder(fn);
    const CallShape shape = call_shape_of(holder);
    if (!shape.usable()) return false;
    st = fn.is(TYPE_FUNCTION) ? call_planned<true>(fn, holder.node(), shape, rec.plan, c, name, dest)
                              : call_planned<false>(fn, holder.node(), shape, rec.plan, c, name, dest);
    return true;
  }

  // A path found to be a call site by `classify`: its call, or the path's own road.
  [[gnu::noinline]] static Step site_call(const Cell& fn, const Cell& path, Cursor& c, Dest dest) {
    uint32_t st;
    if (call_at_site(fn, path, c, dest, st)) return exit_step(st);
    return eval_call_path(path, c, dest);
  }

  // The word that names a method call through a path: the field's own word, bound as the object's
  // path step binds it.
  [[gnu::always_inline]] static inline Cell method_name(const Cell& path, const PathSlot& slot) {
    Cell field = block_head(path.node())[slot.rest ? slot.rest - 1 : length_of(path.node()) - 1];
    field.set_word_context(slot.context);
    field.set_word_index(slot.index);
    return field;
  }

  // The call of the function `fn` a field holds, met on `path` where `slot` says (a method call):
  // by the field's word, with the path's elements after it as its refinements.
  [[gnu::always_inline]] static inline Step call_method(const Cell& fn_cell, const Cell& path,
                                                        const PathSlot& slot, Cursor& c, Dest dest) {
    if (!slot.rest) {
      Cell fn = fn_cell;
      return call_word(fn, method_name(path, slot), c, dest, false);
    }
    if (slot.rest == kPathSite) return site_call(fn_cell, path, c, dest);
    Cell fn = fn_cell;
    uint32_t st;
    if (call_by_plan(fn, method_name(path, slot), path, slot.rest, c, dest, st)) return exit_step(st);
    return exit_step(eval_path(path, &c, PathMode::call, dest));
  }

  // A path that starts an expression, when the path walk would make a call at once or read a
  // value: a function named by the head word with refinements its record has planned, a field or a
  // block's cell `path_cell` reads, or a field holding a function (a method call, by the field's
  // word). Anything else, and any error, takes the path walk.
  [[gnu::noinline]] static Step eval_call_path(const Cell& path, Cursor& c, Dest dest) {
    if constexpr (!T) {
      const Cell* site_fn;
      uint32_t st;
      if (call_site(path, site_fn) && call_at_site(*site_fn, path, c, dest, st)) return exit_step(st);
      NodeId node = path.node();
      const SeriesBuffer* b = series_buffer(node);
      const uint32_t first = path.head_index(), length = b->used() / sizeof(Cell);
      const Cell* cells = b->cells_head() + first;
      if (first + 1 < length && cells[0].is(TYPE_WORD)) {
        Cell name = cells[0];
        const Cell* v = word_value(name);
        const TypeId t = v->type();
        if (any_function(t)) {
          Cell fn = *v;
          uint32_t st;
          if (call_by_plan(fn, name, path, first + 1, c, dest, st, true)) return exit_step(st);
        } else if (t == TYPE_OBJECT || t == TYPE_BLOCK) {
          PathSlot slot;
          if (const Cell* p = path_cell(path, slot)) {
            Term term = kWordTerms[p->type()];
            if (term == Term::value) {
              place(*p, dest);
              return Step::ok;
            }
            if (term == Term::call && slot.context) return call_method(*p, path, slot, c, dest);
          }
        }
      }
    }
    return exit_step(eval_path(path, &c, PathMode::call, dest));
  }

  // ---- Other terms --------------------------------------------------------------------------------

  // A set-word and the expression that gives its value. A value made of a plain term, perhaps
  // joined to another by a quick operator, is set without the set-word's frame when the word
  // needs no change notification: nothing can raise or run while that frame would stand
  // (Step::settled). Otherwise the frame is pushed with the value read; when an operator follows
  // it, that value is its left operand.
  [[gnu::noinline]] static Step eval_set_word(const Cell& val, Cursor& c, Dest dest) {
    Cell* left = nullptr;
    Cell value;
    uint32_t next;
    const Cell* op;
    View w{nullptr, 0};
    if (!tracing() && read_plain_value(w = view_of(c), c.index, value, next, op)) {
      if (!op && !value.is(TYPE_UNSET) && assign_direct(val, value)) {
        c.index = next;
        place(value, dest);
        return Step::settled;
      }
      // The set-word's frame with the value read as its slot 1 (not read twice); an operator
      // already found takes it as its left operand.
      stack::push_frame(kInterpNativeFrame, val);
      stack::push_value(val);
      left = stack::push_value(value);
      c.index = next;
      if (op) {
        // The quick form of this operator on these operands was just refused.
        if (uint32_t st = infix_entry(w, *op, c, Dest::push, left)) return exit_step(st);
        if (uint32_t st = eval_infix(c, Dest::push, left)) return exit_step(st);
      }
    }
    if (!left) {
      stack::push_frame(kInterpNativeFrame, val);
      stack::push_value(val);
      uint32_t st;
      if (!eval_argument(c, Reach::expression, st)) fire(Err::script_need_value, &val);
      if (st) return exit_step(st);
    }
    if (tracing()) trace::fire_here(TRACE_SET, stack::base()[1], &val);
    finish_set(dest);
    return Step::ok;
  }

  // The set-word's frame (the set-word, its value) ends: the word set, the value placed. Inline in
  // the walk's set-word; out of line (flat_finish_set) for the flat code.
  [[gnu::always_inline]] static inline void finish_set(Dest dest) {
    Cell result = stack::base()[1];
    if (result.is(TYPE_UNSET) || !assign_direct(stack::base()[0], result))
      set_word(stack::base()[0], result);
    drop_frame();
    place(result, dest);
  }
  [[gnu::noinline]] static void flat_finish_set(Dest dest) { finish_set(dest); }

  // The terms that are not words, set-words, parens, paths or function values.
  [[gnu::noinline]] static uint32_t eval_other_term(Cell val, Cursor& c, Dest dest) {
    switch (val.type()) {
      case TYPE_SET_PATH: {
        if (!at(c)) fire(Err::script_need_value, &val);
        // A value read without a call and set through a field or a block's cell: nothing can raise
        // or run while the path's frame would stand. Where that set is refused, the walk sets the
        // value read.
        bool read = false;
        Cell value;
        if (!tracing()) {
          View w = view_of(c);
          uint32_t next;
          const Cell* op;
          if (read_plain_value(w, c.index, value, next, op) && !op) {
            c.index = next;
            if (path_assign(val, value)) {
              place(value, dest);
              return EXIT_NONE;
            }
            read = true;
          }
        }
        // The value is made first: the code that held the path may drop it meanwhile.
        PathScope scope(val);
        stack::push_frame_sym(kInterpNativeFrame, g_symbols.set_path, 0);
        if (read)
          stack::push_value(value);
        else if (uint32_t st = exit_code(expression(c, Dest::push)))
          return st;
        if (tracing()) trace::fire_here(TRACE_SET, stack::base()[0], &val);
        if (read || !path_assign(val, stack::base()[0]))
          if (uint32_t st = eval_path(val, nullptr, PathMode::set, Dest::push, stack::base()))
            return st;
        Cell result = stack::base()[0];
        drop_frame();
        place(result, dest);
        return EXIT_NONE;
      }
      case TYPE_GET_WORD:
        place(*word_value(val), dest);
        return EXIT_NONE;
      case TYPE_LIT_WORD:
        val.set_type(TYPE_WORD);
        place(val, dest);
        return EXIT_NONE;
      case TYPE_GET_PATH:
        return eval_path(val, &c, PathMode::get, dest);
      case TYPE_LIT_PATH:
        val.set_type(TYPE_PATH);
        place(val, dest);
        return EXIT_NONE;
      case TYPE_OP:
        fire(Err::internal_not_done, &val);
      case TYPE_ISSUE: {
        uint32_t sym = canonical(val.word_symbol());
        const Cell* next = at(c);
        if (next && next->is(TYPE_BLOCK) && g_symbols.system &&
            (sym == canonical(g_symbols.system) || sym == canonical(g_symbols.system_global)))
          fire(Err::internal_zem_system);
        place(val, dest);
        return EXIT_NONE;
      }
      default:
        place(val, dest);
        return EXIT_NONE;
    }
  }

  // One expression at the cursor with its infix operators (unless `reach` is a term), its result
  // where `dest` says.
  static Step expression(Cursor& c, Dest dest, Reach reach = Reach::expression, bool in_body = false) {
    gc::safe_point();
    const Cell* v = at(c);
    if (!v) {
      place(shared_cells.unset, dest);
      return Step::ok;
    }
    Cell val = *v;  // the tracer runs code that may move the block
    if (tracing()) trace::fire(TRACE_FETCH, c.node, c.index, val);
    return term_expression(val, c, dest, reach, in_body);
  }

  // The expression whose first term `val` stands at the cursor, read after its safe point.
  static Step term_expression(Cell val, Cursor& c, Dest dest, Reach reach, bool in_body) {
    Cell* start_top = stack::top();
    c.index++;
    Step s = Step::ok;
    switch (val.type()) {
      case TYPE_WORD: {
        const Cell* w = word_value(val);
        TypeId t = w->type();
        if (any_function(t)) {
          s = call_word(*w, val, c, dest, in_body);
        } else if (t == TYPE_UNSET) {
          fire(Err::script_no_value, &val);
        } else if (t == TYPE_OP) {
          fire(Err::script_no_op_arg, &val);
        } else {
          place(*w, dest);
        }
        break;
      }
      case TYPE_SET_WORD:
        s = eval_set_word(val, c, dest);
        break;
      case TYPE_PAREN:
        s = exit_step(run_paren(val, dest));
        break;
      case TYPE_PATH:
        s = eval_call_path(val, c, dest);
        break;
      case TYPE_NATIVE:
      case TYPE_ACTION:
      case TYPE_FUNCTION:
      case TYPE_ROUTINE:
        s = exit_step(call_fn(val, &c, dest, CallInfo{}));
        break;
      default:
        if (kActiveTypes[val.type()])
          s = exit_step(eval_other_term(val, c, dest));
        else
          place(val, dest);
    }
    if (s == Step::ok) {
      if (reach == Reach::expression)
        if (uint32_t st = infix_after(c, dest, start_top)) return exit_step(st);
    } else if (s != Step::settled) {
      return s;
    }
    if (tracing() && dest == Dest::result) trace::fire_here(TRACE_EXPR, *stack::base());
    return Step::ok;
  }

  // ---- Function bodies ----------------------------------------------------------------------------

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

  // A failed check at `i`: the walk goes on from there, the cursor threading its steps, each
  // finished as the walk finishes it before the one that holds it (`FSeq::parent`): an argument's
  // operators, the rest of a call's arguments and the call (`FSeq::call`), a set-word's value and the
  // set (`FSeq::set`), up to the rest of the block (from the statement's start, or from its
  // operator with the left operand placed), the results placed from `starts` by each step's depth.
  // The flat code goes on after that block. A `return` the walk meets in the body itself ends the
  // body, as the flat code's end would.
  [[gnu::noinline]] static uint32_t flat_resume(FlatForm& f, const FI& i, Cell* const* starts,
                                                uint32_t& end_pc) {
    // A form whose checks keep failing (an operand type the quick operations refuse, a word given
    // another function) costs its run and the walk's: past kFlatMisses the body is the walk's.
    if (++f.misses == kFlatMisses) f.walk = true;
    const FSeq* s = &f.seqs[i.seq];
    Cursor c{s->node, i.at, s->end};
    bool placed = i.resume;  // the step's value stands; an operator may follow it at the cursor
    bool first = i.at == s->first;
    for (uint32_t st;; s = &f.seqs[s->parent]) {
      switch (s->kind) {
        case FSeq::call:
          if (placed && (st = eval_infix(c, Dest::push, starts[s->depth]))) return st;
          if ((st = finish_call(c, f.code[s->open]))) return st;
          placed = true;
          break;
        case FSeq::cases: {
          const FI& o = f.code[s->open];
          flat_case_open(o);
          if ((st = case_from(o.c, c.index, false, 0))) return st;
          flat_call_end(Dest(o.r));
          const FSeq& p = f.seqs[s->parent];
          c = Cursor{p.node, o.x, p.end};
          placed = true;
          first = false;
          break;
        }
        case FSeq::set:
          st = EXIT_NONE;
          if (placed) {
            st = eval_infix(c, Dest::push, starts[s->depth]);
          } else if (!eval_argument(c, Reach::expression, st)) {
            const Cell word = stack::base()[0];
            fire(Err::script_need_value, &word);
          }
          if (st) return st;
          flat_finish_set(Dest(f.seqs[s->parent].dest));
          if (c.index >= c.end) {
            end_pc = f.seqs[s->parent].end_pc;
            return EXIT_NONE;
          }
          placed = first = false;
          break;
        case FSeq::block: {
          end_pc = s->end_pc;
          const Dest dest = Dest(s->dest);
          Cell* start = starts[s->depth];
          if (placed) {
            if ((st = eval_infix(c, dest, start))) return st;
            if (c.index >= c.end) return EXIT_NONE;
            first = false;
          }
          return exit_code(values_from(c, dest, s->in_body, first, start));
        }
      }
    }
  }

  // The walk's end of a call whose frame the flat code opened (`open`), some of its arguments made:
  // those checked, the rest fetched from the cursor, the call run.
  static uint32_t finish_call(Cursor& c, const FI& open) {
    const CallShape shape = CallShape::from_bits(open.x);
    const NodeId cache = arg_cache(open.b);
    const uint32_t made = static_cast<uint32_t>(stack::top() - stack::base());
    for (uint32_t k = 0; k < made; k++) {
      const TypeId got = stack::base()[k].type();
      if (!(shape.untyped() && got != TYPE_UNSET) && !typeset_has(block_head(cache)[2 * k], got)) {
        CallContext cc{&open.a, &c, false};
        fire_expect_arg(cc, cache, 2 * k, got);
      }
    }
    if (uint32_t st = fetch_shaped(cache, shape, c, open.a, made)) return st;
    return flat_run(open);
  }

  // A native's or action's call whose arguments stand in its frame (`i.x` its shape), its result
  // placed where `i.r` says.
  [[gnu::noinline]] static uint32_t flat_run(const FI& i) {
    return flat_entry(stack::base() - 1, CallShape::from_bits(i.x), Dest(i.r));
  }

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

  // The frame of a native that runs a block (`switch`, `unless`) as its call makes it: its holder,
  // the frame named by its word, its two arguments (`i` its `block_open`).
  [[gnu::always_inline]] static inline void flat_block_open(const FI& i, const Cell& value) {
    stack::check_machine_stack();
    stack::push_value(i.b);
    stack::push_frame_sym(kInterpNativeFrame, i.c.word_symbol(), i.c.word_context());
    stack::push_value(value);
    stack::push_value(i.d);
  }

  // A block run as a native runs it (`case`, `switch`, `unless`): its frame above the native's, its
  // values made from `start` on; and that frame dropped, keeping the block's result.
  [[gnu::always_inline]] static inline void flat_block_frame(const Cell& block, FlatScopes& scopes, Cell*& start) {
    interp_state.blocks.push_back(block);
    scopes.blocks++;
    stack::push_body_frame(kEvalFrame);
    start = stack::top();
    gc::safe_point();
  }
  [[gnu::always_inline]] static inline void flat_block_end(FlatScopes& scopes) {
    interp_state.blocks.pop_back();
    scopes.blocks--;
    stack::pop_frame_keep_result();
  }

  // The end of a native's call whose result is its frame's slot 0: the frame and its holder
  // dropped, the result placed.
  [[gnu::always_inline]] static inline void flat_call_end(Dest dest) {
    Cell* holder = stack::base() - 1;
    Cell result = *stack::base();
    drop_frame();
    stack_state.top = holder;
    place(result, dest);
  }

  // The flat loop's rarer steps, out of its frame: the loop recurses through every call it runs, and
  // each level's machine stack is its frame.
  [[gnu::noinline]] static uint32_t flat_native(const FI& i, const Cell* args, Dest dest) {
    if (i.b.is(TYPE_ACTION) && i.b.fn_entry() + 1 == static_cast<uint32_t>(ActionIndex::pick) &&
        args[0].is(TYPE_BLOCK) && args[1].is(TYPE_INTEGER)) {
      place(pick_cell(args[0], args[1]), dest);
      return EXIT_NONE;
    }
    // `poke` of a block by an integer within it: written where it stands, as the action writes it.
    if (i.b.is(TYPE_ACTION) && i.b.fn_entry() + 1 == static_cast<uint32_t>(ActionIndex::poke) &&
        args[0].is(TYPE_BLOCK) && args[1].is(TYPE_INTEGER) && !ownership::is_owned(args[0])) {
      const int64_t p = series::pick_position(args[0], args[1].int_value());
      if (p >= 0) {
        *block::cell_edit_at_index(args[0], static_cast<uint32_t>(p)) = args[2];
        place(args[2], dest);
        return EXIT_NONE;
      }
    }
    Cell* holder = stack::push_value(i.b);
    stack::push_frame_sym(kInterpNativeFrame, i.a.word_symbol(), i.a.word_context());
    const CallShape shape = CallShape::from_bits(i.x);
    for (uint32_t k = 0; k < shape.args(); k++) stack::push_value(args[k]);
    return flat_entry(holder, shape, dest);
  }

  // The function of the operator `i.d`.
  [[gnu::always_inline]] static inline Cell flat_op_function(const FI& i) {
    Cell fn = i.d;
    fn.set_type(native::op_source_type(i.d));
    return fn;
  }

  // An operator's frame over its left operand, its function `fn` held, as `infix_shaped` makes it
  // before its right operand.
  [[gnu::always_inline]] static inline void flat_infix_open(const FI& i, const Cell& fn, Cell* left) {
    stack::check_machine_stack();
    interp_state.held.push_back(fn);
    stack_state.top = left;
    stack::push_frame_sym(kInterpNativeFrame, i.c.word_symbol(), i.c.word_context());
    stack_state.top = stack_state.base + 1;
    if (!(left->is(TYPE_INTEGER) || left->is(TYPE_FLOAT))) flat_operand(i.c, fn);
  }

  // The same operator over both operands: the frame dropped, `fn` no longer held, the result placed.
  [[gnu::always_inline]] static inline uint32_t flat_infix_close(const FI& i, const Cell& fn) {
    Cell* a = stack::base();
    if (flat_quick(i.q, a[0], a[1])) {
      stack::keep_one_result();
    } else if (uint32_t st = flat_operator(i.c, fn)) {
      return st;
    }
    Cell result = *stack::base();
    drop_frame();
    interp_state.held.pop_back();
    place(result, Dest(i.r));
    return EXIT_NONE;
  }

  // The body's value `v` made at `start`, every frame above the function's own dropped.
  [[gnu::noinline]] static void flat_return(const Cell v, Cell* start) {
    while (stack::top_frame()->kind() != FRAME_FUNCTION) drop_frame();
    stack_state.top = start;
    place(v, Dest::push);
  }

  // An operator's left operand that is not a number, checked as the operator's call checks it.
  [[gnu::noinline]] static void flat_operand(const Cell& word, const Cell& fn) {
    CallContext cc{&word, nullptr, true};
    check_operand(cc, fn, call_shape_of(*cache_holder(fn)), 0);
  }

  // An operator the quick operation refused: its operand checked, its entry run.
  [[gnu::noinline]] static uint32_t flat_operator(const Cell& word, const Cell& fn) {
    CallContext cc{&word, nullptr, true};
    const CallShape shape = call_shape_of(*cache_holder(fn));
    check_operand(cc, fn, shape, 2);
    return run_shaped<false>(fn, shape);
  }

  // The operator `i.b` made from a road function, refused by `quick`: its routine's answer over
  // `left` at the operator's resolved site; false when the call is needed.
  [[gnu::always_inline]] static inline bool flat_road(const FlatForm& f, const FI& i, Cell& left,
                                                     const Cell& right) {
    return i.q == Quick::road && road_site_answer(f.roads[i.n], left, right);
  }

  // An argument read in place: the local's slot `slot - 1` (`slot` not 0), a word's value (null when
  // it has none) or the literal.
  [[gnu::always_inline]] static inline const Cell* flat_operand_at(const Cell& c, uint32_t slot, const Cell* me) {
    if (slot) return me + (slot - 1);
    return c.is(TYPE_WORD) ? flat_peek(c) : &c;
  }

  // The word still holds the value.
  [[gnu::always_inline]] static inline bool flat_word_holds(const Cell& word, const Cell& value) {
    const Cell* v = peek_word_value(word);
    return v && same_cell(*v, value);
  }

  // The word at `i.a` still holds the function `i.b` with the call shape `i.x`.
  [[gnu::always_inline]] static inline bool flat_callee(const FI& i) {
    const Cell* v = peek_word_value(i.a);
    return v && same_cell(*v, i.b) && call_shape_of(*cache_holder(*v)).bits() == i.x;
  }

  // A function's call with its arguments, its result placed.
  [[gnu::always_inline]] static inline uint32_t flat_call(const FI& i, const Cell* args, Dest dest) {
    stack::check_machine_stack();
    if (!i.b.is(TYPE_FUNCTION)) return flat_native(i, args, dest);
    // The holder and the arguments take their room at once: one check, the copies unrolled.
    static_assert(kFlatArgs == 4);
    const CallShape shape = CallShape::from_bits(i.x);
    const uint32_t n = shape.args();
    StackState& s = stack_state;
    if (s.top + 1 + n >= s.limit) stack::overflow();
    Cell* holder = s.top++;
    *holder = i.b;
    stack::push_frame_sym(kInterpFunctionFrame, i.a.word_symbol(), i.a.word_context());
    Cell* a = s.top;
    s.top += n;
    switch (n) {
      case 4: a[3] = args[3]; [[fallthrough]];
      case 3: a[2] = args[2]; [[fallthrough]];
      case 2: a[1] = args[1]; [[fallthrough]];
      case 1: a[0] = args[0]; [[fallthrough]];
      default: break;
    }
    if (uint32_t st = run_shaped<true, true>(*holder, shape)) return st;
    Cell result = *stack::base();
    drop_frame();
    stack_state.top = holder;
    place(result, dest);
    return EXIT_NONE;
  }

  // Each instruction jumps to the next one's step itself (a table of label addresses, one indirect
  // jump per instruction, no bound check): the dispatch was a sixth of a call's instructions.
  static uint32_t run_flat(FlatForm& f, Cell* const me) {
    static const void* const kSteps[] = {
      &&stmt, &&guard, &&load_local, &&load_lit, &&load_global, &&quick, &&quick_lit, &&quick_left,
      &&quick_left_lit, &&not_op, &&not_op_any, &&stash, &&stash_local, &&arg_type, &&place, &&place_local,
      &&place_none, &&place_unset, &&set, &&branch_false, &&branch_local, &&jump, &&enter_cond,
      &&end_cond, &&enter_paren, &&end_paren, &&call, &&infix_call, &&infix_open, &&infix_close, &&ret,
      &&set_call, &&set_close, &&clock, &&open, &&arg_check, &&run, &&set_open, &&method, &&case_open,
      &&case_test, &&case_block, &&case_close, &&switch_pick, &&switch_is, &&block_open, &&block_close,
      &&load_pick, &&end};
    static_assert(std::size(kSteps) == size_t(FO::end) + 1);
    const FI* const code = f.code.data();
    const FI* pc = code;
    const FI* ip;
    // Two registers for operands, then the arguments of the next call.
    Cell R[2 + kFlatArgs];
    Cell* const A = R + 2;
    Cell* starts[kFlatDepth];
    Cell* holders[kFlatDepth];
    uint32_t hd = 0;
    FlatScopes scopes;
    starts[0] = stack::top();
    gc::safe_point();
#define ZEM_NEXT()                        \
  do {                                    \
    ip = pc++;                            \
    goto* kSteps[uint8_t(ip->op)];        \
  } while (0)
    // No global word checked by the form has changed kind since its checks last held.
#define ZEM_KINDS_HOLD() (f.kinds == global_kind_writes)
    ZEM_NEXT();
  stmt: {
    const FI& i = *ip;
    interp_state.blocks.back().set_head_index(i.at);
    gc::safe_point();
    stack_state.top = starts[i.x];
    ZEM_NEXT();
  }
  guard: {
    const FI& i = *ip;
    if (!ZEM_KINDS_HOLD()) {
      const Cell* v = peek_word_value(i.a);
      if (!v || !same_cell(*v, i.b)) goto fail;
    }
    ZEM_NEXT();
  }
  load_local: {
    const FI& i = *ip;
    const Cell& v = me[i.x];
    if (kWordTerms[v.type()] != Term::value) goto fail;
    R[i.r] = v;
    ZEM_NEXT();
  }
  load_lit:
    R[ip->r] = ip->a;
    ZEM_NEXT();
  load_global: {
    const FI& i = *ip;
    const Cell* v = flat_peek(i.a);
    if (!v || kWordTerms[v->type()] != Term::value) goto fail;
    R[i.r] = *v;
    ZEM_NEXT();
  }
  quick:
  quick_lit: {
    const FI& i = *ip;
    if (!ZEM_KINDS_HOLD() && !flat_word_holds(i.a, i.b)) goto fail;
    const Cell& right = i.op == FO::quick ? R[1] : i.c;
    if (!flat_quick(i.q, R[0], right) && !flat_road(f, i, R[0], right)) goto fail;
    ZEM_NEXT();
  }
  quick_left:
  quick_left_lit: {
    const FI& i = *ip;
    Cell* left = i.r ? starts[i.x] : stack::base();
    if (!ZEM_KINDS_HOLD() && !flat_word_holds(i.a, i.b)) goto fail;
    const Cell& right = i.op == FO::quick_left ? R[1] : i.c;
    if (!flat_quick(i.q, *left, right) && !flat_road(f, i, *left, right)) goto fail;
    stack_state.top = left + 1;
    ZEM_NEXT();
  }
  not_op:
    if (ZEM_KINDS_HOLD()) ZEM_NEXT();
  not_op_any: {
    const Cell* v = peek_word_value(ip->a);
    if (v && v->is(TYPE_OP)) goto fail;
    ZEM_NEXT();
  }
  stash:
    A[ip->x] = R[0];
    ZEM_NEXT();
  stash_local: {
    const FI& i = *ip;
    Cell& v = A[i.n];
    v = me[i.x];
    if (kWordTerms[v.type()] != Term::value) goto fail;
    if (i.q != Quick::none) {
      if (!ZEM_KINDS_HOLD() && !flat_word_holds(i.a, i.b)) goto fail;
      if (!flat_quick(i.q, v, i.c)) goto fail;
    }
    ZEM_NEXT();
  }
  branch_local: {
    const FI& i = *ip;
    Cell v = me[i.x];
    if (kWordTerms[v.type()] != Term::value) goto fail;
    if (i.q != Quick::none) {
      if (!ZEM_KINDS_HOLD() && !flat_word_holds(i.a, i.b)) goto fail;
      if (!flat_quick(i.q, v, i.c)) goto fail;
    }
    if (!is_true(v)) pc = code + i.n;
    ZEM_NEXT();
  }
  place_local: {
    const FI& i = *ip;
    const Cell& v = me[i.x];
    if (kWordTerms[v.type()] != Term::value) goto fail;
    place(v, Dest(i.r));
    ZEM_NEXT();
  }
  arg_type:
    // Before the call's own check: the function read is the word's, not one since collected.
    if (!ZEM_KINDS_HOLD() && !flat_word_holds(ip->a, ip->b)) goto fail;
    if (!typeset_has(block_head(cache_holder(ip->b)->node())[2 * ip->x], R[ip->r].type())) goto fail;
    ZEM_NEXT();
  place:
    place(R[0], Dest(ip->r));
    ZEM_NEXT();
  place_none:
    place(shared_cells.none, Dest(ip->r));
    ZEM_NEXT();
  place_unset:
    place(shared_cells.unset, Dest(ip->r));
    ZEM_NEXT();
  set:
    if (!flat_assign(ip->a, R[0])) goto fail;
    place(R[0], Dest(ip->r));
    ZEM_NEXT();
  branch_false:
    if (!is_true(R[0])) pc = code + ip->x;
    ZEM_NEXT();
  jump:
    pc = code + ip->x;
    ZEM_NEXT();
  enter_cond: {
    const FI& i = *ip;
    stack::check_machine_stack();
    holders[hd++] = stack::push_value(i.b);
    stack::push_frame_sym(kInterpNativeFrame, i.a.word_symbol(), i.a.word_context());
    interp_state.blocks.push_back(i.c);
    scopes.blocks++;
    starts[i.x] = stack::top();
    gc::safe_point();
    ZEM_NEXT();
  }
  end_cond:
    interp_state.blocks.pop_back();
    scopes.blocks--;
    end_conditional(holders[--hd], Dest(ip->r), ip->a);
    ZEM_NEXT();
  enter_paren:
    interp_state.blocks.push_back(ip->a);
    scopes.blocks++;
    stack::check_machine_stack();
    starts[ip->x] = stack::top();
    gc::safe_point();
    ZEM_NEXT();
  end_paren:
    interp_state.blocks.pop_back();
    scopes.blocks--;
    ZEM_NEXT();
  call:
    if (!ZEM_KINDS_HOLD() && !flat_callee(*ip)) goto fail;
    if (uint32_t st = flat_call(*ip, A, Dest(ip->r))) return st;
    ZEM_NEXT();
  infix_call: {
    // The operator's word `c` (value `d`), its frame over the left operand, then the call.
    const FI& i = *ip;
    if (!ZEM_KINDS_HOLD() && !(flat_word_holds(i.c, i.d) && flat_callee(i))) goto fail;
    const Cell fn = flat_op_function(i);
    flat_infix_open(i, fn, i.r ? starts[i.n] : stack::base());
    scopes.held++;
    if (uint32_t st = flat_call(i, A, Dest::push)) return st;
    if (uint32_t st = flat_infix_close(i, fn)) return st;
    scopes.held--;
    ZEM_NEXT();
  }
  infix_open: {
    // The operator's word `c` (value `d`) checked, its frame over the left operand; the right one
    // is made by the instructions that follow.
    const FI& i = *ip;
    if (!ZEM_KINDS_HOLD() && !flat_word_holds(i.c, i.d)) goto fail;
    flat_infix_open(i, flat_op_function(i), i.r ? starts[i.n] : stack::base());
    scopes.held++;
    ZEM_NEXT();
  }
  infix_close:
    if (uint32_t st = flat_infix_close(*ip, flat_op_function(*ip))) return st;
    scopes.held--;
    ZEM_NEXT();
  ret: {
    // `return`/`exit` of a function whose frame stops them (the decoder's `exits`): the frames the
    // flat code made (natives', operators', set-words') go, down to the function's own, and the
    // value is the body's last (`r`: 0 none, 1 in R[0], 2 made in `return`'s frame).
    flat_return(ip->r == 2 ? stack::top()[-1] : ip->r ? R[0] : shared_cells.unset, starts[0]);
    return EXIT_NONE;
  }
  set_call: {
    // The call's word checked, then the set-word's frame (the set-word in slot 0) and the call
    // pushed into it.
    const FI& i = *ip;
    if (!ZEM_KINDS_HOLD() && !flat_callee(i)) goto fail;
    stack::push_frame(kInterpNativeFrame, i.c);
    stack::push_value(i.c);
    starts[i.n] = stack::top();
    if (uint32_t st = flat_call(i, A, Dest::push)) return st;
    ZEM_NEXT();
  }
  set_close: {
    const FI& i = *ip;
    const Cell v = stack::base()[1];
    if (i.x && !v.is(TYPE_UNSET)) {
      // A local is its frame slot, where the function's context reads it.
      me[i.x - 1] = v;
      drop_frame();
      place(v, Dest(i.r));
    } else {
      flat_finish_set(Dest(i.r));
    }
    ZEM_NEXT();
  }
  method: {
    // An object's field and the word holding the object change with no count of kind writes.
    const FI& i = *ip;
    if (!flat_word_holds(i.c, i.d) || !flat_callee(i)) goto fail;
    ZEM_NEXT();
  }
  clock:
    if (series_clock != f.clock && !stamps_hold(f)) goto fail;
    ZEM_NEXT();
  open: {
    // A native's or action's frame, its word checked; its arguments are made into it.
    const FI& i = *ip;
    if (!ZEM_KINDS_HOLD() && !flat_callee(i)) goto fail;
    stack::check_machine_stack();
    stack::push_value(i.b);
    stack::push_frame_sym(kInterpNativeFrame, i.a.word_symbol(), i.a.word_context());
    starts[i.n] = stack::top();
    ZEM_NEXT();
  }
  arg_check: {
    // The argument just made, checked as the walk checks it (`i.r`: the shape is untyped); the next
    // one starts after it.
    const FI& i = *ip;
    const TypeId got = (stack::top() - 1)->type();
    if (!(i.r && got != TYPE_UNSET) && !typeset_has(block_head(cache_holder(i.b)->node())[2 * i.x], got))
      goto fail;
    starts[i.n] = stack::top();
    ZEM_NEXT();
  }
  run:
    if (uint32_t st = flat_run(*ip)) return st;
    ZEM_NEXT();
  set_open:
    stack::push_frame(kInterpNativeFrame, ip->a);
    stack::push_value(ip->a);
    starts[ip->x] = stack::top();
    ZEM_NEXT();
  case_open: {
    const FI& i = *ip;
    if (!ZEM_KINDS_HOLD() && !flat_word_holds(i.a, i.b)) goto fail;
    ZEM_NEXT();
  }
  case_test:
    if (!is_true(R[0])) pc = code + ip->x;
    ZEM_NEXT();
  case_block:
    // The chosen block as the native runs it: the condition in slot 0, the block's frame above.
    flat_case_open(code[ip->n]);
    *stack::base() = R[0];
    flat_block_frame(ip->a, scopes, starts[ip->x]);
    ZEM_NEXT();
  case_close:
    flat_block_end(scopes);
    stack::pop_frame_keep_result();
    stack::keep_one_result();
    flat_call_end(Dest(ip->r));
    ZEM_NEXT();
  switch_pick: {
    // The chosen block's index in R[1]; the value stays in R[0] for the native's frame.
    const uint32_t chosen = switch_find(ip->a, R[0]);
    R[1] = make_integer(chosen == kNoCase ? -1 : int32_t(chosen));
    ZEM_NEXT();
  }
  switch_is:
    if (R[1].int_value() != ip->c.int_value()) pc = code + ip->x;
    ZEM_NEXT();
  block_open:
    // A block as `switch` or `unless` runs it: the native's frame over its arguments (the value or
    // condition in R[0]), the block's frame above.
    flat_block_open(*ip, R[0]);
    flat_block_frame(ip->a, scopes, starts[ip->x]);
    ZEM_NEXT();
  block_close:
    flat_block_end(scopes);
    stack::keep_one_result();
    flat_call_end(Dest(ip->r));
    ZEM_NEXT();
  load_pick: {
    // `pick`'s word `a`, then its block `c` (local slot `x`, plus one) by its integer `d` (`n`).
    const FI& i = *ip;
    if (!ZEM_KINDS_HOLD() && !flat_word_holds(i.a, i.b)) goto fail;
    const Cell* s = flat_operand_at(i.c, i.x, me);
    const Cell* n = flat_operand_at(i.d, i.n, me);
    if (!s || !n || !s->is(TYPE_BLOCK) || !n->is(TYPE_INTEGER)) goto fail;
    R[i.r] = pick_cell(*s, *n);
    ZEM_NEXT();
  }
  end:
    return EXIT_NONE;
  fail: {
    uint32_t end_pc;
    if (uint32_t st = flat_resume(f, *ip, starts, end_pc)) return st;
    pc = code + end_pc;
    ZEM_NEXT();
  }
#undef ZEM_KINDS_HOLD
#undef ZEM_NEXT
  }

  // Runs the body by its flat code when it has one (st: the status); false, nothing done, when the
  // walk runs it.
  // `fn` null: a loop's body; `walks` (a loop's) turns true once the body is found not to decode.
  // `hold` (a loop's): the form run is held there for the loop's next turns.
  [[gnu::always_inline]] static inline bool flat_body(const Cell* fn, const Cell& body, uint32_t& st,
                                                      bool* walks = nullptr, void** hold = nullptr) {
    FlatForm*& slot = g_flat[(body.node() * 0x9E3779B1u) >> 22];
    FlatForm* f = slot;
    if (f && f->body == body.node() && f->ctx == (fn ? fn->fn_context() : 0) && f->head == body.head_index() &&
        !f->seen) [[likely]] {
      // A body found undecodable stays the walk's until its slot is taken.
      if (f->walk) {
        if (walks) *walks = true;
        return false;
      }
      if (f->clock != series_clock && !stamps_hold(*f) && !(f = flat_decode(fn, body, slot))) return false;
    } else if (!(f = flat_decode(fn, body, slot))) {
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
    st = run_flat(*f, stack::base());
    return true;
  }

  // A loop's turn by the form it holds, while that form stands for its body (not given to the
  // walk, its blocks unchanged; it may have left the table); false, the hold let go, otherwise.
  [[gnu::always_inline]] static inline bool held_body(LoopBody& body, uint32_t& st) {
    FlatForm* f = static_cast<FlatForm*>(body.form);
    if (f->walk || (f->clock != series_clock && !stamps_hold(*f))) {
      release_loop_body(body);
      return false;
    }
    if (f->kinds != global_kind_writes && f->counted) recount_kinds(*f);
    BlockScope scope(body.block);
    st = run_flat(*f, stack::base());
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
        if (!flat_body(&fn, body, st)) st = lean ? walk_body(body) : walk_body_inline(body);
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

  // A body by the walk. Inlined into the walk's own calls; out of line in the flat loop's, whose
  // frame stays small.
  [[gnu::always_inline]] static inline uint32_t walk_body_inline(const Cell& body) {
    BlockScope block(body);
    Cursor c = cursor_of(body);
    return exit_code(run_values(c, Dest::push, true));
  }
  [[gnu::noinline]] static uint32_t walk_body(const Cell& body) { return walk_body_inline(body); }

  // Out of line: the calls that run untraced stay small.
  [[gnu::noinline]] static uint32_t run_traced_body(const Cell& fn, const Cell& body, uint32_t frame) {
    return run_body<true>(fn, body, frame);
  }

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


  // A call with arguments taken from the cursor by the general walk (see call_function).
  static uint32_t call_fn(const Cell& fn_in, Cursor* c, Dest dest, const CallInfo& info) {
    stack::check_machine_stack();
    Cell fn = fn_in;
    Cell* holder = info.infix ? nullptr : stack::push_value(fn);
    HeldScope held(fn, info.infix);
    const Cell* name = info.name && word_kind(info.name->type()) ? info.name : nullptr;
    uint32_t kind;
    switch (fn.type()) {
      case TYPE_NATIVE:
      case TYPE_ACTION:
      case TYPE_ROUTINE:
        kind = kInterpNativeFrame;
        break;
      case TYPE_FUNCTION:
        kind = kInterpFunctionFrame;
        break;
      default:
        crash_report(CRASH_NO_SWITCH_MATCH, 0);
    }
    if (name)
      stack::push_frame_sym(kind, name->word_symbol(), name->word_context());
    else
      stack::push_frame_sym(kind, stack_state.anon_symbol, 0);
    if (info.infix) stack_state.top = stack_state.base + 1;
    if (tracing()) trace::open(fn);
    CallContext cc{name, c, info.infix, fn.type()};
    if (uint32_t st = fetch_arguments(fn, cc, info)) return st;
    if (fn.is(TYPE_FUNCTION)) {
      if (uint32_t st = run_function_body(fn)) return st;
    } else if (fn.is(TYPE_ROUTINE)) {
      if (uint32_t st = call_routine(fn)) return st;
    }
    Cell result = *stack::base();
    drop_frame();
    if (holder) stack_state.top = holder;
    place(result, dest);
    if (tracing()) trace::returned(placed(dest), name_of(cc));
    return EXIT_NONE;
  }
};

}  // namespace

// The entries of runs: each takes the loop in force (see Loop).
uint32_t eval_paren(const Cell& paren, Dest dest) {
  return traced_loop() ? Loop<true>::run_paren(paren, dest) : Loop<false>::run_paren(paren, dest);
}

uint32_t eval_block(const Cell& block, bool keep) {
  return traced_loop() ? Loop<true>::run_block(block, keep) : Loop<false>::run_block(block, keep);
}

uint32_t run_loop_body(LoopBody& body) {
  stack::reset_arguments();
  // Traced, the body keeps the frame its enter and exit events show.
  if (traced_loop()) return Loop<true>::run_block(body.block, true);
  uint32_t st;
  if (body.form && Loop<false>::held_body(body, st)) return st;
  if (!body.walk && Loop<false>::flat_body(nullptr, body.block, st, &body.walk, &body.form)) return st;
  BlockScope scope(body.block);
  Cursor c = cursor_of(body.block);
  return exit_code(Loop<false>::run_values(c, Dest::result));
}

void release_loop_body(LoopBody& body) {
  FlatForm* f = static_cast<FlatForm*>(body.form);
  body.form = nullptr;
  if (--f->users == 0 && f->retired) delete f;
}

uint32_t eval_next(const Cell& block, uint32_t& index, Dest dest) {
  return traced_loop() ? Loop<true>::next(block, index, dest) : Loop<false>::next(block, index, dest);
}

bool read_plain(const Cell& block, uint32_t& index, Cell& value) {
  if (traced_loop()) return false;
  gc::safe_point();
  const NodeId node = block.node();
  const View w{series_buffer(node)->cells_head(), length_of(node)};
  uint32_t next;
  const Cell* op;
  Cell v;
  if (!Loop<false>::read_plain_value(w, index, v, next, op) || op || v.is(TYPE_UNSET)) return false;
  value = v;
  index = next;
  return true;
}

uint32_t eval_next_index(Cell& block) {
  uint32_t index = block.head_index();
  uint32_t st = eval_next(block, index, Dest::result);
  if (!st) block.set_head_index(index);
  return st;
}

uint32_t exec_function_body(const Cell& fn) {
  return traced_loop() ? Loop<true>::run_function_body(fn) : Loop<false>::run_function_body(fn);
}

uint32_t call_named(const Cell& fn, const Cell& name, Cursor& c, Dest dest) {
  return exit_code(traced_loop() ? Loop<true>::call_word(fn, name, c, dest, false)
                                 : Loop<false>::call_word(fn, name, c, dest, false));
}

uint32_t call_refined(const Cell& fn, const Cell* name, const Cell& path, uint32_t first, Cursor* c,
                      Dest dest) {
  uint32_t st;
  if (c && name && Loop<false>::call_by_plan(fn, *name, path, first, *c, dest, st)) return st;
  CallInfo info;
  info.name = name;
  info.path = &path;
  info.path_index = first;
  return call_function(fn, c, dest, info);
}

uint32_t call_function(const Cell& fn, Cursor* c, Dest dest, const CallInfo& info) {
  return traced_loop() ? Loop<true>::call_fn(fn, c, dest, info) : Loop<false>::call_fn(fn, c, dest, info);
}

// ---- Calls from C++ -------------------------------------------------------------------------------

Refinement find_refinement(NodeId cache, const Cell& element) {
  Refinement r;
  const uint32_t n = length_of(cache);
  for (int folded = 0; folded < 2 && !r.number; folded++) {
    const Cell* entries = block_head(cache);
    uint32_t want = folded ? canonical(element.word_symbol()) : element.word_symbol();
    for (uint32_t k = 0; k < n; k++) {
      const Cell& e = entries[k];
      if (e.is(TYPE_TYPESET)) {
        k++;
        continue;
      }
      if (e.is(TYPE_REFINEMENT) && (folded ? canonical(e.word_symbol()) : e.word_symbol()) == want) {
        r = Refinement{e.refinement_number(), k};
        break;
      }
    }
  }
  return r;
}

Refinement resolve_refinement(NodeId cache, const Cell& element, const Cell& name,
                              const Cell& whole, uint32_t& used) {
  Refinement r = find_refinement(cache, element);
  if (!r.number) {
    Cell fn_name = name, el = element;
    fire(Err::script_no_refine, &fn_name, &el);
  }
  if (r.number <= 32) {
    if (used & (1u << (r.number - 1))) {
      Cell w = whole;
      fire(Err::script_dup_refine, &w);
    }
    used |= 1u << (r.number - 1);
  }
  return r;
}

bool refinement_used(const Cell& element) {
  if (element.is(TYPE_WORD)) return true;
  if (element.is(TYPE_GET_WORD)) return is_true(*word_value(element));
  Cell el = element;
  fire(Err::script_bad_refine, &el);
}

Cell* open_call(const Cell& fn, const Cell& name) {
  stack::check_machine_stack();
  Cell* holder = stack::push_value(fn);
  uint32_t kind;
  switch (fn.type()) {
    case TYPE_FUNCTION:
      kind = kInterpFunctionFrame;
      break;
    case TYPE_NATIVE:
    case TYPE_ACTION:
    case TYPE_ROUTINE:
      kind = kInterpNativeFrame;
      break;
    default:
      crash_report(CRASH_NO_SWITCH_MATCH, 0);
  }
  if (word_kind(name.type()))
    stack::push_frame_sym(kind, name.word_symbol(), name.word_context());
  else
    stack::push_frame_sym(kind, stack_state.anon_symbol, 0);
  return holder;
}

uint32_t run_call(const Cell& fn, const int32_t* refs) {
  switch (fn.type()) {
    case TYPE_FUNCTION:
      return exec_function_body(fn);
    case TYPE_ROUTINE:
      return call_routine(fn);
    default: {
      int32_t none[kMaxTableRefinements];
      if (!refs) {
        std::fill(std::begin(none), std::end(none), -1);
        refs = none;
      }
      return run_table_entry(fn, refs);
    }
  }
}

Cell close_call(Cell* holder) {
  Cell result = *stack::base();
  drop_frame();
  stack_state.top = holder;
  return result;
}

namespace {

// The frame of a call from C++ (see Fill), pushed slot by slot.
void fill_frame(const Cell& fn, Fill fill, const Cell* values, uint32_t count) {
  const NodeId cache = arg_cache(fn);
  const bool table = fn.is(TYPE_NATIVE) || fn.is(TYPE_ACTION);
  const Cell* entries = block_head(cache);  // pushes move no buffer
  const uint32_t n = length_of(cache);
  uint32_t taken = 0;
  bool arguments = true;  // before the first refinement
  auto slot = [&](const Cell& unused) {
    bool given = taken < count && (fill == Fill::slots || arguments);
    stack::push_value(given ? values[taken++] : unused);
  };
  for (uint32_t i = 0; i < n; i++) {
    const Cell& e = entries[i];
    if (e.is(TYPE_TYPESET)) {
      i++;
      if (e.fetch_kind() == FETCH_RETURN || (table && !arguments)) continue;
      slot(shared_cells.none);
    } else if (e.is(TYPE_REFINEMENT)) {
      arguments = false;
      if (!table) slot(shared_cells.false_value);
    } else if (e.is(TYPE_INTEGER) && !table) {
      arguments = false;
      slot(shared_cells.false_value);
      for (int32_t k = 1; k < e.int_value(); k++) slot(shared_cells.none);
    }
  }
}

}  // namespace

uint32_t call(const Cell& fn_in, const Cell& name, Fill fill, const Cell* values, uint32_t count,
              Cell& result, Cell* frame_out, uint32_t out_count) {
  Cell fn = fn_in;
  if (fn.is(TYPE_OP)) fn.set_type(native::op_source_type(fn));
  if (!any_function(fn.type())) fire(Err::script_invalid_arg, &fn);
  Cell* holder = open_call(fn, name);
  fill_frame(*holder, fill, values, count);
  // The slots stay where they are when the result leaves only slot 0 in the frame.
  out_count = std::min(out_count, static_cast<uint32_t>(stack::top() - stack::base()));
  if (uint32_t st = run_call(*holder, nullptr)) return st;
  for (uint32_t i = 0; i < out_count; i++) frame_out[i] = stack::base()[i];
  result = close_call(holder);
  return EXIT_NONE;
}

Cell call_or_raise(const Cell& fn, const Cell& name, Fill fill, const Cell* values,
                   uint32_t count) {
  Cell result;
  if (uint32_t st = call(fn, name, fill, values, count, result)) stack::raise_status(st);
  return result;
}

}  // namespace interp
}  // namespace zem
