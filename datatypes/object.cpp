// object!: making and extending objects, field access, change notification and the object! actions.
#include "datatypes/object.h"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/stack.h"
#include "datatypes/symbol.h"
#include "datatypes/unset_none_logic.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "datatypes/fixed_words.h"
#include "runtime/ownership.h"
#include "runtime/support.h"
#include "runtime/wiring.h"

namespace zem {

// Shared state of the object type: new_class_id pre-increments its class counter, so each id it
// hands out is one past the last one given.
ObjectState object_state;

namespace object {

namespace {

// error! and port! values count as objects here: make accepts them as prototypes, and the
// deep-change handler accepts them as owners.
constexpr bool is_object_kind(TypeId t) { return t == TYPE_OBJECT || t == TYPE_ERROR || t == TYPE_PORT; }

// Two symbols name the same field when their canonical ids match, so every spelling that maps to
// one canonical symbol is one name.
bool same_name(uint32_t a, uint32_t b) { return symbol::canonical_id(a) == symbol::canonical_id(b); }

// Marks the cells of a C++ vector while user code or allocations run.
void mark_cell_vector(void* v) {
  // The callback of gc::ScopedRoot, which gets a std::vector<Cell>* as its opaque pointer. The
  // cells a function holds in such a vector stay marked across any collection that runs while the
  // root is in scope.
  auto* cells = static_cast<std::vector<Cell>*>(v);
  gc::mark_values(cells->data(), cells->data() + cells->size());
}

// The /local slots of a spec: the refinement itself and each word! after it; 0 without one.
uint32_t count_locals(NodeId spec) {
  // Once a /local refinement is met, the count never resets: every later word! adds one and other
  // cells are skipped. Example: for [a b /local x "doc" y], /local gives 1, then x and y give 3 in
  // all.
  uint32_t n = series_length(spec), count = 0;
  bool in_locals = false;
  for (uint32_t i = 0; i < n; i++) {
    const Cell& c = block_head(spec)[i];
    if (!in_locals) {
      in_locals = c.is(TYPE_REFINEMENT) && same_name(c.word_symbol(), fixed.ref.local.word_symbol());
      count = in_locals ? 1 : 0;
    } else if (c.is(TYPE_WORD)) {
      count++;
    }
  }
  return count;
}

// A pair cell packs the handler's field index, its local count and its spec node. The stored spec
// lets the change callers notice that the field now holds another function and rebuild the entry.
// A negative index gives kNoHandler.
Cell record_entry(int32_t index, const Cell* handler) {
  Cell entry{};
  entry.set_header(TYPE_PAIR);
  if (index < 0) {
    entry.set_handler(kNoHandler, 0, 0);
  } else {
    entry.set_handler(static_cast<uint32_t>(index), count_locals(handler->fn_spec()), handler->fn_spec());
  }
  return entry;
}

// Clears the set mark that set_from_value puts on every word it writes. reflect's `changed`
// reports those marks.
void clear_set_marks(NodeId ctx) {
  const NodeId words = context::words_block(ctx);
  Cell* w = record_cells(words);
  for (uint32_t i = 0, n = series_length(words); i < n; i++) w[i].set_flag(kWordSetMark, false);
}

// The field positions of `on-change*` and `on-deep-change*` (-1: absent).
struct HandlerFields {
  int32_t index[2];
};
// Both positions are looked up by name, so the pair depends only on the object's word block.
HandlerFields handler_fields(const Cell& object) {
  return {{field_index(object, fixed.word.on_change_star.word_symbol()),
           field_index(object, fixed.word.on_deep_change_star.word_symbol())}};
}

// The handler fields by the content of a word block (its node and write stamp): a copy has the
// fields where its source has them, so copies of one prototype look them up once.
struct HandlerMemo {
  NodeId words = 0;
  uint32_t stamp = 0;
  HandlerFields fields{};
};
std::array<HandlerMemo, 64> handler_memos;

// Picks one of the memos by hashing the word block's node. A collision or a changed stamp just
// recomputes and replaces the memo, so a stale entry is never answered.
HandlerFields handler_fields_of_words(const Cell& object) {
  NodeId words = context::words_block(object.object_context());
  uint32_t stamp = series_buffer(words)->stamp;
  HandlerMemo& m = handler_memos[(words * 2654435761u) >> 26];
  if (m.words != words || m.stamp != stamp) m = HandlerMemo{words, stamp, handler_fields(object)};
  return m.fields;
}

// What `make` with a block spec found the last time it met a spec block: the shape of the object it
// made (the prototype's words and the spec's set-words) and the context it bound the block to.
// While the spec block and the prototype's words are unchanged (the same series at the same write
// stamps), the next object has that shape, so `make` copies its word table in one step and moves
// the block's words bound to the last object to the new one by index, instead of adding and
// looking up each word by name.
struct MakeShape {
  // Together with spec_head and spec_stamp, this identifies the exact spec block, position and
  // content the shape was learned from.
  NodeId spec = 0;
  uint32_t spec_head = 0;
  uint32_t spec_stamp = 0;    // the spec block's stamp right after it was bound
  NodeId proto_words = 0;     // the prototype's word block (0: no prototype)
  uint32_t proto_stamp = 0;
  // Weak: forget_dead_shapes clears the whole shape once this context is no longer marked, so a
  // reused node is never taken for the old context.
  NodeId last = 0;            // the context made last, its words bound into the block (weak)
  uint32_t words = 0;         // its word count when the block was bound
  bool added = false;         // the spec added words to the prototype's
  // These are valid only while the new object ends with `words` fields; make_from_block checks the
  // count before reusing them.
  HandlerFields handlers{};   // in a context of that many words
};
std::array<MakeShape, 64> make_shapes;

Cell make_from_block(const Cell* prototype, const Cell& spec, TypeId type);
void build_change_record_at(Cell& object, HandlerFields fields);

// One slot per hash. A second spec that hashes to the same slot evicts the first, which then has
// to be learned again.
MakeShape& make_shape_slot(NodeId spec) { return make_shapes[(spec * 2654435761u) >> 26]; }

// A shape does not keep its last object alive: once that dies, its context node may come back as
// another context, and the shape is forgotten.
void forget_dead_shapes() {
  // Runs as a weak pass of the collector (registered in init). It clears every shape whose last
  // context was not marked.
  for (MakeShape& m : make_shapes)
    if (m.last && !gc::is_marked(m.last)) m = MakeShape{};
}

// The field types that a deep copy duplicates. Values of any other type stay shared between the
// source and the copy.
bool copies_deeply(TypeId t) {
  return block::is_block_kind(t) || t == TYPE_STRING || t == TYPE_FILE || t == TYPE_URL ||
         t == TYPE_TAG || t == TYPE_EMAIL || t == TYPE_REF;
}

// The copy/deep action on a series value (from its head, whole).
Cell copy_series_value(const Cell& value) {
  // Without a copy handler for the type, the value itself is answered and shared. Otherwise the
  // handler is called as if with `copy/deep value`: the frame holds only the value, and the /deep
  // slot gets a non-negative index to mark it as used.
  ActionHandler h = action_handler(value.type(), ActionIndex::copy);
  if (!h) return value;
  Cell frame[2] = {value, Cell{}};
  int32_t refinements[3] = {-1, -1, -1};
  refinements[COPY_DEEP] = 1;  // used (it takes no argument)
  ActionCall call;
  call.args = frame;
  call.arg_count = 1;
  call.refinements = refinements;
  call.refinement_count = 3;
  call.action = ActionIndex::copy;
  return *handler_answer(h(call));
}

// A function field rebuilt for the object of `ctx`: its body copied, bound to the object and then
// to a copy of the function's own context.
Cell rebuild_function(const Cell& fn, NodeId ctx) {
  // The body is block 0 of the function's more-block and must be a block kind. It is copied deeply
  // so the new object never shares it with the source. It is bound to the object first and to the
  // cloned function context second, so a word that is both a field and an argument ends up bound
  // to the argument.
  NodeId more = fn.fn_more();
  Cell body = block_head(more)[0];
  if (!block::is_block_kind(body.type())) fire(Err::script_bad_func_def, &fn);
  // Nothing here reaches a safe point (allocations never collect): the cells need no root.
  Cell new_body = copy_series_value(body);
  context::bind_block(new_body, ctx, true);
  Cell result = fn;
  NodeId fn_ctx = context::clone_for_function(result, CONTEXT_FUNCTION);
  context::bind_block(new_body, fn_ctx, false);
  NodeId new_more = alloc::copy_series(more);
  block_edit(new_more)[0] = new_body;
  // Slot 4 of the new more-block records the owning object's context node as an integer.
  block_edit(new_more)[4] = make_integer(static_cast<int32_t>(ctx));
  result.set_fn_more(new_more);
  // The cloned function context is owned by the rebuilt function, not by the source function.
  context::owner(fn_ctx) = result;
  return result;
}

// Each field value gets the object and its word as owner, and the context is flagged as owned.
// build_change_record_at calls this when an on-deep-change* field exists.
void own_fields(const Cell& object) {
  NodeId ctx = object.object_context();
  uint32_t n = context::word_count(ctx);
  for (uint32_t i = 0; i < n; i++) {
    Cell value = context::values(ctx)[i];
    Cell word = *context::word_at(ctx, i);
    ownership::set_owner(value, object, word);
  }
  context::cell(ctx).set_flag(kContextOwned, true);
}

// Only plain word kinds may be keys; any other type raises script_invalid_type with that type.
const Cell& check_key_word(const Cell& key) {
  if (!word::is_plain_kind(key.type())) {
    Cell t = datatype_cell(key.type());
    fire(Err::script_invalid_type, &t);
  }
  return key;
}

// ---- Handlers ----

Cell* make_handler(ActionCall& call) {
  // Argument 0 is either a datatype, as in `make object! [...]`, or a prototype. The prototype's
  // own type is kept, so making from an error! prototype gives an error!.
  const Cell& proto = call.arg(0);
  TypeId type = proto.is(TYPE_DATATYPE) ? proto.datatype_id() : proto.type();
  Cell result = make(proto, call.arg(1), type);
  call.result() = result;
  return &call.result();
}

Cell* copy_handler(ActionCall& call) {
  // A shallow copy still rebuilds every function field for the new object. /deep also copies
  // series fields, but copy never rebinds them.
  Cell result = copy(call.arg(0), call.has(COPY_DEEP), call.arg(0).type());
  call.result() = result;
  return &call.result();
}

Cell* reflect_handler(ActionCall& call) {
  const Cell obj = call.arg(0);
  const Cell& field = call.arg(1);
  NodeId ctx = obj.object_context();
  uint32_t n = context::word_count(ctx);
  uint32_t sym = field.word_symbol();
  auto is = [&](uint32_t s) { return word::is_any_word(field.type()) && same_name(sym, s); };
  Cell result;
  // `words` answers word! cells in field order, `values` the values in the same order, and `body`
  // alternating set-words and values.
  if (is(fixed.sym.words)) {
    result = block::make(n);
    for (uint32_t i = 0; i < n; i++) {
      Cell w = *context::word_at(ctx, i);
      w.set_header(TYPE_WORD);
      block::append_cell(result, w);
    }
  } else if (is(fixed.sym.values)) {
    result = block::make(n);
    block::append_cells(result, context::values(ctx), n);
  } else if (is(fixed.sym.body)) {
    result = block::make(n * 2);
    for (uint32_t i = 0; i < n; i++) {
      Cell w = *context::word_at(ctx, i);
      w.set_header(TYPE_SET_WORD);
      Cell v = context::values(ctx)[i];
      // A word or path value is turned into its literal form, so evaluating the body gives back
      // the word or path rather than what it refers to.
      if (v.is(TYPE_WORD)) v.set_type(TYPE_LIT_WORD);
      if (v.is(TYPE_PATH)) v.set_type(TYPE_LIT_PATH);
      block::append_cell(result, w);
      block::append_cell(result, v);
    }
  } else if (is(fixed.sym.class_)) {
    result = make_integer(static_cast<int32_t>(obj.object_class()));
  } else if (is(fixed.word.changed.word_symbol())) {
    result = block::make(n);
    for (uint32_t i = 0; i < n; i++) {
      Cell w = *context::word_at(ctx, i);
      if (!w.has_flag(kWordSetMark)) continue;
      w.set_header(TYPE_WORD);
      block::append_cell(result, w);
    }
  } else if (is(fixed.sym.owner)) {
    result = make_logic(context::cell(ctx).has_flag(kContextOwned));
  } else if (is(fixed.sym.events_q)) {
    // `events?` is true when the object has a change record, which build_change_record_at makes
    // only when a handler field exists.
    result = make_logic(obj.object_record() != 0);
  } else {
    fire(Err::internal_not_done, &field);
  }
  call.result() = result;
  return &call.result();
}

Cell* put_handler(ActionCall& call) {
  // The key must be a word!. The write then goes through eval_path as the last step of a set path,
  // so an object with a change record has its on-change* handler run. The answer is the value that
  // was put.
  const Cell key = call.arg(1);
  if (!key.is(TYPE_WORD)) {
    Cell t = datatype_cell(key.type());
    fire(Err::script_invalid_key_type, &t);
  }
  const Cell value = call.arg(2);
  PathStep step;
  step.value = &call.arg(0);
  step.element = &call.arg(1);
  step.set_value = &value;
  step.path = &call.arg(1);
  step.last = true;
  eval_path(step);
  call.result() = value;
  return &call.result();
}

Cell* select_handler(ActionCall& call) {
  const Cell& key = check_key_word(call.arg(1));
  // A field that does not exist selects none, through the shared none cell that find_field_value
  // answers.
  Cell result = *find_field_value(call.arg(0), key);
  call.result() = result;
  return &call.result();
}

Cell* modify_handler(ActionCall& call) {
  const Cell obj = call.arg(0);
  const Cell field = call.arg(1);
  const Cell value = call.arg(2);
  NodeId ctx = obj.object_context();
  bool named = word::is_any_word(field.type());
  // `changed` accepts only none and clears all set marks; any other value is an invalid argument.
  if (named && same_name(field.word_symbol(), fixed.word.changed.word_symbol())) {
    if (!value.is(TYPE_NONE)) fire(Err::script_invalid_arg, &value);
    clear_set_marks(ctx);
  } else if (named && same_name(field.word_symbol(), fixed.sym.owner)) {
    own_fields(obj);
  } else if (named && same_name(field.word_symbol(), fixed.sym.owned)) {
    // `owned` with none unbinds every field value from ownership and clears the flag. With a
    // block, only the listed words that name existing fields get the object as owner; the others
    // are skipped.
    if (value.is(TYPE_NONE)) {
      uint32_t n = context::word_count(ctx);
      for (uint32_t i = 0; i < n; i++) ownership::unbind(context::values(ctx)[i]);
      context::cell(ctx).set_flag(kContextOwned, false);
    } else if (value.is(TYPE_BLOCK)) {
      uint32_t n = block::length(value);
      for (uint32_t i = 0; i < n; i++) {
        Cell w = block::head_of(value)[i];
        if (!word::is_any_word(w.type())) continue;
        int32_t f = field_index(obj, w.word_symbol());
        if (f < 0) continue;
        Cell fw = *context::word_at(ctx, static_cast<uint32_t>(f));
        ownership::set_owner(context::values(ctx)[f], obj, fw);
      }
      context::cell(ctx).set_flag(kContextOwned, true);
    } else {
      fire(Err::script_invalid_arg, &value);
    }
  } else {
    fire(Err::script_invalid_arg, &field);
  }
  call.result() = obj;
  return &call.result();
}

int32_t form_handler(const Cell& value, TextOut& out, const Cell*, int32_t limit) {
  // When mold_cycle_guard answers true, the limit is returned unchanged and the fields are not
  // written.
  if (mold_cycle_guard(value, out, limit, false)) return limit;
  // The guard keeps the context on the pointer stack while the fields are formed. compare treats a
  // context already on that stack as equal.
  PointerStackGuard guard(value.object_context());
  return mold_fields(value.object_context(), out, MoldFlags{}, limit, 0, true);
}

int32_t mold_handler(const Cell& value, TextOut& out, MoldFlags flags, const Cell*, int32_t limit,
                     int32_t indent) {
  if (mold_cycle_guard(value, out, limit, true)) return limit;
  PointerStackGuard guard(value.object_context());
  out.append_ascii("make object! [");
  // Fourteen is the length of "make object! [" just appended.
  limit -= 14;
  limit = mold_fields(value.object_context(), out, flags, limit, indent, false);
  if (!flags.flat) {
    out.append_ascii("\n");
    // In the non-flat layout, the closing bracket goes on its own line at the object's indent. The
    // newline costs one from the limit, and the "]" costs one more below.
    limit = mold_indent(out, indent, limit - 1);
  }
  out.append_ascii("]");
  return limit - 1;
}

}  // namespace

void deep_change_from_owner(const Cell& owner, const Cell& word, const Cell& target,
                            ownership::Change action, const Cell* value, int32_t index, int32_t part) {
  // The change kind is turned into its word, and the call then goes to the owner's on-deep-change*
  // handler.
  Cell action_word = word::make_from_name(ownership::change_word(action));
  call_deep_change_handler(owner, word, target, action_word, value, index, part);
}

// Because of the pre-increment, 0 is never returned while the counter has not wrapped. make uses 0
// for an object with no class of its own.
uint32_t new_class_id() { return ++object_state.class_counter; }

Cell make_empty(uint32_t slots, TypeId type) {
  // Four slots are allocated up front; the returned object starts with class 0 and no change
  // record.
  NodeId ctx = context::allocate(slots, false, true, 0, CONTEXT_OBJECT);
  Cell obj = value_of(ctx, 0, 0, type);
  context::owner(ctx) = obj;
  return obj;
}

Cell from_context(NodeId ctx, uint32_t class_id, TypeId type) {
  Cell obj = value_of(ctx, class_id, 0, type);
  context::owner(ctx) = obj;
  return obj;
}

// Filled by find_field_index for each hit, with the context, the symbol, the index and the
// node-free count at that moment. The slot is chosen by a hash of context and symbol.
std::array<FieldHit, 256> field_hits;

namespace {
// The position found last for a symbol in any object, tried next under the same check: objects
// made from one prototype share its layout, so a walk over many of them finds its field there.
std::array<uint32_t, 256> symbol_places;
}  // namespace

// The remembered place is tried first and must hold exactly the same symbol. Example: objects made
// from one prototype with `x` at index 3. After the first lookup records 3, each later object is
// answered from its words block without a search.
int32_t find_field_index(const Cell& object, uint32_t sym) {
  NodeId ctx = object.object_context();
  const NodeId words = context::words_block(ctx);
  auto holds = [&](uint32_t index) {
    return index < series_length(words) && block_head(words)[index].word_symbol() == sym;
  };
  FieldHit& hit = field_hits[(ctx * 40503u + sym) & 255u];
  uint32_t& place = symbol_places[sym & 255u];
  if (holds(place)) {
    hit = FieldHit{ctx, sym, place, node_frees};
    return static_cast<int32_t>(place);
  }
  // A miss (-1) leaves both the hit table and the remembered place as they were.
  int32_t i = context::find_symbol_index(ctx, sym, true);
  if (i >= 0) {
    hit = FieldHit{ctx, sym, static_cast<uint32_t>(i), node_frees};
    place = static_cast<uint32_t>(i);
  }
  return i;
}

const Cell* find_field_value(const Cell& object, const Cell& word) {
  int32_t i = field_index(object, word.word_symbol());
  // An absent field yields the shared none cell, so a caller cannot tell "absent" from "set to
  // none" by the value alone.
  return i < 0 ? &shared_cells.none : context::values(object.object_context()) + i;
}

void build_change_record(Cell& object) {
  HandlerFields fields = handler_fields(object);
  build_change_record_at(object, fields);
}

namespace {

void build_change_record_at(Cell& object, HandlerFields fields) {
  NodeId ctx = object.object_context();
  const int32_t (&idx)[2] = fields.index;
  // The record is dropped first, so an object whose handler fields are gone ends up with none.
  object.set_object_record(0);
  if (idx[0] >= 0 || idx[1] >= 0) {
    for (int32_t i : idx) {
      if (i < 0) continue;
      const Cell& v = context::values(ctx)[i];
      // Each handler field that exists must hold a function!; otherwise script_bad_field_set names
      // the word and the type.
      if (!v.is(TYPE_FUNCTION)) {
        Cell w = *context::word_at(ctx, static_cast<uint32_t>(i));
        Cell t = datatype_cell(v.type());
        fire(Err::script_bad_field_set, &w, &t);
      }
    }
    // Entry 0 is on-change*, entry 1 on-deep-change*. An absent handler still takes its slot, as
    // kNoHandler, so both callers can index the record directly.
    Cell entries[2];
    for (int k = 0; k < 2; k++)
      entries[k] = record_entry(idx[k], idx[k] < 0 ? nullptr : context::values(ctx) + idx[k]);
    NodeId record = alloc::make_cells(2);
    block::append_cell(record, entries[0]);
    block::append_cell(record, entries[1]);
    object.set_object_record(record);
  }
  context::owner(ctx) = object;
  // Fields are made owned only when on-deep-change* exists, since that handler is what changes
  // inside owned values reach.
  if (idx[1] >= 0) own_fields(object);
}

}  // namespace

void call_change_handler(const Cell& object, const Cell& word, const Cell& old_value,
                         const Cell& new_value) {
  // With no record, or no on-change* entry, a write runs no handler.
  if (object.object_record() == 0) return;
  Cell* entry = record_cells(object.object_record());
  uint32_t index = entry->handler_field();
  if (index == kNoHandler) return;
  NodeId ctx = object.object_context();
  const Cell fn = context::values(ctx)[index];
  if (!fn.is(TYPE_FUNCTION)) fire(Err::script_invalid_obj_evt, &fn);
  // The field may have been set to another function since the record was built. A differing spec
  // node rebuilds the entry, so the local count matches the function actually called.
  if (fn.fn_spec() != entry->handler_spec()) *entry = record_entry(static_cast<int32_t>(index), &fn);
  uint32_t locals = entry->handler_locals();
  Cell args[3] = {word, old_value, new_value};
  // The handler always gets the word bound to this object. A word bound elsewhere is rebound by
  // name to this object's field index.
  if (args[0].word_context() != ctx) {
    args[0].set_word_context(ctx);
    args[0].set_word_index(static_cast<uint32_t>(field_index(object, word.word_symbol())));
  }
  // Without an interpreter hook installed, the call raises not-done for function!.
  if (!wiring.run_handler) fire_not_done(TYPE_FUNCTION);
  wiring.run_handler(fn, fixed.word.on_change_star, args, 3, locals);
}

void call_deep_change_handler(const Cell& owner, const Cell& word, const Cell& target,
                              const Cell& action, const Cell* new_value, int32_t index, int32_t part) {
  // The owner must be an object-kind value. Any other type raises script_invalid_obj_evt before
  // the record is looked at.
  if (!is_object_kind(owner.type())) fire(Err::script_invalid_obj_evt, &owner);
  if (owner.object_record() == 0) return;
  Cell* entry = record_cells(owner.object_record()) + 1;
  uint32_t field = entry->handler_field();
  if (field == kNoHandler) return;
  const Cell fn = context::values(owner.object_context())[field];
  if (!fn.is(TYPE_FUNCTION)) fire(Err::script_invalid_obj_evt, &fn);
  if (fn.fn_spec() != entry->handler_spec()) *entry = record_entry(static_cast<int32_t>(field), &fn);
  uint32_t locals = entry->handler_locals();
  // The handler's seven arguments are the owner, the word, the target, the action word, the new
  // value (none when none was given), the index and the part.
  Cell args[7] = {owner, word, target, action, new_value ? *new_value : make_none(), make_integer(index),
                  make_integer(part)};
  if (!wiring.run_handler) fire_not_done(TYPE_FUNCTION);
  wiring.run_handler(fn, fixed.word.on_deep_change_star, args, 7, locals);
}

namespace {

// A field's series value copied deeply; a block's copy bound to `ctx` when one is given.
Cell copy_field_series(const Cell& value, NodeId ctx) {
  // Only block kinds are bound. A string-like copy just stops sharing its data with the source.
  Cell c = copy_series_value(value);
  if (ctx && block::is_block_kind(c.type())) context::bind_block(c, ctx, true);
  return c;
}

// The object's copy with each function rebuilt for it; with `deep` each series value copied too,
// a block's copy bound to the new object with `bind`.
Cell copy_fields(const Cell& object, bool deep, bool bind, TypeId type) {
  NodeId source = object.object_context();
  uint32_t n = context::word_count(source);
  // Nothing here reaches a safe point (allocations never collect): the cells need no root.
  NodeId ctx = context::copy_object_context(source, true);
  Cell result = value_of(ctx, object.object_class(), 0, type);
  context::owner(ctx) = result;
  // The source context is pushed on the pointer stack once, at the first function field. An object
  // without functions never pushes it.
  std::optional<PointerStackGuard> guard;
  for (uint32_t i = 0; i < n; i++) {
    Cell v = context::values(ctx)[i];
    if (v.is(TYPE_FUNCTION)) {
      if (!guard) guard.emplace(source);
      Cell f = rebuild_function(v, ctx);
      context::values(ctx)[i] = f;
    } else if (deep && copies_deeply(v.type())) {
      Cell c = copy_field_series(v, bind ? ctx : 0);
      context::values(ctx)[i] = c;
    }
  }
  // The copy has the source's layout, so the memoized handler positions of the source's word block
  // apply to it unchanged.
  build_change_record_at(result, handler_fields_of_words(object));
  return result;
}

}  // namespace

Cell copy(const Cell& object, bool deep, TypeId type) { return copy_fields(object, deep, false, type); }

Cell make(const Cell& prototype, const Cell& spec, TypeId type) {
  bool has_proto = is_object_kind(prototype.type());
  if (!spec.is(TYPE_OBJECT) && !spec.is(TYPE_BLOCK)) fire(Err::syntax_malconstruct, &spec);
  if (spec.is(TYPE_BLOCK)) return make_from_block(has_proto ? &prototype : nullptr, spec, type);
  // An object spec starts from a shallow copy of the prototype, or from an empty object. Both
  // cells are rooted while words are added and functions rebuilt.
  std::vector<Cell> held = {has_proto ? copy(prototype, false, type) : make_empty(4, type), spec};
  gc::ScopedRoot root(&mark_cell_vector, &held);
  NodeId ctx = held[0].object_context();
  uint32_t before = context::word_count(ctx);
  {
    NodeId sctx = spec.object_context();
    uint32_t n = context::word_count(sctx);
    for (uint32_t i = 0; i < n; i++) {
      Cell w = *context::word_at(sctx, i);
      // A spec word already in the prototype overwrites that field's value; a new word is
      // appended.
      context::set_or_add_word(ctx, w, context::values(sctx)[i]);
    }
    // Functions are rebound once every word is in, so that they see the fields after them too.
    for (uint32_t i = 0; i < n; i++) {
      Cell v = context::values(sctx)[i];
      if (!v.is(TYPE_FUNCTION)) continue;
      // The position is looked up in the new object, where the word may sit at another index than
      // in the spec.
      int32_t f = field_index(held[0], context::word_at(sctx, i)->word_symbol());
      Cell rebuilt = rebuild_function(v, ctx);
      context::values(ctx)[f] = rebuilt;
    }
    bool added = context::word_count(ctx) != before;
    // Example: a prototype of class 5 and a spec adding no word keep class 5. Any added word gives
    // a fresh id. With no prototype and nothing added, the class is 0.
    if (added || !has_proto) held[0].set_object_class(added ? new_class_id() : 0);
  }
  Cell result = held[0];
  build_change_record(result);
  return result;
}

namespace {

Cell make_from_block(const Cell* prototype, const Cell& spec, TypeId type) {
  if (!wiring.eval_object_block) fire_not_done(TYPE_OBJECT);
  // Rooted on the argument stack, which never moves, while the block runs.
  Cell* held = stack::top();
  stack::push_value(spec);
  if (prototype) stack::push_value(*prototype);
  NodeId proto_words = prototype ? context::words_block(prototype->object_context()) : 0;
  uint32_t proto_stamp = proto_words ? series_buffer(proto_words)->stamp : 0;
  uint32_t spec_stamp = series_buffer(spec.node())->stamp;
  MakeShape& shape = make_shape_slot(spec.node());
  // The shape is reused only when the spec series, head and stamp, the prototype's word block and
  // stamp all match. The last context must also still have the word count it had when bound.
  bool known = shape.spec == spec.node() && shape.spec_head == spec.head_index() &&
               shape.spec_stamp == spec_stamp && shape.proto_words == proto_words &&
               shape.proto_stamp == proto_stamp && shape.last != 0 &&
               context::word_count(shape.last) == shape.words;
  // `early` means the shape is known and the spec adds no field. The prototype copy can then copy
  // and bind its series values during the same pass that rebuilds functions.
  const bool early = known && !shape.added;
  Cell object;
  if (known && !prototype) {
    // With no prototype, the new context is a copy of the last context made from this spec, so the
    // spec's words need not be collected again.
    NodeId ctx = context::copy_object_context(shape.last, false);
    object = value_of(ctx, 0, 0, type);
    context::owner(ctx) = object;
  } else {
    // Where the spec adds no field, the series values are copied and bound to the new object in the
    // pass that rebuilds its functions; else they are bound once the spec's words are in.
    object = prototype ? copy_fields(held[1], early, early, type) : make_empty(4, type);
  }
  stack::push_value(object);
  NodeId ctx = object.object_context();
  if (known) {
    if (prototype && shape.added) context::collect_set_words(ctx, held[0]);
    // Words of the block still bound to the last context are moved to the same indexes in the new
    // one. When the spec adds words to a prototype, those words are collected into the new context
    // first.
    context::rebind_block(held[0], ctx, shape.last, shape.words, true);
  } else {
    shape = MakeShape{};
    shape.spec = spec.node();
    shape.spec_head = spec.head_index();
    shape.proto_words = proto_words;
    shape.proto_stamp = proto_stamp;
    // Learning a shape starts afresh: the added flag, the word count and the handler positions are
    // taken from this object before the block is bound to it.
    shape.added = context::collect_set_words(ctx, held[0]);
    shape.words = context::word_count(ctx);
    shape.handlers = handler_fields(object);
    context::bind_block(held[0], ctx, true);
  }
  // A block that a walk is inside is not bound (nor its stamp moved): nothing to learn from it.
  bool bound = series_buffer(spec.node())->stamp != spec_stamp;
  shape.last = ctx;
  shape.spec_stamp = series_buffer(spec.node())->stamp;
  // These are read out before the shape may be cleared, because the rest of the function still
  // needs them.
  const bool added = shape.added;
  const uint32_t shape_words = shape.words;
  const HandlerFields shape_handlers = shape.handlers;
  if (!bound) shape = MakeShape{};
  // When the series values were not copied early, they are copied now that the spec's words are
  // in, and blocks are bound to the new context.
  if (prototype && !early) {
    uint32_t n = context::word_count(ctx);
    for (uint32_t i = 0; i < n; i++) {
      Cell v = context::values(ctx)[i];
      if (!copies_deeply(v.type())) continue;
      Cell c = copy_field_series(v, ctx);
      context::values(ctx)[i] = c;
    }
  }
  // The spec block is evaluated in the new context; its set-words fill the fields.
  wiring.eval_object_block(held[0]);
  // The set marks dropped and the values' new-line marks, in one pass over words and values.
  const uint32_t n = context::word_count(ctx);
  Cell* words = context::word_at(ctx, 0);
  Cell* values = context::values(ctx);
  // Set marks made by the evaluation are dropped, so `changed` starts empty, and new-line marks
  // are cleared on every value.
  for (uint32_t i = 0; i < n; i++) {
    words[i].set_flag(kWordSetMark, false);
    values[i].set_new_line(false);
  }
  Cell result = held[prototype ? 2 : 1];
  // Without a prototype, each object made from a block gets a fresh class. With one, a fresh class
  // is given only when the spec added words; otherwise the prototype's class is kept.
  if (added || !prototype) result.set_object_class(new_class_id());
  // The learned handler positions are reused when the word count still matches the shape's.
  // Otherwise they are looked up by name.
  build_change_record_at(result, n == shape_words ? shape_handlers : handler_fields(result));
  stack_state.top = held;
  return result;
}

}  // namespace

Cell construct(const Cell* prototype, const Cell& spec) {
  // The spec is never evaluated. Example: in [a: b: 1 c: "x"], a and b both get 1 and c gets "x".
  // Set-words at the end with no value after them keep their old values.
  std::vector<Cell> held = {prototype ? copy(*prototype, false) : make_empty(4), spec};
  gc::ScopedRoot root(&mark_cell_vector, &held);
  NodeId ctx = held[0].object_context();
  bool added = context::collect_set_words(ctx, spec);
  if (added || !prototype) held[0].set_object_class(new_class_id());
  // Each run of set-words takes the next value, unevaluated.
  uint32_t n = block::length(spec);
  std::vector<uint32_t> pending;
  for (uint32_t i = 0; i < n; i++) {
    Cell c = block::head_of(spec)[i];
    if (c.is(TYPE_SET_WORD)) {
      pending.push_back(static_cast<uint32_t>(field_index(held[0], c.word_symbol())));
      continue;
    }
    for (uint32_t f : pending) context::values(ctx)[f] = c;
    pending.clear();
  }
  Cell result = held[0];
  build_change_record(result);
  return result;
}

void set_from_value(const Cell& object, const Cell& value, bool any, bool only, bool some) {
  NodeId ctx = object.object_context();
  uint32_t n = context::word_count(ctx);
  // Only a block or an object is spread over the fields, and /only turns spreading off. Any other
  // value is written to every field.
  bool spread = !only && (value.is(TYPE_BLOCK) || is_object_kind(value.type()));
  std::vector<Cell> held = {object, value};
  gc::ScopedRoot root(&mark_cell_vector, &held);
  // The source value of field i, or null when the field is left alone.
  auto source = [&](uint32_t i, Cell& out) -> bool {
    if (!spread) {
      out = held[1];
      return true;
    }
    if (held[1].is(TYPE_BLOCK)) {
      // A block is spread by position: field i takes element i, and fields past the block's end
      // take none.
      out = i < block::length(held[1]) ? block::head_of(held[1])[i] : make_none();
      return true;
    }
    const Cell* v = find_field_value(held[1], *context::word_at(ctx, i));
    // An object source is matched by name; a field it does not have is left alone.
    if (field_index(held[1], context::word_at(ctx, i)->word_symbol()) < 0) return false;
    out = *v;
    return true;
  };
  // Without /any or /some, an unset source value raises script_need_value before any field is
  // written.
  if (!any && !some) {
    for (uint32_t i = 0; i < n; i++) {
      Cell v;
      if (source(i, v) && v.is(TYPE_UNSET)) {
        Cell w = *context::word_at(ctx, i);
        fire(Err::script_need_value, &w);
      }
    }
  }
  for (uint32_t i = 0; i < n; i++) {
    Cell v;
    if (!source(i, v)) continue;
    // With /some, a none in the source leaves that field as it is.
    if (some && v.is(TYPE_NONE)) continue;
    Cell w = *context::word_at(ctx, i);
    context::word_at(ctx, i)->set_flag(kWordSetMark, true);
    bool handler_field = same_name(w.word_symbol(), fixed.word.on_change_star.word_symbol()) ||
                         same_name(w.word_symbol(), fixed.word.on_deep_change_star.word_symbol());
    // The handler fields are written without running on-change*. For the others, the old value is
    // pushed onto the rooted vector so it survives the handler call.
    if (held[0].object_record() != 0 && !handler_field) {
      held.push_back(context::values(ctx)[i]);  // the old value, kept for the call
      context::note_write(ctx, held.back(), v);
      context::values(ctx)[i] = v;
      call_change_handler(held[0], w, held.back(), v);
      held.pop_back();
    } else {
      context::note_write(ctx, context::values(ctx)[i], v);
      context::values(ctx)[i] = v;
    }
  }
}

int32_t mold_value(const Cell& value, TextOut& out, MoldFlags flags, int32_t limit, int32_t indent) {
  // Without a mold handler for the type, only the type's name is written, and its length is taken
  // from the limit.
  MoldHandler h = zem::mold_handler(value.type());
  if (h) return h(value, out, flags, nullptr, limit, indent);
  std::string_view name = type_name(value.type());
  out.append_ascii(name);
  return limit - static_cast<int32_t>(name.size());
}

int32_t form_value(const Cell& value, TextOut& out, int32_t limit) {
  FormHandler h = zem::form_handler(value.type());
  if (h) return h(value, out, nullptr, limit);
  // With no form handler for the type, the value is molded instead.
  return mold_value(value, out, MoldFlags{}, limit, 0);
}

int32_t mold_fields(NodeId ctx, TextOut& out, MoldFlags flags, int32_t limit, int32_t indent, bool form) {
  // /only drops the brackets of the value molded, not those of its fields' values.
  flags.only = false;
  uint32_t n = context::word_count(ctx);
  bool first = true;
  // Writing stops once the limit reaches zero; the remaining fields are dropped.
  for (uint32_t i = 0; i < n && limit > 0; i++) {
    Cell w = *context::word_at(ctx, i);
    // The handler fields are left out unless /all is given.
    if (!flags.all && (same_name(w.word_symbol(), fixed.word.on_change_star.word_symbol()) ||
                       same_name(w.word_symbol(), fixed.word.on_deep_change_star.word_symbol())))
      continue;
    // Forming separates fields with newlines, flat molding with spaces, and molding puts each
    // field, the first included, on its own indented line.
    if (form) {
      if (!first) {
        out.append_ascii("\n");
        limit--;
      }
    } else if (flags.flat) {
      if (!first) {
        out.append_ascii(" ");
        limit--;
      }
    } else {
      out.append_ascii("\n");
      limit = mold_indent(out, indent + 1, limit - 1);
    }
    first = false;
    limit = word::write_name(w.word_symbol(), out, limit);
    out.append_ascii(": ");
    limit -= 2;
    Cell v = context::values(ctx)[i];
    if (v.is(TYPE_WORD)) {
      // A word value gets a leading quote, so it reads back as the word rather than its value.
      out.append_ascii("'");
      limit--;
    }
    limit = mold_value(v, out, flags, limit, indent + 1);
  }
  return limit;
}

// Objects of different types cannot be compared. The same context is equal, and two distinct
// contexts are never the same under COMP_SAME.
int32_t compare(const Cell& a, const Cell& b, CompareOp op) {
  if (b.type() != a.type()) return kCannotCompare;
  NodeId x = a.object_context(), y = b.object_context();
  if (x == y) return 0;
  if (op == COMP_SAME) return -1;
  // A context already on the pointer stack is being compared further up the call chain. Answering
  // 0 ends the cycle instead of recursing without end.
  if (ptrstack::contains(x) || ptrstack::contains(y)) return 0;
  uint32_t n = context::word_count(x), m = context::word_count(y);
  // A smaller object orders first. Then field names are compared by canonical id in field order.
  if (n != m) return n < m ? -1 : 1;
  PointerStackGuard gx(x);
  PointerStackGuard gy(y);
  auto is_number = [](TypeId t) { return t == TYPE_INTEGER || t == TYPE_FLOAT || t == TYPE_PERCENT; };
  for (uint32_t i = 0; i < n; i++) {
    uint32_t s1 = symbol::canonical_id(context::word_at(x, i)->word_symbol());
    uint32_t s2 = symbol::canonical_id(context::word_at(y, i)->word_symbol());
    if (s1 != s2) return s1 < s2 ? -1 : 1;
    Cell v1 = context::values(x)[i], v2 = context::values(y)[i];
    TypeId t1 = v1.type(), t2 = v2.type();
    // Differing types order by type id. The exceptions are two word kinds, or two of integer!,
    // float! and percent!, which go on to compare by value.
    if (t1 != t2 && !(word::is_any_word(t1) && word::is_any_word(t2)) && !(is_number(t1) && is_number(t2)))
      return t1 < t2 ? -1 : 1;
    int32_t r = block::cell_compare(v1, v2, op);
    if (r != 0) return r;
  }
  return 0;
}

Cell* eval_path(PathStep& step) {
  const Cell obj = *step.value;
  const Cell& element = *step.element;
  // Only plain word kinds can select a field; any other element raises script_invalid_path.
  if (!word::is_plain_kind(element.type())) fire(Err::script_invalid_path, step.path, &element);
  NodeId ctx = obj.object_context();
  int32_t index = context::word_index(element);
  // A binding to another context, or a negative index, is resolved by name. The resolved binding
  // is written back into the path element, so the next evaluation of that path needs no lookup.
  if (element.word_context() != ctx || index < 0) {
    index = field_index(obj, element.word_symbol());
    if (index >= 0) {
      Cell& e = const_cast<Cell&>(element);  // the path keeps the resolved binding
      e.set_word_context(ctx);
      e.set_word_index(static_cast<uint32_t>(index));
    }
  }
  // A missing field is absent for both reads and writes. An unset field is absent only for reads,
  // so it can still be set.
  bool absent = index < 0 || (!step.set_value && context::values(ctx)[index].is(TYPE_UNSET));
  if (absent) {
    // For a last step with notify_owner set, a missing or unset field answers the shared unset
    // cell instead of raising.
    if (step.last && step.notify_owner) return &shared_cells.unset;
    if (step.last) fire(Err::script_invalid_path, step.path, &element);
    fire(Err::script_unset_path, step.path, &element);
  }
  if (!step.set_value) return context::values(ctx) + index;
  const Cell new_value = *step.set_value;
  // Without a change record, the value is set directly. With one, set_told_field also runs
  // on-change*.
  if (obj.object_record() == 0) {
    Cell word = context::word_cell(TYPE_WORD, ctx, element.word_symbol(), index);
    return context::set_in(word, new_value, ctx, false);
  }
  set_told_field(obj, static_cast<uint32_t>(index), element.word_symbol(), new_value);
  return context::values(ctx) + index;
}

void set_told_field(const Cell& object, uint32_t index, uint32_t sym, const Cell& value) {
  NodeId ctx = object.object_context();
  Cell word = context::word_cell(TYPE_WORD, ctx, sym, index);
  // Rooted on the argument stack, which never moves, while the handler runs.
  Cell* held = stack::top();
  stack::push_value(object);
  stack::push_value(context::values(ctx)[index]);
  stack::push_value(value);
  // The field is written before the handler is called, so the handler already sees the new value
  // in the object.
  context::set_in(word, held[2], ctx, false);
  call_change_handler(held[0], word, held[1], held[2]);
  stack_state.top = held;
}

void init() {
  // Both caches are emptied. The weak pass is removed before it is added, so running init again
  // leaves one registration.
  make_shapes = {};
  handler_memos = {};
  gc::remove_weak_pass(&forget_dead_shapes);
  gc::add_weak_pass(&forget_dead_shapes);
}

ownership::ObjectAccess ownership_access() {
  ownership::ObjectAccess access;
  // These callbacks reach an object's context, its owned flag and each field as a value and word
  // pair, which lets the ownership code work on objects through them.
  access.context_node = [](const Cell& o) -> NodeId { return o.object_context(); };
  access.flagged = [](const Cell& o) { return context::cell(o.object_context()).has_flag(kContextOwned); };
  access.set_flag = [](const Cell& o, bool on) {
    context::cell(o.object_context()).set_flag(kContextOwned, on);
  };
  access.for_each_field = [](const Cell& o, void (*fn)(Cell&, const Cell&, void*), void* user) {
    NodeId ctx = o.object_context();
    uint32_t n = context::word_count(ctx);
    for (uint32_t i = 0; i < n; i++) {
      Cell w = *context::word_at(ctx, i);
      fn(context::values(ctx)[i], w, user);
    }
  };
  return access;
}

}  // namespace object

void register_object_type() {
  // object! has no parent type. Its row supplies make, reflect, form, mold, path evaluation,
  // compare, copy, put, select and modify.
  register_type(TYPE_OBJECT, TYPE_NONE_ID, "object!",
                HandlerRow()
                    .set(ActionIndex::make, &object::make_handler)
                    .set(ActionIndex::reflect, &object::reflect_handler)
                    .set(ActionIndex::form, &object::form_handler)
                    .set(ActionIndex::mold, &object::mold_handler)
                    .set(ActionIndex::eval_path, &object::eval_path)
                    .set(ActionIndex::compare, &object::compare)
                    .set(ActionIndex::copy, &object::copy_handler)
                    .set(ActionIndex::put, &object::put_handler)
                    .set(ActionIndex::select, &object::select_handler)
                    .set(ActionIndex::modify, &object::modify_handler));
}

}  // namespace zem
