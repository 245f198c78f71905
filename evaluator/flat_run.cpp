// Running a body's flat form: one loop over its instructions in the body's own frame (run_flat),
// and the steps it takes out of line. A check that fails hands the rest of the block to the walk
// (Loop::flat_resume, evaluator/interpreter.cpp); evaluator/flat_decode.cpp makes the forms.
#include <algorithm>
#include <bit>
#include <cstring>

#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/map.h"
#include "datatypes/string.h"
#include "datatypes/string_storage.h"
#include "evaluator/interp_internal.h"

namespace zem::interp {

bool flat_fresh_callee = false;

namespace {

// The block `reduce` or `compose` makes in flat code, from its made_open to its made_close: nothing
// between them reaches a safe point, so it needs no root.
Cell flat_made_block;

[[gnu::noinline]] void flat_made_start(uint32_t capacity) { flat_made_block = block::make(capacity); }

// A value written at the block's tail as the native writes it: reduce's without its new-line mark.
[[gnu::noinline]] void flat_made_put(Cell v, bool reduced) {
  if (reduced) v.set_new_line(false);
  block::append_cell(flat_made_block.node(), v);
}

// A paren's value as compose writes it: a block's values, nothing for unset, else the value.
[[gnu::noinline]] void flat_made_splice(const Cell& v) {
  if (v.is(TYPE_UNSET)) return;
  if (!v.is(TYPE_BLOCK)) return block::append_cell(flat_made_block.node(), v), void();
  const uint32_t head = v.head_index(), tail = natives::series_tail(v);
  if (head < tail) block::append_cells(flat_made_block, block::cell_at_index(v, head), tail - head);
}

// The values of a `rejoin` made in flat code, from its rejoin_open to its rejoin_close: nothing
// between them reaches a safe point.
Cell flat_joined[kFlatJoined];
uint32_t flat_joined_count;

// A value whose form runs no code and raises nothing.
constexpr bool formed_plainly(TypeId t) {
  switch (t) {
    case TYPE_INTEGER: case TYPE_FLOAT: case TYPE_CHAR: case TYPE_LOGIC: case TYPE_NONE:
    case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_EMAIL: case TYPE_TAG: case TYPE_ISSUE:
    case TYPE_WORD: case TYPE_SET_WORD: case TYPE_GET_WORD: case TYPE_LIT_WORD: case TYPE_REFINEMENT:
    case TYPE_PAIR: case TYPE_TUPLE: case TYPE_MONEY: case TYPE_PERCENT: case TYPE_DATE: case TYPE_TIME:
      return true;
    default:
      return false;
  }
}

// `rejoin`'s join of the values kept, into `out`, as its routine joins them when they are all
// formed plainly and the first is not a series other than text (nothing can raise or run, so the
// function's frames need not stand); false otherwise, the walk makes the call.
[[gnu::noinline]] bool flat_rejoin(Cell& out) {
  const uint32_t n = flat_joined_count;
  if (n == 0) {
    out = block::make(0);
    return true;
  }
  for (uint32_t k = 0; k < n; k++)
    if (!formed_plainly(flat_joined[k].type())) return false;
  out = natives::rejoin_text(flat_joined, n, nullptr);
  return true;
}

}  // namespace

// The entry of `fn` when it is a native with no quick form, else null.
static NativeEntry plain_native_entry(const Cell& fn) {
  if (!fn.is(TYPE_NATIVE)) return nullptr;
  const uint32_t slot = fn.fn_entry();
  return slot < kNativeSlots && kQuick.natives[slot] == Quick::none ? natives_table.entries[slot] : nullptr;
}

// A native's or action's call whose arguments stand in its frame (`i.x` its shape), its result
// placed where `i.r` says.
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::flat_run(const FI& i) {
  Cell* const holder = stack::base() - 1;
  const CallShape shape = CallShape::from_bits(i.x);
  // A call through a path with refinements (`put/case`, `append/dup`) runs by its plan.
  if (i.c.is(TYPE_INTEGER))
    return flat_refined_run(holder, *holder, shape, uint32_t(i.c.int_value()), uint32_t(i.d.int_value()), Dest(i.r));
  // (`return`'s frame, of one argument, has no holder.)
  if (shape.args() == 3 && flat_map_put(*holder, holder + 1)) {
    holder[1] = holder[3];
    return flat_close_call(holder, Dest(i.r));
  }
  if (shape.args() == 2 && flat_string_append(*holder, holder + 1)) return flat_close_call(holder, Dest(i.r));
  if (NativeEntry entry = plain_native_entry(*holder)) return flat_native_entry(entry, holder, Dest(i.r));
  return flat_entry(holder, shape, Dest(i.r));
}

// `put` (the action `fn`) of a map where nothing allocates or raises (map::put_in_place), so the
// action's frame and entry are not needed.
template <bool T>
[[gnu::always_inline]] inline bool Loop<T>::flat_map_put(const Cell& fn, const Cell* args) {
  return fn.is(TYPE_ACTION) && fn.fn_entry() + 1 == static_cast<uint32_t>(ActionIndex::put) &&
         args[0].is(TYPE_MAP) && map::put_in_place(args[0], args[1], args[2]);
}

// `append` (the action `fn`) of text to a string with room for it (strings::append_in_place), so
// its entry is not needed; the string, at its head, left in args[0].
template <bool T>
[[gnu::always_inline]] inline bool Loop<T>::flat_string_append(const Cell& fn, Cell* args) {
  return fn.is(TYPE_ACTION) && fn.fn_entry() + 1 == static_cast<uint32_t>(ActionIndex::append) &&
         args[0].is(TYPE_STRING) && strings::append_in_place(args[0], args[1]);
}

// A call's end: its result (slot 0 of its frame) placed, its frame and holder dropped.
template <bool T>
[[gnu::always_inline]] inline uint32_t Loop<T>::flat_close_call(Cell* holder, Dest dest) {
  const Cell result = *stack::base();
  drop_frame();
  stack_state.top = holder;
  place(result, dest);
  return EXIT_NONE;
}

// The same for a function's call (the decoder marks its `run` with `n`): its body run.
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::flat_run_function(const FI& i) {
  Cell* holder = stack::base() - 1;
  // `first` ... `fifth` of a block, its frame made: the value picked is its result.
  if (holder->is(TYPE_FUNCTION) && holder->has_flag(kFunctionLibrary) &&
      flat_pick_twin(*holder, stack::base()[0], stack::base()[0]))
    return flat_close_call(holder, Dest(i.r));
  if (uint32_t st = run_shaped<true, true>(*holder, CallShape::from_bits(i.x))) return st;
  return flat_close_call(holder, Dest(i.r));
}

// The frame of a native that runs a block (`switch`, `unless`) as its call makes it: its holder,
// the frame named by its word, its two arguments (`i` its `block_open`).
template <bool T>
[[gnu::always_inline]] inline void Loop<T>::flat_block_open(const FI& i, const Cell& value) {
  stack::check_machine_stack();
  stack::push_value(i.b);
  stack::push_frame_sym(kInterpNativeFrame, i.c.word_symbol(), i.c.word_context());
  stack::push_value(value);
  stack::push_value(i.d);
}

// A block run as a native runs it (`case`, `switch`, `unless`): its frame above the native's, its
// values made from `start` on; and that frame dropped, keeping the block's result.
template <bool T>
[[gnu::always_inline]] inline void Loop<T>::flat_block_frame(const Cell& block, FlatScopes& scopes, Cell*& start) {
  interp_state.blocks.push_back(block);
  scopes.blocks++;
  stack::push_body_frame(kEvalFrame);
  start = stack::top();
  gc::safe_point();
}
template <bool T>
[[gnu::always_inline]] inline void Loop<T>::flat_block_end(FlatScopes& scopes) {
  interp_state.blocks.pop_back();
  scopes.blocks--;
  stack::pop_frame_keep_result();
}

// `try` of a block (`i` its `try_open`) as the native runs it: its holder and frame over the block,
// the try frame, the block's frame above; the block's code (after `i`) run to its `end` in a run of
// its own, an error stopping at the try frame its result. Its result placed where `i.r` says.
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::flat_try(FlatForm& f, const FI& i, Cell* const me) {
  static const Cell try_word = make_word_cell(symbol::intern("try"), 0);
  stack::check_machine_stack();
  stack::push_value(i.b);
  stack::push_frame_sym(kInterpNativeFrame, i.a.word_symbol(), i.a.word_context());
  stack::push_value(i.c);
  const uint32_t frame = stack::depth();
  stack::push_try_frame(try_word);
  uint32_t st;
  try {
    BlockScope scope(i.c);
    stack::push_body_frame(kEvalFrame);
    st = run_flat<true>(f, me, nullptr, uint32_t(&i - f.code.data()) + 1);
    if (!st) stack::pop_frame_keep_result();
  } catch (const Unwind& u) {
    if (u.code != EXIT_ERROR || !stack::exit_stops_at(frame)) throw;
    st = u.code;
  }
  if (st == EXIT_ERROR && stack::exit_stops_at(frame)) {
    // The error's unwinding popped the try frame already.
    stack::take_exit_value();
  } else if (st) {
    return st;
  } else {
    stack::pop_frame_keep_result();
    stack::keep_one_result();
  }
  flat_call_end(Dest(i.r));
  return EXIT_NONE;
}

// The flat loop's rarer steps, out of its frame: the loop recurses through every call it runs, and
// each level's machine stack is its frame.
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::flat_native(const FI& i, const Cell* args, Dest dest) {
  const uint32_t slot = i.b.fn_entry();
  uint32_t count;
  ActionHandler h;
  if (i.q == kFlatHandlerCall) {
    // `make` and `to` dispatch on a datatype! they are given; a port's actor may answer.
    const TypeId t = args[0].type();
    if (t == TYPE_MAP && flat_map_put(i.b, args)) {
      place(args[2], dest);
      return EXIT_NONE;
    }
    h = t == TYPE_DATATYPE || t == TYPE_PORT ? nullptr : action_handler(t, static_cast<ActionIndex>(slot + 1));
    count = actions::unrefined_slots[slot] - 1u;
    if (h) return flat_handler_call(i, h, count, args, dest);
  } else if (i.b.is(TYPE_ACTION) && args[0].is(TYPE_BLOCK)) {
    const auto a = static_cast<ActionIndex>(slot + 1);
    if (a == ActionIndex::append) {
      // One value appended to a block with room for it: nothing can raise, allocate or run, so no
      // frame is seen and none is made.
      Cell s = args[0];
      if (block::append_one(s, args[1], false, false)) {
        place(s, dest);
        return EXIT_NONE;
      }
    } else if (args[1].is(TYPE_INTEGER)) {
      // `pick` and `poke` of a block by an integer: read or written where it stands, as the action
      // does it (poke within the block, not owned).
      if (a == ActionIndex::pick) {
        place(pick_cell(args[0], args[1]), dest);
        return EXIT_NONE;
      }
      if (a == ActionIndex::poke && !ownership::is_owned(args[0])) {
        const int64_t p = series::pick_position(args[0], args[1].int_value());
        if (p >= 0) {
          *block::cell_edit_at_index(args[0], static_cast<uint32_t>(p)) = args[2];
          place(args[2], dest);
          return EXIT_NONE;
        }
      }
    }
  } else if (args[0].is(TYPE_STRING)) {
    // `pick` of a string by an integer, read where it stands, and text appended to a string with
    // room for it: as for a block, nothing can raise, allocate or run.
    if (i.b.is(TYPE_ACTION) && slot + 1 == static_cast<uint32_t>(ActionIndex::pick) && args[1].is(TYPE_INTEGER)) {
      const int64_t p = series::pick_position(args[0], args[1].int_value());
      const SeriesBuffer* b = series_buffer(args[0].node());
      place(p < 0 ? shared_cells.none : make_char(str::get_char(b->head_ptr() + size_t(p) * b->unit(), b->unit())), dest);
      return EXIT_NONE;
    }
    Cell s[2] = {args[0], args[1]};
    if (flat_string_append(i.b, s)) {
      place(s[0], dest);
      return EXIT_NONE;
    }
  }
  const CallShape shape = CallShape::from_bits(i.x);
  if (NativeEntry entry = plain_native_entry(i.b))
    return flat_native_entry(entry, flat_frame(i, kInterpNativeFrame, args, shape.args()), dest);
  h = i.b.is(TYPE_ACTION) ? actions::unrefined_handler(slot, args[0], count) : nullptr;
  if (h && kQuick.actions[slot] == Quick::none) return flat_handler_call(i, h, count, args, dest);
  return flat_entry(flat_frame(i, kInterpNativeFrame, args, shape.args()), shape, dest);
}

// A native's entry with no refinement over its frame (`holder` its holder), as run_table_entry
// calls it: an exit raised in its C++ code becomes its status here.
template <bool T>
[[gnu::always_inline]] inline uint32_t Loop<T>::flat_native_entry(NativeEntry entry, Cell* holder, Dest dest) {
  try {
    if (uint32_t st = entry(0, kNoTableRefinements.data())) return st;
  } catch (const Unwind& u) {
    if (u.code < EXIT_THROW) throw;
    return u.code;
  }
  return flat_close_call(holder, dest);
}

// An action whose handler `h` answers alone: its frame made and the handler called over it, as
// run_unrefined_entry calls it. The frame names the call in the handler's errors and roots its
// arguments while it allocates.
template <bool T>
[[gnu::always_inline]] inline uint32_t Loop<T>::flat_handler_call(const FI& i, ActionHandler h, uint32_t count,
                                                                  const Cell* args, Dest dest) {
  const uint32_t n = CallShape::from_bits(i.x).args();
  Cell* holder = flat_frame(i, kInterpNativeFrame, args, n);
  try {
    if (uint32_t st = actions::call_handler(h, static_cast<ActionIndex>(i.b.fn_entry() + 1), count, stack::base(), n))
      return st;
  } catch (const Unwind& u) {
    if (u.code < EXIT_THROW) throw;
    return u.code;
  }
  return flat_close_call(holder, dest);
}

// The frame of the call `i` (of `kind`) with its `n` arguments: the holder, the frame named by the
// call's word, the arguments copied; the room for all of them checked once. The holder.
template <bool T>
[[gnu::always_inline]] inline Cell* Loop<T>::flat_frame(const FI& i, uint32_t kind, const Cell* args, uint32_t n) {
  static_assert(kFlatArgs == 4);
  StackState& s = stack_state;
  if (s.top + 1 + n >= s.limit) stack::overflow();
  Cell* holder = s.top++;
  *holder = i.b;
  stack::push_frame_sym(kind, i.a.word_symbol(), i.a.word_context());
  Cell* a = s.top;
  s.top += n;
  switch (n) {
    case 4: a[3] = args[3]; [[fallthrough]];
    case 3: a[2] = args[2]; [[fallthrough]];
    case 2: a[1] = args[1]; [[fallthrough]];
    case 1: a[0] = args[0]; [[fallthrough]];
    default: break;
  }
  return holder;
}

// The function of the operator `i.d`.
template <bool T>
[[gnu::always_inline]] inline Cell Loop<T>::flat_op_function(const FI& i) {
  Cell fn = i.d;
  fn.set_type(native::op_source_type(i.d));
  return fn;
}

// An operator's frame over its left operand, its function `fn` held, as `infix_shaped` makes it
// before its right operand.
template <bool T>
[[gnu::always_inline]] inline void Loop<T>::flat_infix_open(const FI& i, const Cell& fn, Cell* left) {
  stack::check_machine_stack();
  interp_state.held.push_back(fn);
  stack_state.top = left;
  stack::push_frame_sym(kInterpNativeFrame, i.c.word_symbol(), i.c.word_context());
  stack_state.top = stack_state.base + 1;
  if (!(left->is(TYPE_INTEGER) || left->is(TYPE_FLOAT))) flat_operand(i.c, fn);
}

// The same operator over both operands: the frame dropped, `fn` no longer held, the result placed.
template <bool T>
[[gnu::always_inline]] inline uint32_t Loop<T>::flat_infix_close(const FI& i, const Cell& fn) {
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
template <bool T>
[[gnu::noinline]] void Loop<T>::flat_return(const Cell v, Cell* start) {
  while (stack::top_frame()->kind() != FRAME_FUNCTION) drop_frame();
  stack_state.top = start;
  place(v, Dest::push);
}

// An operator's left operand that is not a number, checked as the operator's call checks it.
template <bool T>
[[gnu::noinline]] void Loop<T>::flat_operand(const Cell& word, const Cell& fn) {
  CallContext cc{&word, nullptr, true};
  if (uint32_t st = check_operand(cc, fn, call_shape_of(*cache_holder(fn)), 0)) throw Unwind{st};
}

// An operator the quick operation refused: its operand checked, its entry run.
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::flat_operator(const Cell& word, const Cell& fn) {
  CallContext cc{&word, nullptr, true};
  const CallShape shape = call_shape_of(*cache_holder(fn));
  if (uint32_t st = check_operand(cc, fn, shape, 2)) return st;
  return run_shaped<false>(fn, shape);
}

// The operator `i.b` made from a road function, refused by `quick`: its routine's answer over
// `left` at the operator's resolved site; false when the call is needed.
template <bool T>
[[gnu::always_inline]] inline bool Loop<T>::flat_road(const FlatForm& f, const FI& i, Cell& left,
                                                   const Cell& right) {
  return i.q == Quick::road && road_site_answer(f.roads[i.n], left, right);
}

// An argument read in place: the local's slot `slot - 1` (`slot` not 0), a word's value (null when
// it has none) or the literal.
template <bool T>
[[gnu::always_inline]] inline const Cell* Loop<T>::flat_operand_at(const Cell& c, uint32_t slot, const Cell* me) {
  if (slot) return me + (slot - 1);
  return c.is(TYPE_WORD) ? flat_peek(c) : &c;
}

// The word still holds the value.
template <bool T>
[[gnu::always_inline]] inline bool Loop<T>::flat_word_holds(const Cell& word, const Cell& value) {
  const Cell* v = peek_word_value(word);
  return v && same_cell(*v, value);
}

// The word at `i.a` still holds the function `i.b` with the call shape `i.x`.
template <bool T>
[[gnu::always_inline]] inline bool Loop<T>::flat_callee(const FI& i) {
  const Cell* v = peek_word_value(i.a);
  return v && same_cell(*v, i.b) && call_shape_of(*cache_holder(*v)).bits() == i.x;
}

// The call `call` of the method `i` made for the object `o` its word holds now (null: no value),
// when that is another object than the decoded one with the field at the same place holding a
// function of the same untyped shape (objects made from one prototype): `out` the call with that
// function, named by the field's word bound to that object. False when the walk must make the call.
template <bool T>
[[gnu::noinline]] bool Loop<T>::flat_method_of(const FI& i, const Cell* o, const FI& call, FI& out) {
  if (!o || !o->is(TYPE_OBJECT) || !CallShape::from_bits(i.x).untyped()) return false;
  const NodeId ctx = o->object_context();
  if (!ctx) return false;
  const Cell& c = context::cell(ctx);
  if (c.has_flag(kContextOnStack)) return false;
  // The field stands at the decoded place when the object's word there is the field's: no look-up.
  const uint32_t index = i.a.word_index();
  const NodeId words = context::words_block(ctx);
  if (index >= length_of(words) || block_head(words)[index].word_symbol() != i.a.word_symbol()) return false;
  const Cell fn = record_cells(c.context_values())[index];
  if (!fn.is(TYPE_FUNCTION)) return false;
  // A method not called yet has no shape: made here, as its first call would make it, so that the
  // objects of one prototype keep the body on this road from their first call on.
  if (!cache_holder(fn)->is(TYPE_BLOCK)) arg_cache(fn);
  if (call_shape_of(*cache_holder(fn)).bits() != i.x) return false;
  out = call;
  out.a.set_word_context(ctx);
  out.b = fn;
  return true;
}

// The call `i` when its word holds another function than the decoded one, of the same untyped call
// shape (a closure made at run time, a function passed as an argument): `out` the call made with it.
// False when the walk must make the call.
template <bool T>
[[gnu::noinline]] bool Loop<T>::flat_other_callee(const FI& i, FI& out) {
  const Cell* v = peek_word_value(i.a);
  if (v && fresh_function(*v)) flat_fresh_callee = true;
  if (!v || !v->is(TYPE_FUNCTION) || !i.b.is(TYPE_FUNCTION) || !CallShape::from_bits(i.x).untyped() ||
      call_shape_of(*cache_holder(*v)).bits() != i.x)
    return false;
  out = i;
  out.b = *v;
  return true;
}

// The field `i.b` of the object held by `i.a` (local slot `i.x`, plus one) at its decoded place:
// the object's word there is the field's (objects of one prototype share the place), no look-up.
// Null when the walk reads the path. Out of the flat loop: its registers stay the common steps'.
template <bool T>
[[gnu::noinline]] const Cell* Loop<T>::flat_field(const FI& i, const Cell* me) {
  const Cell* o = flat_operand_at(i.a, i.x, me);
  if (!o || !o->is(TYPE_OBJECT)) return nullptr;
  const NodeId ctx = o->object_context();
  const uint32_t index = i.b.word_index();
  const NodeId words = context::words_block(ctx);
  if (index >= length_of(words) || block_head(words)[index].word_symbol() != i.b.word_symbol()) return nullptr;
  const Cell* v = context::values(ctx);
  if (!v || kWordTerms[v[index].type()] != Term::value) return nullptr;
  return v + index;
}

// `select` of a map by a key it could hold, with no frame: no look-up of such a key
// raises or runs code. The value, or none; null for another series or key (the walk calls the
// action).
template <bool T>
[[gnu::noinline]] const Cell* Loop<T>::flat_select(const FI& i, const Cell* me) {
  const Cell* m = flat_operand_at(i.c, i.x & (kStepSlots - 1), me);
  const Cell* k = m && m->is(TYPE_MAP) ? flat_operand_at(i.d, i.n, me) : nullptr;
  if (!k || !map::valid_key(k->type())) return nullptr;
  const Cell* v = map::select(*m, *k, false);
  return v ? v : &shared_cells.none;
}

// A boot-library function whose body is `pick s N` (`first` ... `fifth`) called on a block: `out`
// the value picked, with no run of the body (a block's pick raises nothing). False when the body
// is another or the argument is not a block: the function runs.
template <bool T>
[[gnu::always_inline]] inline bool Loop<T>::flat_pick_twin(const Cell& fn, const Cell& arg, Cell& out) {
  if (!arg.is(TYPE_BLOCK)) return false;
  const Cell* body = pick_twin_body(fn);
  if (!body) return false;
  out = pick_cell(arg, block_head(body->node())[body->head_index() + 2]);
  return true;
}

// A function's call with its arguments, its result placed.
template <bool T>
[[gnu::always_inline]] inline uint32_t Loop<T>::flat_call(const FI& i, const Cell* args, Dest dest) {
  stack::check_machine_stack();
  if (!i.b.is(TYPE_FUNCTION)) return flat_native(i, args, dest);
  // Out of line, so that no value lives across a call on the road of other functions.
  if (i.b.has_flag(kFunctionLibrary)) [[unlikely]]
    return flat_library_call(i, args, dest);
  return flat_function_call(i, args, dest);
}

// The `to` action and the datatype of a boot-library function of one argument whose body is
// `to TYPE :value` (`to-integer` ... `to-date`), its `to` still the action; false for another body.
static bool flat_to_twin_of(const Cell& fn, Cell& to, Cell& type) {
  const Cell& body = block_head(fn.fn_more())[MORE_BODY];
  if (!body.is(TYPE_BLOCK)) return false;
  const SeriesBuffer* s = series_buffer(body.node());
  if (s->used() / sizeof(Cell) != body.head_index() + 3) return false;
  const Cell* b = s->cells_head() + body.head_index();
  if (!b[0].is(TYPE_WORD) || !b[1].is(TYPE_DATATYPE) || !b[2].is(TYPE_GET_WORD) || !b[2].word_resolved() ||
      b[2].word_context() != fn.fn_context() || b[2].word_index() != 0)
    return false;
  const Cell* v = peek_word_value(b[0]);
  if (!v || !v->is(TYPE_ACTION) || v->fn_entry() + 1 != static_cast<uint32_t>(ActionIndex::to)) return false;
  to = *v;
  type = b[1];
  return true;
}

// A boot-library function's call: `first` ... `fifth` of a block by the pick itself; `to-integer`
// ... by the `to` action, in a frame named as the function's own call would be (a library
// function's errors name its caller's call).
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::flat_library_call(const FI& i, const Cell* args, Dest dest) {
  Cell picked;
  if (flat_pick_twin(i.b, args[0], picked)) {
    place(picked, dest);
    return EXIT_NONE;
  }
  FI to = i;
  Cell to_args[2];
  if (!args[0].is(TYPE_UNSET) && flat_to_twin_of(i.b, to.b, to_args[0])) {
    const CallShape shape = call_shape_of(*cache_holder(to.b));
    if (shape.usable() && shape.args() == 2) {
      to.x = shape.bits();
      to_args[1] = args[0];
      return flat_native(to, to_args, dest);
    }
  }
  return flat_function_call(i, args, dest);
}

// A function's call with its arguments: its frame, its body run, the result placed.
template <bool T>
[[gnu::always_inline]] inline uint32_t Loop<T>::flat_function_call(const FI& i, const Cell* args, Dest dest) {
  const CallShape shape = CallShape::from_bits(i.x);
  Cell* holder = flat_frame(i, kInterpFunctionFrame, args, shape.args());
  if (uint32_t st = run_shaped<true, true>(*holder, shape)) return st;
  return flat_close_call(holder, dest);
}

// A function's call through a path naming refinements (`plan`, its `refine`): the frame made as
// the walk's call by its record makes it, the mandatory arguments, the extra slots false or none,
// then each refinement's flag set and its argument (after the mandatory ones in `args`) placed.
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::flat_refined_call(const FI& i, const FI& plan, const Cell* args, Dest dest) {
  if (!i.b.is(TYPE_FUNCTION)) return flat_refined_entry(i, plan, args, dest);
  stack::check_machine_stack();
  const CallShape shape = CallShape::from_bits(i.x);
  const uint32_t n = shape.args(), extra = shape.extra(), falses = shape.falses();
  StackState& s = stack_state;
  if (s.top + 1 + n + extra >= s.limit) stack::overflow();
  Cell* holder = s.top++;
  *holder = i.b;
  stack::push_frame_sym(kInterpFunctionFrame, i.a.word_symbol(), i.a.word_context());
  Cell* a = s.top;
  s.top += n + extra;
  for (uint32_t k = 0; k < n; k++) a[k] = args[k];
  Cell* e = a + n;
  for (uint32_t k = 0; k < extra; k++) e[k] = (falses >> k) & 1 ? shared_cells.false_value : shared_cells.none;
  const uint32_t where = uint32_t(plan.c.int_value()), count = plan.n & 15u, takes = plan.n >> 4;
  for (uint32_t k = 0, j = n; k < count; k++) {
    const uint32_t w = (where >> (8 * k)) & 0xFF;
    e[w] = shared_cells.true_value;
    if ((takes >> k) & 1) e[w + 1] = args[j++];
  }
  if (uint32_t st = run_function_body<true>(*holder)) return st;
  return flat_close_call(holder, dest);
}

// The answer of an action `fn` called with the one refinement `r` where nothing in the call can
// raise, allocate or run code (`remove/key` of a map, `take/last` of a block): no frame of it is
// ever seen, so none is made. False when the action's call must be made.
static bool refined_in_place(const Cell& fn, uint32_t r, const Cell* args, Cell& out) {
  if (!fn.is(TYPE_ACTION)) return false;
  const auto a = static_cast<ActionIndex>(fn.fn_entry() + 1);
  if (a == ActionIndex::take && r == TAKE_LAST && args[0].is(TYPE_BLOCK))
    return block::take_one_in_place(args[0], true, out);
  if (a != ActionIndex::remove || r != REMOVE_KEY || !args[0].is(TYPE_MAP) || !map::remove_in_place(args[0], args[1]))
    return false;
  out = args[0];
  return true;
}

// A native's or action's call through a path naming refinements, as the walk's call by its record
// makes it: the mandatory arguments, then each refinement's argument in the path's order, the
// table of refinements holding where each one's argument stands (-1: not used); its entry run.
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::flat_refined_entry(const FI& i, const FI& plan, const Cell* args, Dest dest) {
  stack::check_machine_stack();
  static_assert(kFlatArgs == 4 && sizeof actions::kNoRefinements == 16 * sizeof(int32_t));
  const CallShape shape = CallShape::from_bits(i.x);
  const uint32_t count = plan.n & 15u, takes = (plan.n >> 4) & 15u, where = uint32_t(plan.c.int_value());
  // The arguments the refinements take: the bits of `takes` counted (no popcount instruction assumed).
  const uint32_t n = shape.args() + uint32_t((0x4332322132212110ull >> (4 * takes)) & 15u);
  Cell answer;
  if (count == 1 && refined_in_place(i.b, where & 0xFF, args, answer)) {
    place(answer, dest);
    return EXIT_NONE;
  }
  Cell* holder = flat_frame(i, kInterpNativeFrame, args, n);
  return flat_refined_run(holder, i.b, shape, where, plan.n, dest);
}

// A native's or action's entry run over its frame, which holds its arguments and each refinement's
// after them in the path's order (`where`: a byte each, the refinement's number less one; `plan`:
// their count, and which take an argument by the bits above the fourth).
template <bool T>
[[gnu::noinline]] uint32_t Loop<T>::flat_refined_run(Cell* holder, const Cell& fn, CallShape shape, uint32_t where,
                                                   uint32_t plan, Dest dest) {
  const uint32_t count = plan & 15u, takes = (plan >> 4) & 15u;
  int32_t refs[kMaxTableRefinements];
  if (shape.extra() <= 16)
    std::memcpy(refs, actions::kNoRefinements, sizeof actions::kNoRefinements);
  else
    std::fill_n(refs, shape.extra(), -1);
  for (uint32_t k = 0, at = shape.args(); k < count; k++) {
    refs[(where >> (8 * k)) & 0xFF] = int32_t(at);
    if ((takes >> k) & 1) at++;
  }
  // An action whose entry is its general call alone, with no quick form: that call made here.
  const uint32_t slot = fn.is(TYPE_ACTION) ? fn.fn_entry() : kActionCount;
  if (slot < kActionCount && actions::unrefined_slots[slot] &&
      kQuick.actions[slot] == Quick::none && slot + 1 != static_cast<uint32_t>(ActionIndex::pick) &&
      slot + 1 != static_cast<uint32_t>(ActionIndex::poke)) {
    try {
      if (uint32_t st = actions::call(static_cast<ActionIndex>(slot + 1), refs)) return st;
    } catch (const Unwind& u) {
      if (u.code < EXIT_THROW) throw;
      return u.code;
    }
    return flat_close_call(holder, dest);
  }
  if (uint32_t st = run_table_entry(*holder, refs)) return st;
  return flat_close_call(holder, dest);
}

// Each instruction jumps to the next one's step itself (a table of label addresses, one indirect
// jump per instruction, no bound check): the dispatch was a sixth of a call's instructions.
template <bool T>
template <bool nested>
inline uint32_t Loop<T>::run_flat(FlatForm& f, Cell* const me, LoopTurns* turns, uint32_t from) {
  static const void* const kSteps[] = {
    &&stmt, &&guard, &&load_local, &&load_lit, &&load_global, &&quick, &&quick_lit, &&quick_left,
    &&quick_left_lit, &&not_op, &&not_op_any, &&stash, &&stash_local, &&arg_type, &&place, &&place_local,
    &&place_none, &&place_unset, &&set, &&set_local, &&branch_false, &&branch_local, &&jump, &&enter_cond,
    &&end_cond, &&enter_paren, &&end_paren, &&call, &&infix_call, &&infix_open, &&infix_close, &&ret,
    &&set_call, &&set_close, &&clock, &&open, &&arg_check, &&run, &&set_open, &&method, &&case_open,
    &&case_test, &&case_block, &&case_close, &&switch_pick, &&switch_is, &&block_open, &&block_close,
    &&load_pick, &&spill, &&unspill, &&branch_true, &&refine, &&set_path, &&call_lit, &&negate,
    &&load_field, &&load_path, &&load_select, &&any_open, &&any_value, &&any_test, &&any_close,
    &&cond_open, &&cond_test, &&cond_block, &&cond_close, &&try_open, &&made_open, &&made_add,
    &&made_lit, &&made_splice, &&made_close, &&rejoin_open, &&rejoin_add, &&rejoin_close,
    &&while_open, &&while_test, &&end};
  static_assert(std::size(kSteps) == size_t(FO::end) + 1);
  const FI* const code = f.code.data();
  const FI* pc = nested ? code + from : code;
  const FI* ip;
  // Two registers for operands, then the arguments of the next call, then the left operands kept
  // while a paren makes the right one.
  Cell R[2 + kFlatArgs + kFlatSpills];
  Cell* const A = R + 2;
  Cell* const S = A + kFlatArgs;
  Cell* starts[kFlatDepth];
  Cell* holders[kFlatDepth];
  uint32_t hd = 0;
  // A call made with another function than the decoded one (see `method` and `call`), and the
  // method's call waiting for its arguments, or the `refine` of the call that follows.
  // Left unmade until used: a made FI is 80 bytes zeroed at every entry of every body.
  union OtherCall {
    OtherCall() {}
    FI fi;
  } other_call;
  FI& other = other_call.fi;
  const FI* method_hit = nullptr;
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
  if (!flat_quick(i.q, R[0], right) && !flat_road(f, i, R[0], right)) {
    flat_fresh_callee = quick_raises(i.q, R[0], right);
    goto fail;
  }
  ZEM_NEXT();
}
quick_left:
quick_left_lit: {
  const FI& i = *ip;
  Cell* left = i.r ? starts[i.x] : stack::base();
  if (!ZEM_KINDS_HOLD() && !flat_word_holds(i.a, i.b)) goto fail;
  const Cell& right = i.op == FO::quick_left ? R[1] : i.c;
  if (!flat_quick(i.q, *left, right) && !flat_road(f, i, *left, right)) {
    flat_fresh_callee = quick_raises(i.q, *left, right);
    goto fail;
  }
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
  // Before the call's own check: the function read is the word's, not one since collected (a
  // routine standing in the block has no word: `a` none).
  if (!ZEM_KINDS_HOLD() && !ip->a.is(TYPE_NONE) && !flat_word_holds(ip->a, ip->b)) goto fail;
  if (!typeset_has(block_head(cache_holder(ip->b)->node())[ip->x], R[ip->r].type())) goto fail;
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
set_local:
  // The local's frame slot, where the function's context reads it.
  me[ip->x] = R[0];
  place(R[0], Dest(ip->r));
  ZEM_NEXT();
branch_false:
  if (!is_true(R[0])) pc = code + ip->x;
  ZEM_NEXT();
branch_true:
  if (is_true(R[0])) pc = code + ip->x;
  ZEM_NEXT();
spill:
  S[ip->x] = R[0];
  ZEM_NEXT();
unspill:
  // A paren's value, made in register 0, is the right operand; the left one comes back (`r`).
  R[1] = R[0];
  if (ip->r) R[0] = S[ip->x];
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
call: {
  const FI* c = ip;
  const FI* plan = nullptr;
  if (method_hit) {
    flat_hit(method_hit, c, plan);
  } else if (!ZEM_KINDS_HOLD() && !flat_callee(*c)) {
    if (!flat_other_callee(*c, other)) goto fail;
    c = &other;
  }
  if (uint32_t st = flat_any_call(*c, plan, A, Dest(c->r))) return st;
  ZEM_NEXT();
}
infix_call: {
  // The operator's word `c` (value `d`), its frame over the left operand, then the call.
  const FI* c = ip;
  const FI* plan = nullptr;
  if (method_hit) {
    flat_hit(method_hit, c, plan);
    if (!ZEM_KINDS_HOLD() && !flat_word_holds(c->c, c->d)) goto fail;
  } else if (!ZEM_KINDS_HOLD()) {
    if (!flat_word_holds(c->c, c->d)) goto fail;
    if (!flat_callee(*c)) {
      if (!flat_other_callee(*c, other)) goto fail;
      c = &other;
    }
  }
  const FI& i = *c;
  const Cell fn = flat_op_function(i);
  flat_infix_open(i, fn, i.r ? starts[i.n] : stack::base());
  scopes.held++;
  if (uint32_t st = flat_any_call(i, plan, A, Dest::push)) return st;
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
  // A right operand made by instructions of a sequence of its own starts here.
  if (i.x) starts[i.x] = stack::top();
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
  const FI* c = ip;
  const FI* plan = nullptr;
  if (method_hit) {
    flat_hit(method_hit, c, plan);
  } else if (!ZEM_KINDS_HOLD() && !flat_callee(*c)) {
    if (!flat_other_callee(*c, other)) goto fail;
    c = &other;
  }
  const FI& i = *c;
  stack::push_frame(kInterpNativeFrame, i.c);
  stack::push_value(i.c);
  starts[i.n] = stack::top();
  if (uint32_t st = flat_any_call(i, plan, A, Dest::push)) return st;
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
  } else if (!v.is(TYPE_UNSET) && i.a.is(TYPE_SET_WORD) && assign_cached_global(i.a, v)) {
    drop_frame();
    place(v, Dest(i.r));
  } else if (stack::base()[0].is(TYPE_SET_PATH)) {
    if (uint32_t st = flat_finish_set_path(Dest(i.r))) return st;
  } else {
    flat_finish_set(Dest(i.r));
  }
  ZEM_NEXT();
}
method: {
  // An object's field and the word holding the object change with no count of kind writes.
  const FI& i = *ip;
  const Cell* o = peek_word_value(i.c);
  if (o && same_cell(*o, i.d)) {
    if (!flat_callee(i)) goto fail;
    ZEM_NEXT();
  }
  // Another object with the field at the same place holding a function of the same untyped shape:
  // the call (`i.n`) made with that function, named by the field's word in that object.
  if (!flat_method_of(i, o, code[i.n], other)) goto fail;
  method_hit = &other;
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
  if (i.r != 2) stack::push_value(i.b);  // `return`'s frame has no holder (r 2)
  stack::push_frame_sym(i.b.is(TYPE_FUNCTION) ? kInterpFunctionFrame : kInterpNativeFrame, i.a.word_symbol(),
                        i.a.word_context());
  starts[i.n] = stack::top();
  ZEM_NEXT();
}
arg_check: {
  // The argument just made, checked as the walk checks it (`i.r`: the shape is untyped); the next
  // one starts after it.
  const FI& i = *ip;
  const TypeId got = (stack::top() - 1)->type();
  if (!(i.r && got != TYPE_UNSET) && !typeset_has(block_head(cache_holder(i.b)->node())[i.x], got))
    goto fail;
  starts[i.n] = stack::top();
  ZEM_NEXT();
}
run:
  if (uint32_t st = ip->n ? flat_run_function(*ip) : flat_run(*ip)) return st;
  ZEM_NEXT();
set_open:
  if (ip->a.is(TYPE_SET_PATH))
    stack::push_frame_sym(kInterpNativeFrame, g_symbols.set_path, 0);
  else
    stack::push_frame(kInterpNativeFrame, ip->a);
  stack::push_value(ip->a);
  starts[ip->x] = stack::top();
  ZEM_NEXT();
case_open: {
  // `case`'s, `all`'s or `any`'s word checked.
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
  // A series step (the top byte of `x`) by its word `a`: its block `c` (local slot in the low bits
  // of `x`, plus one), then its integer `d` (`n`) where it takes one.
  const FI& i = *ip;
  if (!ZEM_KINDS_HOLD() && !flat_word_holds(i.a, i.b)) goto fail;
  const Cell* s = flat_operand_at(i.c, i.x & (kStepSlots - 1), me);
  if (!s) goto fail;
  if (!s->is(TYPE_BLOCK)) [[unlikely]] {
    if (!s->is(TYPE_STRING) || SeriesMove(i.x >> 24) != SeriesMove::length_q) goto fail;
  }
  const auto move = SeriesMove(i.x >> 24);
  const Cell* n = nullptr;
  if (series_move_takes_integer(move)) {
    n = flat_operand_at(i.d, i.n, me);
    if (!n || !n->is(TYPE_INTEGER)) goto fail;
  }
  R[i.r] = series_move(move, *s, n);
  ZEM_NEXT();
}
refine: {
  // The call that follows is this function's with these refinements: its word checked here.
  const FI& i = *ip;
  if (!ZEM_KINDS_HOLD() && !flat_callee(i)) goto fail;
  method_hit = ip;
  ZEM_NEXT();
}
call_lit: __attribute__((cold));
  // A routine standing in the block: nothing to check but the block's stamp.
  if (uint32_t st = flat_native(*ip, A, Dest(ip->r))) return st;
  ZEM_NEXT();
negate: __attribute__((cold)); {
  // `not` (word `a`) of the term in the register.
  const FI& i = *ip;
  if (!ZEM_KINDS_HOLD() && !flat_word_holds(i.a, i.b)) goto fail;
  R[i.r] = is_true(R[i.r]) ? shared_cells.false_value : shared_cells.true_value;
  ZEM_NEXT();
}
load_field: __attribute__((cold)); {
  const Cell* v = flat_field(*ip, me);
  if (!v) goto fail;
  R[ip->r] = *v;
  ZEM_NEXT();
}
load_path: {
  // A path read as the walk's term read reads it (a map's key, a block's cell, a field past the
  // first step); no answer or a function there, and the walk reads it.
  const FI& i = *ip;
  PathSlot slot;
  const Cell* v = path_cell(i.a, slot);
  if (!v || kWordTerms[v->type()] != Term::value) goto fail;
  R[i.r] = *v;
  ZEM_NEXT();
}
load_select: __attribute__((cold)); {
  // `select` (word `a`) of a map `c` by its key `d`, read as load_pick reads its operands.
  if (!ZEM_KINDS_HOLD() && !flat_word_holds(ip->a, ip->b)) goto fail;
  const Cell* v = flat_select(*ip, me);
  if (!v) goto fail;
  R[ip->r] = *v;
  ZEM_NEXT();
}
any_open: {
  // `all`'s or `any`'s word checked; its frame as its call makes it, slot 0 none as its run
  // starts, and its block's scope.
  const FI& i = *ip;
  if (!ZEM_KINDS_HOLD() && !flat_word_holds(i.a, i.b)) goto fail;
  stack::check_machine_stack();
  stack::push_value(i.b);
  stack::push_frame_sym(kInterpNativeFrame, i.a.word_symbol(), i.a.word_context());
  stack::push_value(shared_cells.none);
  interp_state.blocks.push_back(i.c);
  scopes.blocks++;
  ZEM_NEXT();
}
any_value:
  // A value's own frame, as the native's run makes one for each value.
  interp_state.blocks.back().set_head_index(ip->at);
  stack::push_body_frame(kInterpNativeFrame);
  starts[ip->x] = stack::top();
  gc::safe_point();
  ZEM_NEXT();
any_test: {
  // The value into the native's slot 0: the first true one (`any`, `r` 1) or false one (`all`,
  // none its result) ends the run.
  const Cell v = *stack::base();
  drop_frame();
  stack::set_single_result(v);
  if (is_true(v) == bool(ip->r)) {
    if (!ip->r) *stack::base() = shared_cells.none;
    pc = code + ip->x;
  }
  ZEM_NEXT();
}
any_close:
  interp_state.blocks.pop_back();
  scopes.blocks--;
  flat_call_end(Dest(ip->r));
  ZEM_NEXT();
cond_open:
  // `if`'s or `either`'s frame (its word checked by a guard before), as the walk's call makes it
  // for a condition that needs a call; the condition is made into it.
  stack::check_machine_stack();
  stack::push_value(ip->b);
  stack::push_frame_sym(kInterpNativeFrame, ip->a.word_symbol(), ip->a.word_context());
  starts[ip->x] = stack::top();
  ZEM_NEXT();
cond_test: {
  // The condition made (slot 0): an unset one of `either` (`r`) is the walk's to refuse.
  const Cell& v = *stack::base();
  if (ip->r && v.is(TYPE_UNSET)) goto fail;
  if (!is_true(v)) pc = code + ip->x;
  ZEM_NEXT();
}
cond_block:
  // The branch's values made in the native's frame, its arguments no longer needed.
  interp_state.blocks.push_back(ip->a);
  scopes.blocks++;
  stack::reset_arguments();
  starts[ip->x] = stack::top();
  gc::safe_point();
  ZEM_NEXT();
cond_close:
  if (ip->n) {
    interp_state.blocks.pop_back();
    scopes.blocks--;
    stack::keep_one_result();
  }
  end_conditional(stack::base() - 1, Dest(ip->r), ip->a);
  ZEM_NEXT();
try_open:
  // `try` of a block (`x` the instruction after the block's `end`): its word checked, the block run
  // from the next instruction in a run of its own, which catches its error as the native does.
  if (!ZEM_KINDS_HOLD() && !flat_word_holds(ip->a, ip->b)) goto fail;
  if (uint32_t st = flat_try(f, *ip, me)) return st;
  pc = code + ip->x;
  ZEM_NEXT();
made_open:
  // `reduce`'s or `compose`'s word checked, its block made (`x` its capacity).
  if (!ZEM_KINDS_HOLD() && !flat_word_holds(ip->a, ip->b)) goto fail;
  flat_made_start(ip->x);
  ZEM_NEXT();
made_add:
  flat_made_put(R[0], true);
  ZEM_NEXT();
made_lit:
  flat_made_put(ip->a, false);
  ZEM_NEXT();
made_splice:
  flat_made_splice(R[0]);
  ZEM_NEXT();
made_close:
  R[0] = flat_made_block;
  ZEM_NEXT();
rejoin_open: {
  // `rejoin`'s word checked, its body still its routine's call (`c`).
  const FI& i = *ip;
  if (!ZEM_KINDS_HOLD() && !flat_word_holds(i.a, i.b)) goto fail;
  const Cell* r = routine_twin_of(i.b);
  if (!r || !same_cell(*r, i.c)) goto fail;
  flat_joined_count = 0;
  ZEM_NEXT();
}
rejoin_add:
  flat_joined[flat_joined_count++] = R[0];
  ZEM_NEXT();
rejoin_close:
  if (!flat_rejoin(R[0])) goto fail;
  ZEM_NEXT();
set_path:
  if (!path_assign(ip->a, R[0])) [[unlikely]] {
    // A holder told of its changes is set here; when its handler changed the block, the walk goes
    // on after the set.
    uint8_t go;
    if (uint32_t st = flat_set_told(f, *ip, R[0], go)) return st;
    if (go == 1) ZEM_NEXT();
    if (go == 2) {
      other = *ip;
      other.resume = 1;
      other.at = ip->x;
      ip = &other;
    }
    goto fail;
  }
  place(R[0], Dest(ip->r));
  ZEM_NEXT();
while_open:
  // `while`'s condition after a turn of its body, run as the loop's step runs it: in the loop's
  // frame, its arguments cut back, its block the innermost, its value in slot 0.
  // The condition's block takes the body's place as the innermost, as the native runs it after
  // the body's block has gone; the next turn puts the body's back (`while_test`'s cell).
  turns->in_tail = true;
  stack::reset_arguments();
  interp_state.blocks.back() = ip->a;
  starts[0] = stack::top();
  gc::safe_point();
  ZEM_NEXT();
while_test: {
  turns->in_tail = false;
  const Cell& c = *stack::base();
  if (c.is(TYPE_UNSET) || !is_true(c)) {
    // False, or unset: the native tests it (and raises) once the run has returned.
    turns->taken = TurnStep::stop;
    return EXIT_NONE;
  }
  // True: the next turn, begun as the loop's step begins one, while the form stands.
  if (!f.walk && (f.clock == series_clock || stamps_hold(f))) {
    interp_state.blocks.back() = ip->a;
    goto next_turn;
  }
  turns->taken = TurnStep::again;
  return EXIT_NONE;
}
end:
  if (turns) [[unlikely]] {
    // A loop's turn ran to its end: its step taken here, the next turn runs on while the form
    // stands, begun as run_loop_body begins one.
    const TurnStep s = turns->step(turns->loop);
    if (s == TurnStep::again && !f.walk && (f.clock == series_clock || stamps_hold(f))) goto next_turn;
    turns->taken = s;
  }
  return EXIT_NONE;
next_turn:
  if (f.kinds != global_kind_writes && f.counted) recount_kinds(f);
  stack::reset_arguments();
  interp_state.blocks.back().set_head_index(f.head);
  starts[0] = stack::top();
  gc::safe_point();
  pc = code;
  ZEM_NEXT();
fail: {
  method_hit = nullptr;
  uint32_t end_pc;
  if (uint32_t st = flat_resume(f, *ip, starts, end_pc)) return st;
  pc = code + end_pc;
  ZEM_NEXT();
}
#undef ZEM_KINDS_HOLD
#undef ZEM_NEXT
}

// The flat loop's entries, which the walk's file calls.
template uint32_t Loop<false>::run_flat<false>(FlatForm&, Cell* const, LoopTurns*, uint32_t);
template uint32_t Loop<true>::run_flat<false>(FlatForm&, Cell* const, LoopTurns*, uint32_t);
template uint32_t Loop<false>::run_flat<true>(FlatForm&, Cell* const, LoopTurns*, uint32_t);
template uint32_t Loop<true>::run_flat<true>(FlatForm&, Cell* const, LoopTurns*, uint32_t);
template uint32_t Loop<false>::flat_run(const FI&);
template uint32_t Loop<true>::flat_run(const FI&);
template uint32_t Loop<false>::flat_run_function(const FI&);
template void Loop<false>::flat_return(const Cell, Cell*);
template void Loop<true>::flat_return(const Cell, Cell*);
template uint32_t Loop<true>::flat_run_function(const FI&);

}  // namespace zem::interp
