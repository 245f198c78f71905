// The interpreter's walk: evaluation of blocks, words, paths, operators and calls of every function
// kind, the walk's resumption of a body whose flat form met a failed check, and the entries of runs.
// evaluator/interp_internal.h lists the interpreter's other files.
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

void BlockStack::grow() {
  const size_t capacity = capacity_ ? capacity_ * 2 : 64;
  Cell* cells = new Cell[capacity];
  const CallFrame** tops = new const CallFrame*[capacity];
  std::copy(cells_, cells_ + size_, cells);
  std::copy(tops_, tops_ + size_, tops);
  delete[] cells_;
  delete[] tops_;
  cells_ = cells;
  tops_ = tops;
  capacity_ = capacity;
}

namespace interp {

ValuesCache values_cache;
ValuesCache values_before;
ValuesCache flat_globals;
namespace {
// Registered before anything runs, so every move empties the caches, whoever started the runtime.
[[maybe_unused]] const bool values_cache_watched = (watch_moves(&values_cache.length), true);
[[maybe_unused]] const bool values_before_watched = (watch_moves(&values_before.length), true);
[[maybe_unused]] const bool flat_globals_watched = (watch_moves(&flat_globals.length), true);
}  // namespace
CallValues call_values;
FixedSymbols g_symbols;

namespace {

void mark_blocks(void*) {
  for (const Cell& b : interp_state.blocks) gc::mark_value(b);
  for (const Cell& p : interp_state.paths) gc::mark_value(p);
  for (const Cell& h : interp_state.held) gc::mark_value(h);
}

}  // namespace

// A field of an object whose changes nobody watches (no change record) is set in place with its
// set mark; false when the object's change handlers must see it.
[[gnu::noinline]] bool set_quiet_field(NodeId ctx, uint32_t index, Cell* slot, const Cell& value) {
  if (context::owner(ctx).object_record() != 0) return false;
  context::word_at(ctx, index)->header |= kWordSetMark;
  *slot = value;
  return true;
}

// The value of a spec's expression at `k` read without a call: a term (a value that evaluates to
// itself, a word or a path holding one) and the quick operators over such terms after it, as the
// walk computes it; the index after it, or 0 where the walk must compute it.
static uint32_t spec_value(const Cell* cells, uint32_t k, uint32_t end, Cell& out) {
  const Cell* v = kActiveTypes[cells[k].type()] ? plain_term(cells[k]) : &cells[k];
  if (!v || v->is(TYPE_UNSET)) return 0;
  out = *v;
  for (k++; k < end && cells[k].is(TYPE_WORD); k += 2) {
    const Cell* op = peek_word_value(cells[k]);
    if (!op || !op->is(TYPE_OP) || k + 1 >= end) return 0;
    const Quick q = quick_for(native::op_source_type(*op), *op);
    const Cell& r = cells[k + 1];
    const Cell* right = kActiveTypes[r.type()] ? (r.is(TYPE_PAREN) ? nullptr : plain_term(r)) : &r;
    if (q == Quick::none || q == Quick::road || !right || !quick(q, out, *right)) return 0;
  }
  return k;
}

// The fields a spec of set-words sets to values read without a call (`spec_value`) in objects
// whose changes nobody watches: set in place, as the walk sets them, with no walk: nothing in such
// a spec can raise or run, and each value is read after the sets before it, as the walk reads it.
// The index the walk goes on from: the first cell not set so (the head when nothing was), the end
// when all was done.
static uint32_t set_object_fields(const Cell& block) {
  const NodeId node = block.node();
  const uint32_t head = block.head_index(), end = length_of(node);
  if (head + 1 >= end) return head;
  // Every set-word of the spec bound to the one object's context (the spec was bound to it).
  const Cell* cells = block_head(node);
  if (!cells[head].is(TYPE_SET_WORD)) return head;
  const NodeId ctx = cells[head].word_context();
  if (!ctx) return head;
  const Cell& c = *block_head(ctx);
  if (c.context_kind() != CONTEXT_OBJECT || c.has_flag(kContextOnStack) ||
      context::owner(ctx).object_record() != 0)
    return head;
  const uint32_t fields = length_of(c.context_values());
  // Nothing below allocates or runs: the buffers stay where they are.
  Cell* values = record_cells(c.context_values());
  Cell* words = context::word_at(ctx, 0);
  Cell value;
  for (uint32_t i = head; i < end;) {
    // Anything else from here on (another kind of statement, a value that needs a call, or one read
    // after a set before it that a quick operator refuses): the walk goes on from this cell, which
    // is where the walk of the whole block would stand after the sets made so far.
    const Cell& w = cells[i];
    if (!w.is(TYPE_SET_WORD) || w.word_context() != ctx || !w.word_resolved() || w.word_index() >= fields ||
        i + 1 >= end)
      return i;
    const uint32_t next = spec_value(cells, i + 1, end, value);
    if (!next) return i;
    words[w.word_index()].header |= kWordSetMark;
    values[w.word_index()] = value;
    i = next;
  }
  return end;
}

// make object! from a block: the block's result is dropped; an exit leaving it goes on as the
// exception, since object construction cannot pass a status.
void eval_object_block(const Cell& block) {
  Cell rest = block;
  if (!traced_loop()) {
    const uint32_t from = set_object_fields(block);
    if (from >= length_of(block.node())) return;
    rest.set_head_index(from);
  }
  Cell* top = stack::top();
  if (uint32_t st = eval_block(rest, false)) stack::raise_status(st);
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

// ---- Evaluation ---------------------------------------------------------------------------------
//
// The evaluation loop comes in two instances: Loop<false> carries no tracing code at all, and
// Loop<true> reports every step while a tracer is installed. A run takes the one its entry
// (eval_block, eval_next, a function body, a call from C++ ...) finds in force when it starts: a
// tracer is installed and removed only by `do/trace` around an evaluation of its own, so no
// untraced run is in progress inside a traced one, nor a traced one left behind.


// One expression at `index` in a frame of its own (eval_next); a result pushed untraced is made
// where it goes, with no frame to hold it.
template <bool T>
inline uint32_t Loop<T>::next(const Cell& block, uint32_t& index, Dest dest) {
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
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::fetch_quoted(NodeId cache, uint32_t at, uint32_t kind,
                                        const CallContext& cc) {
  const Cell* v = cc.c ? interp::at(*cc.c) : nullptr;
  if (!v || kind == FETCH_EVAL) {
    if (v || kind != FETCH_LIT || !typeset_has(block_head(cache)[at], TYPE_UNSET))
      return no_arg_status(cc, cache, at);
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
template <bool T>
[[gnu::always_inline]] inline uint32_t Loop<T>::fetch_arg(NodeId cache, uint32_t at, uint32_t kind,
                                                 const CallContext& cc, Reach reach) {
  uint32_t st;
  if (kind != FETCH_EVAL || !cc.c || !eval_argument(*cc.c, reach, st))
    st = fetch_quoted(cache, at, kind, cc);
  if (st) return st;
  // Re-read: the evaluation may have moved the cache's buffer.
  TypeId got = (stack::top() - 1)->type();
  if (!typeset_has(block_head(cache)[at], got)) return expect_arg_status(cc, cache, at, got);
  return EXIT_NONE;
}

// A refinement the call uses: its flag set (function!, in frame slot `flag_slot`) or its table
// entry filled (natives), and its arguments (from the argument cache's `entry` on) fetched in spec
// order.
template <bool T>
inline uint32_t Loop<T>::use_refinement(NodeId cache, bool is_function, uint32_t entry, uint32_t flag_slot,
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
template <bool T>
inline uint32_t Loop<T>::fetch_arguments(const Cell& fn, const CallContext& cc, const CallInfo& info) {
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
    if (!typeset_has(block_head(cache)[0], left)) return expect_arg_status(cc, cache, 0, left);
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
template <bool T>
[[gnu::always_inline]] inline Step Loop<T>::run_values(Cursor& c, Dest dest, bool in_body) {
  if (c.index >= c.end || (tracing() && !at(c))) {
    place(shared_cells.unset, dest);
    return Step::ok;
  }
  return values_from(c, dest, in_body, true, stack::top());
}

// The same loop from an expression of the block at the cursor (not its first one unless
// `first`), the results placed from `start`: also where a body's flat form hands a block's rest
// to the walk.
template <bool T>
[[gnu::always_inline]] inline Step Loop<T>::values_from(Cursor& c, Dest dest, bool in_body, bool first,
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

template <bool T>
[[gnu::always_inline]] inline uint32_t Loop<T>::run_block(const Cell& block, bool keep) {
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
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::eval_traced_paren(Cursor& c, Dest dest) {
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
template <bool T>
[[gnu::always_inline]] inline uint32_t Loop<T>::run_paren(const Cell& paren, Dest dest) {
  BlockScope scope(paren);
  Cursor c = cursor_of(paren);
  if (tracing()) [[unlikely]]
    return eval_traced_paren(c, dest);
  stack::check_machine_stack();
  return exit_code(run_values(c, dest));
}


// `left op right` written over `left` without a call: two numbers under a quick operator, or
// the operands of an operator made from a road function that its routine answers (untraced).
template <bool T>
[[gnu::always_inline]] inline bool Loop<T>::quick_operator(const Cell& op, Cell& left, const Cell& right) {
  const TypeId source = native::op_source_type(op);
  if (source == TYPE_FUNCTION)
    return !enabled() && op.has_flag(kFunctionRoad) && road_operator(op, left, right);
  return quick(quick_for(source, op), left, right);
}

// The quick operator `op` at the cursor applied in place to `left` when its operands allow it
// and the right one is a literal or a word's value: true when done (the cursor past both).
template <bool T>
[[gnu::always_inline]] inline bool Loop<T>::quick_in_place(const View& v, Cursor& c, Cell* left,
                                                  const Cell& op) {
  const TypeId source = native::op_source_type(op);
  if (quick_for(source, op) == Quick::none &&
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
template <bool T>
[[gnu::always_inline]] inline Step Loop<T>::expression_at(const View& w, Cursor& c, Dest dest, Reach reach,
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
template <bool T>
[[gnu::always_inline]] inline bool Loop<T>::eval_argument(Cursor& c, Reach reach, uint32_t& st) {
  gc::safe_point();  // the start of the argument's expression: nothing moves before the push
  View w = view_of(c);
  if (c.index >= w.limit) return false;
  st = exit_code(expression_at(w, c, Dest::push, reach, false));
  return true;
}

// An operator whose function has a usable call shape of two arguments, nothing traced: the left
// operand is slot 0 of its frame, the right one (a single term) is fetched after it, and both are
// checked as the general call checks them.
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::infix_shaped(const Cell& fn, CallShape shape, const Cell& word,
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
  uint32_t st;
  if (q == Quick::none || !(a[0].is(TYPE_INTEGER) || a[0].is(TYPE_FLOAT)))
    if ((st = check_operand(cc, fn, shape, 0))) return st;
  if (!eval_argument(c, Reach::term, st)) return no_arg_status(cc, arg_cache(fn), 2);
  if (st) return st;
  if (q != Quick::none && quick(q, a[0], a[1])) {
    stack::keep_one_result();
  } else {
    if ((st = check_operand(cc, fn, shape, 2))) return st;
    if ((st = is_function ? run_shaped<true>(fn, shape) : run_shaped<false>(fn, shape))) return st;
  }
  Cell result = *stack::base();
  drop_frame();
  place(result, dest);
  return EXIT_NONE;
}

// The infix operator `op` standing at the cursor (in the view `v`), applied to the left operand
// `left` (slot 0, or the newest cell).
template <bool T>
[[gnu::always_inline]] inline uint32_t Loop<T>::infix_call(const View& v, const Cell& op, Cursor& c,
                                                  Dest dest, Cell* left) {
  if (!tracing() && quick_in_place(v, c, left, op)) return EXIT_NONE;
  return infix_entry(v, op, c, dest, left);
}

// The same once its quick form is known not to apply: the operator's function is called.
template <bool T>
inline uint32_t Loop<T>::infix_entry(const View& v, const Cell& op, Cursor& c, Dest dest, Cell* left) {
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
  if constexpr (T) {
    if (!fn.is(TYPE_ROUTINE)) {
      CallShape shape = call_shape_of(*cache_holder(fn));
      if (shape.usable() && shape.args() == 2) {
        if (tracing()) trace::fire(TRACE_FETCH, c.node, c.index, word);
        c.index++;
        stack_state.top = left;
        return infix_traced(fn, shape, word, c, dest);
      }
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
template <bool T>
inline uint32_t Loop<T>::eval_infix(Cursor& c, Dest dest, Cell* start_top) {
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
template <bool T>
[[gnu::always_inline]] inline uint32_t Loop<T>::infix_after(Cursor& c, Dest dest, Cell* start_top) {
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
template <bool T>
[[gnu::noinline]] bool Loop<T>::return_plain(Cursor& c) {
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
template <bool T>
[[gnu::noinline]] Step Loop<T>::eval_return(Cursor& c, const Cell& name, bool in_body) {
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
template <bool T>
[[gnu::always_inline]] inline bool Loop<T>::read_plain_value(const View& w, uint32_t index, Cell& value,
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
template <bool T>
[[gnu::always_inline]] inline bool Loop<T>::branches_in_place(const View& w, uint32_t index, uint32_t n) {
  uint32_t after = index + n;
  return after <= w.limit && w.head[index].is(TYPE_BLOCK) &&
         (n == 1 || w.head[index + 1].is(TYPE_BLOCK)) && !op_at(w, after);
}

// The rest of an if/either call once its frame stands: the arguments taken from the cursor (the
// condition given when `known`), checked, and the branch run.
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::conditional_call(const Cell& fn, Cursor& c, const Cell& name, Dest dest,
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
    if (!eval_argument(c, Reach::expression, st)) return no_arg_status(cc, arg_cache(fn), 0);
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
    if (!eval_argument(c, Reach::expression, st)) return no_arg_status(cc, arg_cache(fn), i);
    if (st) return st;
    // The condition takes any value, the branches blocks: the spec is read only for an error.
    TypeId got = (stack::top() - 1)->type();
    if (got == TYPE_BLOCK) continue;
    NodeId cache = arg_cache(fn);
    if (!typeset_has(block_head(cache)[i], got)) return expect_arg_status(cc, cache, i, got);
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
template <bool T>
[[gnu::always_inline]] inline bool Loop<T>::set_plain(const Cursor& bc, Cell& value) {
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
template <bool T>
[[gnu::noinline]] Step Loop<T>::eval_conditional(const Cell& fn, Cursor& c, const Cell& name, Dest dest,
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
template <bool T>
[[gnu::always_inline]] inline uint32_t Loop<T>::fetch_shaped(NodeId cache, CallShape shape, Cursor& c,
                                                    const Cell& name, uint32_t from) {
  uint32_t args = shape.args();
  for (uint32_t k = from; k < args; k++) {
    uint32_t st;
    if (!eval_argument(c, Reach::expression, st)) {
      CallContext cc{&name, &c, false};
      return no_arg_status(cc, cache, 2 * k);
    }
    if (st) return st;
    TypeId got = (stack::top() - 1)->type();
    if (shape.untyped() && got != TYPE_UNSET) continue;
    if (!typeset_has(block_head(cache)[2 * k], got)) {
      CallContext cc{&name, &c, false};
      return expect_arg_status(cc, cache, 2 * k, got);
    }
  }
  return EXIT_NONE;
}

// `pick` of a block by an integer, both plain terms with no operator after either: the cell is
// read where it stands, without the call's frame (nothing can raise or run while it would
// stand). False, with nothing done, otherwise.
template <bool T>
[[gnu::always_inline]] inline bool Loop<T>::pick_in_place(Cursor& c, Dest dest) {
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

// A function!, native! or action! called by its word with no refinements, its call shape usable
// and nothing traced: the frame is filled from the shape without the argument walk.
template <bool T>
template <bool is_function>
[[gnu::noinline]] uint32_t Loop<T>::call_shaped(const Cell& fn_in, NodeId cache, CallShape shape,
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

// A traced shaped call once its mandatory arguments stand on the frame: a function's extra slots
// pushed, the call event fired where the general call fires it, the body, routine or entry run.
template <bool T>
inline uint32_t Loop<T>::run_traced(const Cell& fn, CallShape shape, const Cell& name) {
  const TypeId type = fn.type();
  if (type == TYPE_FUNCTION) {
    const uint32_t extra = shape.extra(), falses = shape.falses();
    for (uint32_t k = 0; k < extra; k++)
      stack::push_value((falses >> k) & 1 ? shared_cells.false_value : shared_cells.none);
    if (tracing()) trace::call(fn, name);
    return run_function_body(fn);
  }
  if (tracing()) trace::call(fn, name);
  if (type == TYPE_ROUTINE) return call_routine(fn);
  int32_t refs[kMaxTableRefinements];
  std::fill_n(refs, std::min(shape.extra(), kMaxTableRefinements), -1);
  return run_table_entry(fn, refs);
}

// A call by a word with a usable call shape while a tracer is installed: the frame is filled from
// the shape as call_shaped fills it, with the general call's events at the general call's points
// (open before the arguments, call once a function's extra slots stand, the push and return of
// the result), so the tracer sees what call_fn shows it.
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::call_traced(const Cell& fn_in, NodeId cache, CallShape shape, Cursor& c,
                                              const Cell& name, Dest dest) {
  stack::check_machine_stack();
  Cell* holder = stack::push_value(fn_in);
  stack::push_frame_sym(holder->is(TYPE_FUNCTION) ? kInterpFunctionFrame : kInterpNativeFrame,
                        name.word_symbol(), name.word_context());
  if (tracing()) trace::open(*holder);
  if (uint32_t st = fetch_shaped(cache, shape, c, name)) return st;
  if (uint32_t st = run_traced(*holder, shape, name)) return st;
  Cell result = *stack::base();
  drop_frame();
  stack_state.top = holder;
  place(result, dest);
  if (tracing()) trace::returned(placed(dest), name);
  return EXIT_NONE;
}

// An operator whose function has a usable call shape of two arguments while a tracer is
// installed: infix_shaped's frame with the general call's events (see call_traced).
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::infix_traced(const Cell& fn, CallShape shape, const Cell& word, Cursor& c,
                                               Dest dest) {
  stack::check_machine_stack();
  HeldScope held(fn, true);
  stack::push_frame_sym(fn.is(TYPE_FUNCTION) ? kInterpFunctionFrame : kInterpNativeFrame, word.word_symbol(),
                        word.word_context());
  stack_state.top = stack_state.base + 1;
  if (tracing()) trace::open(fn);
  CallContext cc{&word, &c, true};
  uint32_t st;
  if ((st = check_operand(cc, fn, shape, 0))) return st;
  if (!eval_argument(c, Reach::term, st)) return no_arg_status(cc, arg_cache(fn), 2);
  if (st) return st;
  if ((st = check_operand(cc, fn, shape, 2))) return st;
  if ((st = run_traced(fn, shape, word))) return st;
  Cell result = *stack::base();
  drop_frame();
  place(result, dest);
  if (tracing()) trace::returned(placed(dest), word);
  return EXIT_NONE;
}

// A call through a path naming refinements, its call shape usable, the refinements planned by its
// record and nothing traced: the frame is filled as call_shaped fills it, then the plan's slots
// and each refinement's arguments, without the argument walk.
template <bool T>
template <bool is_function>
[[gnu::noinline]] uint32_t Loop<T>::call_planned(const Cell& fn_in, NodeId cache, CallShape shape,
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
template <bool T>
[[gnu::always_inline]] inline Step Loop<T>::call_word(const Cell& fn, const Cell& name, Cursor& c,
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
    const Cell& holder = *cache_holder(fn);
    CallShape shape = call_shape_of(holder);
    if (shape.usable())
      return exit_step(t == TYPE_FUNCTION ? call_shaped<true>(fn, holder.node(), shape, c, name, dest)
                                          : call_shaped<false>(fn, holder.node(), shape, c, name, dest));
  }
  if constexpr (T) {
    if (word_kind(name.type())) {
      const Cell& holder = *cache_holder(fn);
      CallShape shape = call_shape_of(holder);
      if (shape.usable()) return exit_step(call_traced(fn, holder.node(), shape, c, name, dest));
    }
  }
  Cell f = fn;
  CallInfo info;
  info.name = &name;
  return exit_step(call_fn(f, &c, dest, info));
}

// A call through a path naming refinements, made by call_planned when the call has a usable
// shape and a plan and nothing is traced (st: its status); false, with nothing done, otherwise.
template <bool T>
[[gnu::always_inline]] inline bool Loop<T>::call_by_plan(const Cell& fn, const Cell& name,
                                                       const Cell& path, uint32_t first, Cursor& c,
                                                       Dest dest, uint32_t& st, bool site) {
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
template <bool T>
[[gnu::always_inline]] inline bool Loop<T>::call_at_site(const Cell& fn_cell, const Cell& path, Cursor& c,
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
template <bool T>
[[gnu::noinline]] Step Loop<T>::site_call(const Cell& fn, const Cell& path, Cursor& c, Dest dest) {
  uint32_t st;
  if (call_at_site(fn, path, c, dest, st)) return exit_step(st);
  return eval_call_path(path, c, dest);
}

// The word that names a method call through a path: the field's own word, bound as the object's
// path step binds it.
template <bool T>
[[gnu::always_inline]] inline Cell Loop<T>::method_name(const Cell& path, const PathSlot& slot) {
  Cell field = block_head(path.node())[slot.rest ? slot.rest - 1 : length_of(path.node()) - 1];
  field.set_word_context(slot.context);
  field.set_word_index(slot.index);
  return field;
}

// The call of the function `fn` a field holds, met on `path` where `slot` says (a method call):
// by the field's word, with the path's elements after it as its refinements.
template <bool T>
[[gnu::always_inline]] inline Step Loop<T>::call_method(const Cell& fn_cell, const Cell& path,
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
template <bool T>
[[gnu::noinline]] Step Loop<T>::eval_call_path(const Cell& path, Cursor& c, Dest dest) {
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
template <bool T>
[[gnu::noinline]] Step Loop<T>::eval_set_word(const Cell& val, Cursor& c, Dest dest) {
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
// the walk's set-word; flat_finish_set is the flat code's, out of line.
template <bool T>
[[gnu::always_inline]] inline void Loop<T>::finish_set(Dest dest) {
  Cell result = stack::base()[1];
  if (result.is(TYPE_UNSET) || !assign_direct(stack::base()[0], result))
    set_word(stack::base()[0], result);
  drop_frame();
  place(result, dest);
}
// Flat code sets a global word through the globals' cache first, as its `set` step does.
template <bool T>
[[gnu::noinline]] void Loop<T>::flat_finish_set(Dest dest) {
  const Cell result = stack::base()[1];
  if (result.is(TYPE_UNSET) || !flat_assign(stack::base()[0], result)) set_word(stack::base()[0], result);
  drop_frame();
  place(result, dest);
}
// The same for a set-path's frame that flat code opened (the path in slot 0, the value in slot 1),
// set as the walk sets it.
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::flat_finish_set_path(Dest dest) {
  const Cell path = stack::base()[0];
  if (!path_assign(path, stack::base()[1]))
    if (uint32_t st = eval_path(path, nullptr, PathMode::set, Dest::push, stack::base() + 1)) return st;
  const Cell result = stack::base()[1];
  drop_frame();
  place(result, dest);
  return EXIT_NONE;
}

// A set-path's value read without a call (`i`, the flat step), the set refused by path_assign: where
// only because the holder is told of its changes, set as the path walk sets it, in the set-path's
// frame as the walk makes it (the value in slot 0), so the handler it runs sees the same frames.
// `go`: 0 refused (the walk sets it from the start), 1 set, 2 set and the form's blocks changed
// meanwhile (the walk goes on after the set).
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::flat_set_told(FlatForm& f, const FI& i, const Cell& value, uint8_t& go) {
  go = 0;
  ToldSet told;
  if (T || value.is(TYPE_UNSET) || !path_told(i.a, told)) return EXIT_NONE;
  const Cell path = i.a;  // the code that holds it may drop it meanwhile
  const Dest dest = Dest(i.r);
  PathScope scope(path);
  stack::push_frame_sym(kInterpNativeFrame, g_symbols.set_path, 0);
  stack::push_value(value);
  if (told.field)
    set_told_field(told, stack::base()[0]);
  else if (uint32_t st = eval_path(path, nullptr, PathMode::set, Dest::push, stack::base()))
    return st;
  const Cell result = stack::base()[0];
  drop_frame();
  place(result, dest);
  go = series_clock != f.clock && !stamps_hold(f) ? 2 : 1;
  return EXIT_NONE;
}

// The terms that are not words, set-words, parens, paths or function values.
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::eval_other_term(Cell val, Cursor& c, Dest dest) {
  switch (val.type()) {
    case TYPE_SET_PATH: {
      if (!at(c)) fire(Err::script_need_value, &val);
      // A value read without a call and set through a field or a block's cell: nothing can raise
      // or run while the path's frame would stand. Where that set is refused, the walk sets the
      // value read. A value read so that an operator follows is that operator's left operand (not
      // read twice).
      bool read = false;
      Cell value;
      View w{nullptr, 0};
      const Cell* op = nullptr;
      if (!tracing()) {
        w = view_of(c);
        uint32_t next;
        if (read_plain_value(w, c.index, value, next, op)) {
          c.index = next;
          if (!op && path_assign(val, value)) {
            place(value, dest);
            return EXIT_NONE;
          }
          read = true;
        }
      }
      // The value is made first: the code that held the path may drop it meanwhile.
      PathScope scope(val);
      stack::push_frame_sym(kInterpNativeFrame, g_symbols.set_path, 0);
      if (read) {
        Cell* left = stack::push_value(value);
        if (op) {
          // The quick form of this operator on these operands was just refused.
          if (uint32_t st = infix_entry(w, *op, c, Dest::push, left)) return st;
          if (uint32_t st = eval_infix(c, Dest::push, left)) return st;
        }
      } else if (uint32_t st = exit_code(expression(c, Dest::push))) {
        return st;
      }
      if (tracing()) trace::fire_here(TRACE_SET, stack::base()[0], &val);
      if ((read && !op) || !path_assign(val, stack::base()[0]))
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
template <bool T>
inline Step Loop<T>::expression(Cursor& c, Dest dest, Reach reach, bool in_body) {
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
template <bool T>
inline Step Loop<T>::term_expression(Cell val, Cursor& c, Dest dest, Reach reach, bool in_body) {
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

// A failed check at `i`: the walk goes on from there, the cursor threading its steps, each
// finished as the walk finishes it before the one that holds it (`FSeq::parent`): an argument's
// operators, the rest of a call's arguments and the call (`FSeq::call`), a set-word's value and the
// set (`FSeq::set`), up to the rest of the block (from the statement's start, or from its
// operator with the left operand placed), the results placed from `starts` by each step's depth.
// The flat code goes on after that block. A `return` the walk meets in the body itself ends the
// body, as the flat code's end would.
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::flat_resume(FlatForm& f, const FI& i, Cell* const* starts,
                                              uint32_t& end_pc) {
  // A form whose checks keep failing (an operand type the quick operations refuse, a word given
  // another function) costs its run and the walk's: past kFlatMisses the body is the walk's.
  if (flat_fresh_callee)
    flat_fresh_callee = false;
  else if (++f.misses == kFlatMisses)
    f.walk = true;
  const FSeq* s = &f.seqs[i.seq];
  Cursor c{s->node, i.at, s->end};
  bool placed = i.resume;  // the step's value stands; an operator may follow it at the cursor
  bool first = i.at == s->first;
  for (uint32_t st;; s = &f.seqs[s->parent]) {
    switch (s->kind) {
      case FSeq::call:
        if (placed && (st = eval_infix(c, Dest::push, starts[s->depth]))) return st;
        if (f.code[s->open].r == 2) {
          // `return`'s argument, in its frame with no holder: made, it is the body's value, and
          // the flat code goes on at its end.
          if ((st = finish_arguments(c, f.code[s->open]))) return st;
          flat_return(*(stack::top() - 1), starts[0]);
          end_pc = uint32_t(f.code.size() - 1);
          return EXIT_NONE;
        }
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
      case FSeq::conds: {
        // The native's frame as its call makes it, its value slot none as its run starts.
        const FI& o = f.code[s->open];
        stack::check_machine_stack();
        stack::push_value(o.b);
        stack::push_frame_sym(kInterpNativeFrame, o.a.word_symbol(), o.a.word_context());
        stack::push_value(shared_cells.none);
        if ((st = any_all_from(o.c, c.index, o.b.fn_entry() + 1 == NATIVE_any))) return st;
        flat_call_end(Dest(o.r));
        const FSeq& p = f.seqs[s->parent];
        c = Cursor{p.node, o.x, p.end};
        placed = true;
        first = false;
        break;
      }
      case FSeq::framed_conds: {
        // A value's frame stands over the native's: the value finished (placed) and tested, or
        // given up with nothing made; the native's run goes on from there. The flat code closes
        // the native's frame.
        const FI& o = f.code[s->open];
        const bool is_any = o.b.fn_entry() + 1 == NATIVE_any;
        bool decided = false;
        if (placed) {
          if ((st = eval_infix(c, Dest::result, starts[s->depth]))) return st;
          const Cell v = *stack::base();
          drop_frame();
          stack::set_single_result(v);
          if ((decided = is_true(v) == is_any) && !is_any) *stack::base() = shared_cells.none;
        } else {
          drop_frame();
        }
        if (!decided && (st = any_all_from(o.c, c.index, is_any))) return st;
        end_pc = s->end_pc;
        return EXIT_NONE;
      }
      case FSeq::cond_frame: {
        // The condition finished (placed) or made from its start, then the rest of the call as the
        // walk's makes it; the flat code goes on after the statement.
        const FI& o = f.code[s->open];
        Cell cond;
        if (placed) {
          if ((st = eval_infix(c, Dest::push, starts[s->depth]))) return st;
          cond = *--stack_state.top;
        } else {
          stack_state.top = starts[s->depth];
        }
        if ((st = conditional_call(o.b, c, o.a, Dest(o.r), o.b.fn_entry() + 1 == NATIVE_either,
                                   stack::base() - 1, placed, cond, c.index)))
          return st;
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
        if (!stack::base()[0].is(TYPE_SET_PATH))
          flat_finish_set(Dest(f.seqs[s->parent].dest));
        else if ((st = flat_finish_set_path(Dest(f.seqs[s->parent].dest))))
          return st;
        if (c.index >= c.end) {
          end_pc = f.seqs[s->parent].end_pc;
          return EXIT_NONE;
        }
        placed = first = false;
        break;
      case FSeq::block: {
        // An operator's right operand in a sequence of its own ends where it does.
        if (c.node == s->node) c.end = s->end;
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
template <bool T>
inline uint32_t Loop<T>::finish_call(Cursor& c, const FI& open) {
  if (open.d.is(TYPE_INTEGER)) return finish_refined(c, open);
  if (uint32_t st = finish_arguments(c, open)) return st;
  return open.b.is(TYPE_FUNCTION) ? flat_run_function(open) : flat_run(open);
}

// The walk's end of a native's or action's call through a path naming refinements (its plan in
// `open.c` and `open.d`, as the run's) whose frame the flat code opened: the mandatory arguments
// finished, then each refinement's argument checked where made, fetched where not, as call_planned
// fetches it; the entry run by the plan.
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::finish_refined(Cursor& c, const FI& open) {
  const CallShape shape = CallShape::from_bits(open.x);
  const NodeId cache = arg_cache(open.b);
  const uint32_t mandatory = shape.args();
  const uint32_t made = static_cast<uint32_t>(stack::top() - stack::base());
  if (uint32_t st = finish_arguments(c, open, std::min(made, mandatory))) return st;
  const uint32_t where = uint32_t(open.c.int_value()), plan = uint32_t(open.d.int_value());
  const uint32_t count = plan & 15u, takes = plan >> 4;
  CallContext cc{&open.a, &c, false, open.b.type()};
  for (uint32_t k = 0, at = mandatory; k < count; k++) {
    if (!((takes >> k) & 1)) continue;
    // Its argument's typeset follows the refinement's entry (its number less one in `where`).
    const uint32_t number = ((where >> (8 * k)) & 0xFF) + 1;
    const Cell* entries = block_head(cache);
    uint32_t entry = 0;
    while (!(entries[entry].is(TYPE_REFINEMENT) && entries[entry].refinement_number() == number))
      entry += entries[entry].is(TYPE_TYPESET) ? 2 : 1;
    entry++;
    if (at++ >= made) {
      if (uint32_t st = fetch_arg(cache, entry, FETCH_EVAL, cc, Reach::expression)) return st;
      continue;
    }
    const TypeId got = stack::base()[at - 1].type();
    if (!typeset_has(entries[entry], got)) return expect_arg_status(cc, cache, entry, got);
  }
  return flat_refined_run(stack::base() - 1, open.b, shape, where, plan, Dest(open.r));
}

// The arguments of a call whose frame the flat code opened: those made (up to `checked`) checked,
// the rest fetched.
template <bool T>
inline uint32_t Loop<T>::finish_arguments(Cursor& c, const FI& open, uint32_t checked) {
  const CallShape shape = CallShape::from_bits(open.x);
  const NodeId cache = arg_cache(open.b);
  const uint32_t made = std::min(checked, static_cast<uint32_t>(stack::top() - stack::base()));
  for (uint32_t k = 0; k < made; k++) {
    const TypeId got = stack::base()[k].type();
    if (!(shape.untyped() && got != TYPE_UNSET) && !typeset_has(block_head(cache)[2 * k], got)) {
      CallContext cc{&open.a, &c, false};
      return expect_arg_status(cc, cache, 2 * k, got);
    }
  }
  return fetch_shaped(cache, shape, c, open.a, made);
}

// A body by the walk. Inlined into the walk's own calls; out of line in the flat loop's, whose
// frame stays small.
template <bool T>
[[gnu::always_inline]] inline uint32_t Loop<T>::walk_body_inline(const Cell& body) {
  BlockScope block(body);
  Cursor c = cursor_of(body);
  return exit_code(run_values(c, Dest::push, true));
}
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::walk_body(const Cell& body) { return walk_body_inline(body); }

// Out of line: the calls that run untraced stay small.
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::run_traced_body(const Cell& fn, const Cell& body, uint32_t frame) {
  return run_body<true>(fn, body, frame);
}


// A call with arguments taken from the cursor by the general walk (see call_function).
template <bool T>
inline uint32_t Loop<T>::call_fn(const Cell& fn_in, Cursor* c, Dest dest, const CallInfo& info) {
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

// The walk's steps that the flat loop's file calls.
#define ZEM_WALK_STEPS(T)                                                                         \
  template uint32_t Loop<T>::walk_body(const Cell&);                                              \
  template uint32_t Loop<T>::run_traced_body(const Cell&, const Cell&, uint32_t);                 \
  template uint32_t Loop<T>::flat_resume(FlatForm&, const FI&, Cell* const*, uint32_t&);          \
  template void Loop<T>::flat_finish_set(Dest);                                                   \
  template uint32_t Loop<T>::flat_finish_set_path(Dest);                                           \
  template uint32_t Loop<T>::flat_set_told(FlatForm&, const FI&, const Cell&, uint8_t&);
ZEM_WALK_STEPS(false)
ZEM_WALK_STEPS(true)
#undef ZEM_WALK_STEPS


// The entries of runs: each takes the loop in force (see Loop).
uint32_t eval_paren(const Cell& paren, Dest dest) {
  return traced_loop() ? Loop<true>::run_paren(paren, dest) : Loop<false>::run_paren(paren, dest);
}

uint32_t eval_block(const Cell& block, bool keep) {
  return traced_loop() ? Loop<true>::run_block(block, keep) : Loop<false>::run_block(block, keep);
}

uint32_t run_loop_body(LoopBody& body, LoopTurns* turns) {
  stack::reset_arguments();
  // Traced, the body keeps the frame its enter and exit events show.
  if (traced_loop()) return Loop<true>::run_block(body.block, true);
  uint32_t st;
  if (body.form && Loop<false>::held_body(body, st, turns)) return st;
  if (!body.walk && Loop<false>::flat_body(nullptr, body.block, st, &body.walk, &body.form, turns)) return st;
  BlockScope scope(body.block);
  Cursor c = cursor_of(body.block);
  return exit_code(Loop<false>::run_values(c, Dest::result));
}

bool assign_quietly_rest(const Cell& word, const Cell& value) { return assign_direct(word, value); }

Cell* bound_slot_rest(const Cell& w) {
  if (!w.word_resolved() || !w.word_context()) return nullptr;
  return const_cast<Cell*>(peek_word_value(w));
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

bool quick_infix(const Cell& op, Cell& left, const Cell& right) {
  return quick(quick_for(native::op_source_type(op), op), left, right);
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

}  // namespace interp
}  // namespace zem
