// Paths: the head word's value, then each element applied by the value's path handler; a function
// met on the way is called with the elements after it as its refinements.
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/date.h"
#include "datatypes/object.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/dispatch.h"
#include "datatypes/map.h"
#include "evaluator/interp_internal.h"
#include "runtime/hashtab.h"

namespace zem::interp {

namespace {

// One path evaluation: what it was asked, shared by its steps.
struct PathRun {
  const Cell& path;
  Cursor* c;
  PathMode mode;
  Dest dest;
  const Cell* set_value;
  PathResume* resume;
};

void check_not_empty(const Cell& path) {
  if (path.head_index() < length_of(path.node())) return;
  Cell p = path;
  fire(Err::script_empty_path, &p);
}

// Where the value selected by a path step lives: in the container's series or object context
// when the handler answered a cell of it, else nowhere to point at (kept on the stack).
void locate(const Cell& container, const Cell* r, PathResume& where) {
  where.holder = PathResume::Holder::stack;
  if (!r) return;
  if (block::is_block_kind(container.type())) {
    SeriesBuffer* b = series_buffer(container.node());
    const Cell* head = b->cells_head();
    if (r >= head && r < head + b->used() / sizeof(Cell)) {
      where = {PathResume::Holder::series, container.node(), static_cast<uint32_t>(r - head), 0};
    }
  } else if (container.is(TYPE_OBJECT) && container.object_context() &&
             !context::on_stack(container.object_context())) {
    NodeId ctx = container.object_context();
    const Cell* values = context::values(ctx);
    if (values && r >= values && r < values + context::word_count(ctx))
      where = {PathResume::Holder::context, ctx, static_cast<uint32_t>(r - values), 0};
  }
}

// The value a stopped path evaluation reached.
Cell resumed_value(const PathResume& where, const Cell& path, uint32_t element, Dest dest) {
  switch (where.holder) {
    case PathResume::Holder::series:
      if (where.slot < length_of(where.node)) return block_head(where.node)[where.slot];
      break;
    case PathResume::Holder::context:
      if (where.slot < context::word_count(where.node))
        return context::values(where.node)[where.slot];
      break;
    default: {
      Cell v = *stack::cell_at(where.slot);
      // The stop's own result cell goes: the path's result takes its place.
      if (dest == Dest::push && stack::cell_at(where.slot) + 1 == stack::top()) stack_state.top--;
      return v;
    }
  }
  Cell p = path, e = block_head(path.node())[element];
  fire(Err::script_invalid_path, &p, &e);
}

// A function met on a path: called with the elements after `next` as its refinements. With none
// and a word naming it, it is an ordinary call by a word (a method call).
uint32_t call_on_path(const PathRun& run, const Cell& fn, const Cell* name, uint32_t next) {
  if (name && run.c && next >= length_of(run.path.node()))
    return call_named(fn, *name, *run.c, run.dest);
  return call_refined(fn, name, run.path, next, run.c, run.dest);
}

// `object/field` and `object/field: value`, the field named by a plain word the object has: the
// object's own path step without the walk's frame and holders (the object holds the field, so
// nothing is written back through a holder). A called path whose field holds a function makes the
// call by a word the field's own word makes (bound to the object as the path step binds it). False
// (nothing done) where the walk has more to do: an unset field, a call with no code around it.
bool field_step(const PathRun& run, const Cell& object, const Cell& element, uint32_t& st) {
  if (!element.is(TYPE_WORD) || tracing()) return false;
  int32_t index = object::field_index(object, element.word_symbol());
  if (index < 0) return false;
  NodeId ctx = object.object_context();
  const Cell& v = context::values(ctx)[index];
  st = EXIT_NONE;
  if (run.mode == PathMode::set) {
    if (!run.set_value) return false;
    Cell* held = stack::push_value(object);
    Cell* elem = stack::push_value(element);
    elem->set_word_context(ctx);
    elem->set_word_index(static_cast<uint32_t>(index));
    PathStep step;
    step.value = held;
    step.element = elem;
    step.set_value = run.set_value;
    step.path = &run.path;
    step.index = 1;
    step.last = true;
    object::eval_path(step);
    stack_state.top = held;
    place(*run.set_value, run.dest);
    return true;
  }
  if (v.is(TYPE_UNSET)) return false;
  if (run.mode != PathMode::call || !any_function(v.type())) {
    place(v, run.dest);
    return true;
  }
  if (!run.c) return false;
  const Cell fn = v;
  Cell name = element;
  name.set_word_context(ctx);
  name.set_word_index(static_cast<uint32_t>(index));
  st = call_named(fn, name, *run.c, run.dest);
  return true;
}

// The path's elements from `start` on, applied to `value`.
uint32_t path_walk(const PathRun& run, const Cell& value, uint32_t start, bool resumed) {
  const Cell& path = run.path;
  PathResume* resume = run.resume;
  bool set = run.mode == PathMode::set;
  NodeId node = path.node();
  uint32_t first = path.head_index();
  // The current value and what the steps before it read from live on the stack while elements are
  // evaluated.
  stack::push_frame_sym(kInterpNativeFrame, stack_state.body_symbol, 0);
  Cell* cur = stack::push_value(value);
  Cell* elem = stack::push_value(shared_cells.none);
  Cell* store = stack::push_value(run.set_value ? *run.set_value : shared_cells.none);
  Cell* original = stack::push_value(shared_cells.none);
  // The holder and the element of each step so far, two cells a step, from the head word's (held
  // by the word itself: none). A set path keeps every pair, so that a change to a value held in its
  // cell (a date's time) is written back through each such holder (a date held by an object's
  // field); other paths keep the last pair only.
  Cell* pairs = stack::push_value(shared_cells.none);
  stack::push_value(block_head(node)[start - 1]);
  uint32_t pair_count = 1;
  Cell p = path;
  // The length is read again at each element: a paren element may have changed the path.
  for (uint32_t i = start; i < length_of(node); i++) {
    *elem = block_head(node)[i];
    *original = *elem;
    if (resume && elem->is(TYPE_PAREN) && !(resumed && i == start)) {
      // Stop before the paren: the record keeps where the value is and where to go on.
      resume->element = i;
      Cell v = *cur;
      drop_frame();
      if (resume->holder == PathResume::Holder::stack) {
        place(v, run.dest);
        resume->slot = stack::cell_index(&placed(run.dest));
      }
      return EXIT_NONE;
    }
    if (elem->is(TYPE_GET_WORD)) {
      *elem = *word_value(*elem);
    } else if (elem->is(TYPE_PAREN)) {
      Cell paren = *elem;
      if (uint32_t st = eval_paren(paren, Dest::push)) return st;
      *elem = *(stack::top() - 1);
      stack::drop_values(1);
    }
    if (elem->is(TYPE_UNSET)) {
      Cell e = *original;
      fire(Err::script_invalid_path, &p, &e);
    }
    bool last = i + 1 >= length_of(node);
    PathHandler h = actions::handler_by_type(*cur, &p, *elem, static_cast<int32_t>(i - first));
    Cell* prev = pairs + 2 * (pair_count - 1);
    PathStep step;
    step.value = cur;
    step.element = elem;
    step.set_value = set && last ? store : nullptr;
    step.path = &p;
    step.previous = prev->is(TYPE_NONE) ? nullptr : prev;
    step.previous_element = prev + 1;
    step.pairs = pairs;
    step.pair_count = pair_count;
    step.index = static_cast<int32_t>(i - first);
    step.last = last;
    // A handler may answer the selected value in the current value's own cell: the holder is
    // the value as it was before.
    const Cell holder = *cur;
    Cell* r = h(step);
    if (set) {
      prev = stack::push_value(holder);
      stack::push_value(*elem);
      pair_count++;
    } else {
      prev[0] = holder;
      prev[1] = *elem;
    }
    if (resume) locate(*prev, r, *resume);
    *cur = r ? *r : shared_cells.none;
    if (run.mode == PathMode::call && any_function(cur->type())) {
      Cell fn = *cur;
      Cell name = *elem;
      drop_frame();
      if (resume) *resume = PathResume{};
      return call_on_path(run, fn, name.is(TYPE_WORD) ? &name : nullptr, i + 1);
    }
  }
  if (resume) *resume = PathResume{};
  Cell result = set ? *store : *cur;
  drop_frame();
  place(result, run.dest);
  return EXIT_NONE;
}

uint32_t path_steps(const PathRun& run) {
  const Cell& path = run.path;
  PathResume* resume = run.resume;
  check_not_empty(path);
  NodeId node = path.node();
  uint32_t len = length_of(node);
  uint32_t first = path.head_index();
  uint32_t start = first + 1;
  if (resume && resume->holder != PathResume::Holder::none) {
    if (resume->element > first && resume->element < len) {
      start = resume->element;
      Cell value = resumed_value(*resume, path, start, run.dest);
      resume->holder = PathResume::Holder::none;
      return path_walk(run, value, start, true);
    }
    resume->holder = PathResume::Holder::none;
  }
  Cell head = block_head(node)[first];
  if (tracing()) trace::fire_in(TRACE_FETCH, path, head);
  if (!head.is(TYPE_WORD)) {
    Cell p = path;
    fire(Err::script_word_first, &p);
  }
  Cell value = *word_value(head);
  if (value.is(TYPE_UNSET)) {
    Cell p = path;
    fire(Err::script_unset_path, &p, &head);
  }
  if (any_function(value.type())) {
    Cell p = path;
    if (run.mode == PathMode::set) fire(Err::script_invalid_path_set, &p);
    if (run.mode == PathMode::get) fire(Err::script_invalid_path_get, &p);
    return call_on_path(run, value, &head, first + 1);
  }
  if (run.mode == PathMode::set && start >= len) {
    // A set-path of its head alone has nothing to store through.
    Cell p = path;
    fire(Err::script_invalid_path_set, &p);
  }
  if (tracing()) trace::fire_in(TRACE_PUSH, path, value);
  uint32_t st;
  if (!resume && value.is(TYPE_OBJECT) && start + 1 == len && field_step(run, value, block_head(node)[start], st))
    return st;
  // `date/field` read, the field named by a word or an integer: nothing to write back and never a
  // function, so no walk's frame.
  if (!resume && value.is(TYPE_DATE) && start + 1 == len && run.mode != PathMode::set) {
    const Cell& element = block_head(node)[start];
    Cell field;
    if ((element.is(TYPE_WORD) || element.is(TYPE_INTEGER)) && dates::path_field(value, element, field)) {
      place(field, run.dest);
      return EXIT_NONE;
    }
  }
  if (resume) {
    resume->holder = PathResume::Holder::stack;
    if (head.word_resolved() && head.word_context() && !context::on_stack(head.word_context()))
      *resume = {PathResume::Holder::context, head.word_context(), head.word_index(), 0};
  }
  return path_walk(run, value, start, false);
}

// Where an element selects in a value without a path step: a field of an object (its context's
// `index`) that a word names, a cell of a block (`index` from its buffer's head) that an integer
// picks, `none` past either end, or the value cell of a map's live entry that the element (a
// get-word: its value) names as key, `none` for none. False where the step must run.
struct Slot {
  NodeId node = 0;  // the object's context, or the block's series (a map's entry block)
  uint32_t index = 0;
  bool field = false;
  bool none = false;
  const Cell* key = nullptr;  // a map's key, for a set path
};

// A map path element as the key it names; null where the walk must evaluate it (a paren) or would
// refuse it.
[[gnu::always_inline]] inline const Cell* map_key_of(const Cell& element) {
  if (element.is(TYPE_PAREN)) return nullptr;
  const Cell* key = element.is(TYPE_GET_WORD) ? peek_word_value(element) : &element;
  return key && !key->is(TYPE_UNSET) ? key : nullptr;
}

[[gnu::always_inline]] inline bool slot_of(const Cell& value, const Cell& element, Slot& s, bool set) {
  if (value.is(TYPE_MAP)) {
    const Cell* key = map_key_of(element);
    if (!key) return false;
    const Cell* v = set ? nullptr : map::select(value, *key, false);
    s = Slot{value.node(), v ? static_cast<uint32_t>(v - block_head(value.node())) : 0, false, !v, key};
    return true;
  }
  if (value.is(TYPE_OBJECT)) {
    if (!element.is(TYPE_WORD)) return false;
    NodeId ctx = value.object_context();
    if (context::on_stack(ctx)) return false;
    int32_t i = object::field_index(value, element.word_symbol());
    if (i < 0) return false;
    s = Slot{ctx, static_cast<uint32_t>(i), true, false};
    return true;
  }
  if (!value.is(TYPE_BLOCK) || !element.is(TYPE_INTEGER)) return false;
  int32_t n = element.int_value();
  int64_t p = n == 0 ? -1 : static_cast<int64_t>(value.head_index()) + (n > 0 ? n - 1 : n);
  bool inside = p >= 0 && p < length_of(value.node());
  s = Slot{value.node(), inside ? static_cast<uint32_t>(p) : 0, false, !inside};
  return true;
}

[[gnu::always_inline]] inline Cell* slot_cell(const Slot& s) {
  if (s.field) return record_cells(context::cell(s.node).context_values()) + s.index;
  return record_cells(s.node) + s.index;
}

// The slot the last element of a path of plain steps selects, `holder` the value it selects in; or
// the field holding a function met before the end, `rest` the index of the element after it.
// False where the walk must run: tracing, a head that is not a word with a value, an element of
// another kind (a paren; a get-word but as a map's key) or in a value of another kind, a missing
// field, a pick past either end or a missing map key before the last element. With `set`, a map
// holder gives its key for the setter and is not looked up.
[[gnu::always_inline]] inline bool last_slot(const Cell& path, Slot& s, const Cell*& holder,
                                             uint32_t& rest, bool set = false) {
  if (tracing()) return false;
  const SeriesBuffer* b = series_buffer(path.node());
  const Cell* cells = b->cells_head();
  uint32_t i = path.head_index(), len = b->used() / sizeof(Cell);
  if (i + 1 >= len || !cells[i].is(TYPE_WORD)) return false;
  const Cell* v = peek_word_value(cells[i]);
  rest = 0;
  for (;;) {
    ++i;
    if (!v || !slot_of(*v, cells[i], s, set && i + 1 == len)) return false;
    if (i + 1 == len) break;
    if (s.none) return false;
    const Cell* next = slot_cell(s);
    if (s.field && any_function(next->type())) {
      rest = i + 1;
      break;
    }
    v = next;
  }
  holder = v;
  return true;
}

}  // namespace

namespace {

// `date/field` (a word or an integer) of a date a word holds, as the path step reads it: the field
// made into a cell of its own, read before the next path's, since no cell of the date holds it.
[[gnu::noinline]] const Cell* date_field_cell(const Cell& path) {
  static Cell field;
  if (tracing()) return nullptr;
  const SeriesBuffer* b = series_buffer(path.node());
  const uint32_t i = path.head_index();
  if (b->used() / sizeof(Cell) != i + 2) return nullptr;
  const Cell* cells = b->cells_head() + i;
  if (!cells[0].is(TYPE_WORD) || (!cells[1].is(TYPE_WORD) && !cells[1].is(TYPE_INTEGER))) return nullptr;
  const Cell* v = peek_word_value(cells[0]);
  return v && v->is(TYPE_DATE) && dates::path_field(*v, cells[1], field) ? &field : nullptr;
}

}  // namespace

const Cell* path_cell(const Cell& path, PathSlot& slot) {
  Slot s;
  const Cell* holder;
  uint32_t rest;
  if (!last_slot(path, s, holder, rest)) {
    slot = PathSlot{};
    return date_field_cell(path);
  }
  if (s.none) return &shared_cells.none;
  slot = PathSlot{s.field ? s.node : 0, s.index, rest};
  return slot_cell(s);
}

bool path_assign(const Cell& path, const Cell& value) {
  Slot s;
  const Cell* holder;
  uint32_t rest;
  if (value.is(TYPE_UNSET) || !last_slot(path, s, holder, rest, true) || rest) return false;
  if (s.key) {
    // A key the map refuses raises its error from the path step.
    if (!map::valid_key(s.key->type())) return false;
    map::put(*holder, *s.key, value, false);
    return true;
  }
  if (s.none) return false;
  if (s.field) {
    // An object with change handlers sets its fields through the object's own step.
    if (holder->object_record() != 0) return false;
    Cell& word = record_cells(context::words_block(s.node))[s.index];
    if (!word.has_flag(kWordSetMark)) word.set_flag(kWordSetMark, true);
    Cell* slot = slot_cell(s);
    context::note_write(s.node, *slot, value);
    *slot = value;
    return true;
  }
  // A block that has an owner tells it of the change through the block's own step.
  if (series_buffer(s.node)->flags & kSeriesOwned) return false;
  block_edit(s.node)[s.index] = value;
  return true;
}

bool path_told(const Cell& path, ToldSet& told) {
  Slot s;
  const Cell* holder;
  uint32_t rest;
  if (!last_slot(path, s, holder, rest, true) || rest || s.key || s.none) return false;
  if (!s.field) return (series_buffer(s.node)->flags & kSeriesOwned) != 0;
  if (holder->object_record() == 0) return false;
  const SeriesBuffer* b = series_buffer(path.node());
  const Cell& element = b->cells_head()[b->used() / sizeof(Cell) - 1];
  if (!element.is(TYPE_WORD)) return true;
  told = ToldSet{*holder, s.index, element.word_symbol(), true};
  return true;
}

void set_told_field(const ToldSet& told, const Cell& value) {
  object::set_told_field(told.holder, told.index, told.symbol, value);
}

uint32_t eval_path(const Cell& path, Cursor* c, PathMode mode, Dest dest, const Cell* set_value,
                   PathResume* resume) {
  PathScope scope(path);
  if (!tracing()) return path_steps(PathRun{path, c, mode, dest, set_value, resume});
  Cell p = path;
  check_not_empty(p);
  trace::fire_in(TRACE_ENTER, p, shared_cells.none);
  if (uint32_t st = path_steps(PathRun{p, c, mode, dest, set_value, resume})) return st;
  if (tracing()) trace::fire_in(TRACE_EXIT, p, placed(dest));
  return EXIT_NONE;
}

}  // namespace zem::interp
