// Contexts: word tables and value blocks, word lookup and binding of blocks to a context.
#include "datatypes/context.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "datatypes/block.h"
#include "datatypes/object.h"
#include "datatypes/registry.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/stack.h"
#include "runtime/error.h"
#include "runtime/hashtab.h"
#include "runtime/support.h"

namespace zem {

// Holds the global context, its sealed twin, the self symbol and the root-copy block; init resets
// all of them.
ContextState context_state;
uint64_t global_kind_writes = 1;
uint64_t kind_slot_writes[kKindSlots];
uint64_t kind_any_writes = 1;

namespace context {

namespace {

Cell unset_cell() {
  Cell c{};
  c.set_header(TYPE_UNSET);
  return c;
}

Cell* append_raw(NodeId block, const Cell& value) { return block::append_cell(block, value); }

// Appends a word of the symbol bound to ctx at the new position; answers the position.
int32_t append_word(NodeId ctx, uint32_t sym) {
  // The new word's position is the words block's length before the append: a context with 3 words
  // gives it 3, and value 3 pairs with it.
  NodeId words = words_block(ctx);
  int32_t pos = static_cast<int32_t>(series_length(words));
  // Where a table with no buckets would only count the word, the block alone takes it.
  if (cell(ctx).has_flag(kContextBareWords) && uint32_t(pos) < hashtab::kLinearKeys) {
    append_raw(words, word_cell(TYPE_WORD, ctx, sym, pos));
    return pos;
  }
  // Past the bare limit, word_table first turns the block into a hash table. The table's keys are
  // word positions, so the cell is appended before its position is inserted.
  NodeId table = word_table(ctx);
  append_raw(words, word_cell(TYPE_WORD, ctx, sym, pos));
  hashtab::insert(table, static_cast<uint32_t>(pos));
  return pos;
}

void append_value(NodeId ctx, const Cell& value) {
  // An on-stack context has no values block of its own, so nothing is appended for it.
  if (on_stack(ctx)) return;
  append_raw(cell(ctx).context_values(), value);
  // The sealed twin shares the global context's words: each new one gets its slot there too.
  if (ctx == context_state.global && context_state.sealed)
    append_raw(cell(context_state.sealed).context_values(), unset_cell());
}

bool is_bindable_word(TypeId t) {
  return t == TYPE_WORD || t == TYPE_SET_WORD || t == TYPE_GET_WORD || t == TYPE_LIT_WORD ||
         t == TYPE_REFINEMENT;
}

bool is_bindable_block(TypeId t) {
  return t == TYPE_BLOCK || t == TYPE_PAREN || t == TYPE_HASH || t == TYPE_PATH ||
         t == TYPE_LIT_PATH || t == TYPE_SET_PATH || t == TYPE_GET_PATH;
}

// Root callback for the collector: marks the global context, the twin and the root-copy block,
// each only when it exists.
void mark_global(void*) {
  if (context_state.global) gc::mark_context(context_state.global);
  if (context_state.sealed) gc::mark_context(context_state.sealed);
  if (context_state.root_copy_block) gc::mark_block(context_state.root_copy_block);
}

}  // namespace

// Bumps the write count. When old lies inside the values block, the count is stamped on its slot
// modulo kKindSlots (slot 1030 stamps entry 6). A pointer elsewhere, such as a copy of a value,
// stamps kind_any_writes instead.
void note_kind_write(NodeId ctx, const Cell* old) {
  const uint64_t n = ++global_kind_writes;
  const NodeId vb = cell(ctx).context_values();
  const Cell* base = vb ? record_cells(vb) : nullptr;
  if (base && old >= base && old < base + series_length(vb))
    kind_slot_writes[uint32_t(old - base) % kKindSlots] = n;
  else
    kind_any_writes = n;
}

// Null only when values is null, that is, for an on-stack context without a running call; n is
// used as given.
Cell* value_at(NodeId ctx, uint32_t n) {
  Cell* v = values(ctx);
  return v ? v + n : nullptr;
}

namespace {

// A context cell block of the kind and flags, its word table and values given.
NodeId context_node(bool stack, bool self, ContextKind kind, NodeId table, NodeId values_node) {
  // Both cells start unset. Cell 0 is then made the context cell, and cell 1, the owner, stays
  // unset.
  NodeId ctx = alloc::make_cells(2);
  SeriesBuffer* b = series_buffer(ctx);
  b->edit_cells()[0] = unset_cell();
  b->edit_cells()[1] = unset_cell();
  b->set_length(2);
  Cell& c = record_cells(ctx)[0];
  c.set_header(TYPE_CONTEXT);
  c.set_context_kind(kind);
  c.set_flag(kContextOnStack, stack);
  c.set_flag(kContextSelf, self);
  c.set_raw_words(0, 0, 0);  // no mark yet
  c.set_context_words(table);
  c.set_context_values(values_node);
  return ctx;
}

// The source's words copied and bound to ctx in one pass into a buffer of the source's capacity,
// on the small-series road (a copy of the buffer costs twice a new one), the header bits in `drop`
// cleared; its word table set in ctx's cell, or the block alone where the source's table has no
// buckets. Answers the word count.
uint32_t copy_words(NodeId ctx, NodeId source, uint32_t drop) {
  // The word count comes from the used bytes; the new block is sized by the source's capacity, not
  // its length.
  const SeriesBuffer* from = series_buffer(words_block(source));
  const uint32_t words = from->used() / sizeof(Cell);
  const NodeId data = alloc::make_cells(from->capacity / sizeof(Cell));
  SeriesBuffer* to = series_buffer(data);
  // Read again after make_cells, since an allocation may move the source's buffer.
  from = series_buffer(words_block(source));
  // Takes the source's series flags except the placement, live, made and unit bits, which the new
  // buffer keeps as allocated.
  to->flags |= from->flags & ~(kSeriesPlacementBits | kSeriesLive | kSeriesMade | kSeriesUnitMask);
  const Cell* src = from->cells_head();
  Cell* w = to->edit_cells();
  for (uint32_t i = 0; i < words; i++) {
    w[i] = src[i];
    // Clears the bits in drop: copy_object_context passes kWordSetMark here when the values are
    // not copied.
    w[i].header &= ~drop;
    w[i].set_word_context(ctx);
  }
  to->set_length(words);
  const Cell& s = cell(source);
  // A bare source, or a table with no keys, leaves ctx bare over the new block. Otherwise
  // hashtab::copy makes a table over the copied words.
  if (s.has_flag(kContextBareWords) || hashtab::record(s.context_words())->keys == 0) {
    Cell& c = record_cells(ctx)[0];
    c.set_flag(kContextBareWords, true);
    c.set_context_words(data);
  } else {
    const NodeId table = hashtab::copy(s.context_words(), data);
    record_cells(ctx)[0].set_context_words(table);
  }
  return words;
}

}  // namespace

// Words go one of three ways: copied from source, a bare block when the slots fit kLinearKeys, or
// a new hash table. A heap context gets the larger of slots and words as unset cells, with length
// words, so later words fill room already there. Example: 10 slots and 12 source words give 12
// cells of length 12.
NodeId allocate(uint32_t slots, bool stack, bool self, NodeId source, ContextKind kind) {
  if (slots == 0) slots = 1;
  const NodeId ctx = context_node(stack, self, kind, 0, 0);
  uint32_t words = 0;
  if (source) {
    words = copy_words(ctx, source, 0);
  } else if (slots <= hashtab::kLinearKeys) {
    const NodeId data = alloc::make_cells(slots);
    Cell& c = record_cells(ctx)[0];
    c.set_flag(kContextBareWords, true);
    c.set_context_words(data);
  } else {
    record_cells(ctx)[0].set_context_words(hashtab::create(slots, 0, hashtab::KIND_WORDS));
  }
  // On-stack contexts keep values 0; their values come from the running call.
  if (!stack) {
    const NodeId values_node = alloc::make_unset_cells(slots > words ? slots : words);
    series_buffer(values_node)->set_length(words);
    record_cells(ctx)[0].set_context_values(values_node);
  }
  return ctx;
}

// Words are copied with the set mark cleared unless the values come too. The values block has at
// least one cell, even for a context with no words.
NodeId copy_object_context(NodeId source, bool with_values) {
  const NodeId ctx = context_node(false, true, CONTEXT_OBJECT, 0, 0);
  const uint32_t words = copy_words(ctx, source, with_values ? 0 : kWordSetMark);
  const uint32_t n = words ? words : 1;
  const NodeId values_node = alloc::make_cells(n);
  SeriesBuffer* v = series_buffer(values_node);
  Cell* to = v->edit_cells();
  if (with_values) std::memcpy(static_cast<void*>(to), values(source), size_t(words) * sizeof(Cell));
  // Every cell past the copied values, up to the buffer's end, is set unset, so spare room holds
  // unset! values.
  for (Cell* c = with_values ? to + words : to; c < v->cells_end(); ++c) *c = unset_cell();
  v->set_length(words);
  record_cells(ctx)[0].set_context_values(values_node);
  return ctx;
}

// Sized by the spec's full length, though set-words and other items add no word. add_symbol merges
// case variants, so [a A] gives one word.
NodeId make_from_spec(const Cell& spec, bool stack, bool self, ContextKind kind) {
  NodeId spec_node = spec.node();
  uint32_t n = series_length(spec_node);
  NodeId ctx = allocate(n, stack, self, 0, kind);
  for (uint32_t i = 0; i < n; i++) {
    const Cell item = block_head(spec_node)[i];
    TypeId t = item.type();
    if (t == TYPE_WORD || t == TYPE_GET_WORD || t == TYPE_LIT_WORD || t == TYPE_REFINEMENT)
      add_symbol(ctx, item.word_symbol());
  }
  return ctx;
}

NodeId clone_for_function(Cell& value, ContextKind kind) {
  NodeId source = value.fn_context();
  const Cell& sc = cell(source);
  NodeId ctx = allocate(word_count(source), sc.has_flag(kContextOnStack), sc.has_flag(kContextSelf),
                        source, kind);
  value.set_fn_context(ctx);
  return ctx;
}

// A bare context is converted once: linear_words builds a table over the same block and the flag
// is cleared, so later look-ups hash.
NodeId word_table(NodeId ctx) {
  if (cell(ctx).has_flag(kContextBareWords)) {
    const NodeId table = hashtab::linear_words(cell(ctx).context_words());
    Cell& made = cell(ctx);
    made.set_flag(kContextBareWords, false);
    made.set_context_words(table);
  }
  return cell(ctx).context_words();
}

int32_t find_symbol_index(NodeId ctx, uint32_t sym, bool case_insensitive) {
  const Cell& c = cell(ctx);
  if (c.has_flag(kContextBareWords))
    return static_cast<int32_t>(hashtab::find_linear_word(c.context_words(), sym, case_insensitive));
  return static_cast<int32_t>(hashtab::find_word(word_table(ctx), sym, case_insensitive));
}

// On a miss the word is appended without its value. Callers must append the value so word i and
// value i stay paired, as add_symbol and find_or_add_global do.
int32_t find_symbol_index_ex(NodeId ctx, uint32_t sym, bool case_insensitive, int32_t* added) {
  int32_t i = find_symbol_index(ctx, sym, case_insensitive);
  if (i >= 0) return i;
  *added = append_word(ctx, sym);
  return -1;
}

int32_t add_symbol(NodeId ctx, uint32_t sym) {
  if (ctx == context_state.sealed) ctx = context_state.global;  // their words are one table
  int32_t added = -1;
  int32_t i = find_symbol_index_ex(ctx, sym, true, &added);
  if (i >= 0) return i;
  // The value follows its word, so the returned position is also the new value's slot.
  append_value(ctx, unset_cell());
  return added;
}

// A word already present is left alone and answers null. The value is copied before adding, since
// the append may move a values block that value points into.
Cell* add_word_if_absent(NodeId ctx, const Cell& word, const Cell& value) {
  if (find_symbol_index(ctx, word.word_symbol(), true) >= 0) return nullptr;
  Cell copy = value;
  int32_t i = add_symbol(ctx, word.word_symbol());
  Cell* slot = value_at(ctx, static_cast<uint32_t>(i));
  if (slot) {
    // Counted before the overwrite, while the old type is still in the slot.
    note_write(ctx, *slot, copy);
    *slot = copy;
  }
  return slot;
}

// Works as add_word_if_absent does, but an existing word's value is overwritten; nothing is
// written when the slot is null.
void set_or_add_word(NodeId ctx, const Cell& word, const Cell& value) {
  Cell copy = value;
  int32_t i = add_symbol(ctx, word.word_symbol());
  Cell* slot = value_at(ctx, static_cast<uint32_t>(i));
  if (slot) {
    note_write(ctx, *slot, copy);
    *slot = copy;
  }
}

NodeId global() { return context_state.global; }

// Made on first use from a one-slot context whose bare words are swapped for the global table
// itself, which word_table forces into being, so both share word positions. Its values block has
// room for kGlobalContextSize or the current count, whichever is larger, and holds as many unset
// cells as there are global values.
NodeId sealed() {
  if (!context_state.sealed) {
    const NodeId g = context_state.global;
    const NodeId f = allocate(1, false, false, 0, CONTEXT_GLOBAL);
    const NodeId table = word_table(g);
    cell(f).set_flag(kContextBareWords, false);
    cell(f).set_context_words(table);
    const uint32_t n = series_length(values_block(g));
    const NodeId values = alloc::make_unset_cells(std::max(n, kGlobalContextSize));
    series_buffer(values)->set_length(n);
    cell(f).set_context_values(values);
    context_state.sealed = f;
  }
  return context_state.sealed;
}

Cell* system_value_at(uint32_t slot) {
  // As the system's code reads it: the twin's value where the word had one when sealed.
  const NodeId f = context_state.sealed;
  if (f && slot < series_length(values_block(f))) {
    Cell* v = values(f) + slot;
    // An unset or typeset slot in the twin falls back to the global context's value.
    if (!v->is(TYPE_UNSET) && !v->is(TYPE_TYPESET)) return v;
  }
  return values(context_state.global) + slot;
}

Cell* system_value_cell(uint32_t sym) {
  const int32_t slot = slot_of_symbol(context_state.global, sym);
  return slot < 0 ? nullptr : system_value_at(static_cast<uint32_t>(slot));
}

// Grows the twin to the global length, then copies every value and the owner. Any global word's
// kind may have changed, so every slot counts as written.
void fill_sealed() {
  const NodeId g = context_state.global;
  const NodeId f = sealed();
  const NodeId values = values_block(f);
  const uint32_t n = series_length(values_block(g));
  while (series_length(values) < n) append_raw(values, unset_cell());
  std::memcpy(block_edit(values), record_cells(values_block(g)), size_t(n) * sizeof(Cell));
  owner(f) = owner(g);
  note_all_kinds();
}

void record_root_copy(const Cell& value) {
  if (context_state.root_copy_block) append_raw(context_state.root_copy_block, value);
}

// The look-up, exact or case-insensitive, appends the word on a miss, so only the value is still
// needed below.
Cell find_or_add_global(uint32_t sym, bool case_insensitive, bool copy_variant) {
  NodeId g = context_state.global;
  int32_t added = -1;
  int32_t i = find_symbol_index_ex(g, sym, case_insensitive, &added);
  if (i >= 0) {
    Cell found = *word_at(g, static_cast<uint32_t>(i));
    if (case_insensitive && copy_variant && found.word_symbol() != sym) {
      // A case variant matched: the asked spelling, sharing the found word's slot.
      found.set_word_symbol(sym);
      record_root_copy(found);
    }
    return found;
  }
  // A new symbol with an alias reuses the slot of a case variant already present. The check
  // against added skips the word just appended when the case-insensitive look-up finds it.
  if (symbol::alias_of(sym) > 0) {
    int32_t first = find_symbol_index(g, sym, true);
    if (first >= 0 && first != added)
      word_at(g, static_cast<uint32_t>(added))->set_word_index(static_cast<uint32_t>(first));
  }
  // Appended even when the index was redirected, keeping one value per word.
  append_value(g, unset_cell());
  return *word_at(g, static_cast<uint32_t>(added));
}

// The look-up is case-sensitive, so a different spelling gets a word of its own. The word goes to
// the root-copy block when there is one.
Cell add_global_word(uint32_t sym) {
  Cell w = find_or_add_global(sym, false, true);
  record_root_copy(w);
  return w;
}

Cell* symbol_value_cell(uint32_t sym, NodeId ctx) {
  if (on_stack(ctx)) ctx = context_state.global;
  int32_t i = find_symbol_index(ctx, sym, true);
  if (i < 0) return nullptr;
  // Reads the slot through the found word's index, which for a case variant is the shared slot.
  return value_at(ctx, static_cast<uint32_t>(word_at(ctx, static_cast<uint32_t>(i))->word_index()));
}

// The exact spelling comes first, so a variant with its own slot wins over an earlier one. The
// answer is the word's slot index, not its position.
int32_t slot_of_symbol(NodeId ctx, uint32_t sym) {
  int32_t pos = find_symbol_index(ctx, sym, false);
  if (pos < 0) pos = find_symbol_index(ctx, sym, true);
  return pos < 0 ? -1 : word_index(*word_at(ctx, static_cast<uint32_t>(pos)));
}

bool resolve_fresh_word(Cell& word) {
  NodeId ctx = word.word_context();
  if (word.word_resolved() || ctx == 0 || ctx != context_state.global) return false;
  int32_t index = slot_of_symbol(ctx, word.word_symbol());
  if (index < 0) return false;
  word.set_word_index(static_cast<uint32_t>(index));
  return true;
}

Cell* word_value_cell(const Cell& word) {
  int32_t index = word_index(word);
  NodeId ctx = word.word_context();
  if (index < 0 || ctx == 0) {
    // A self word bound with index -1 reads the context's owner cell.
    if (ctx != 0 && word.word_symbol() == context_state.self_symbol) return &owner(ctx);
    // A fresh global word finds the slot that another cell of its name has made since it was
    // loaded: `f: func [] [g]  g: 1  f` reads the g that the set-word added.
    if (ctx == context_state.global && ctx != 0) index = slot_of_symbol(ctx, word.word_symbol());
    if (index < 0) fire(Err::script_no_value, &word);
  }
  Cell* v = values(ctx);
  if (v == nullptr) fire(Err::script_not_in_context, &word);
  // Only heap contexts check the index against the values length; on-stack values are not checked
  // here.
  if (!on_stack(ctx) && static_cast<uint32_t>(index) >= series_length(cell(ctx).context_values()))
    fire(Err::script_no_value, &word);
  return v + index;
}

Cell* set_in(Cell& word, const Cell& value, NodeId ctx, bool notify) {
  // Copied first, since adding the word below may move the block that value points into.
  const Cell new_value = value;
  if (ctx == 0) fire(Err::script_not_defined, &word);  // a word bound to no context
  int32_t index = word_index(word);
  // An unresolved word looks up its slot, adds itself when absent, and keeps the index for later
  // writes.
  if (index < 0) {
    index = slot_of_symbol(ctx, word.word_symbol());
    if (index < 0) index = add_symbol(ctx, word.word_symbol());
    word.set_word_index(static_cast<uint32_t>(index));
  }
  Cell* v = values(ctx);
  if (v == nullptr) fire(Err::script_not_defined, &word);
  // On-stack writes skip both the kind counts and the object handling.
  if (on_stack(ctx)) return &(v[index] = new_value);
  note_write(ctx, v[index], new_value);
  if (kind(ctx) == CONTEXT_OBJECT) {
    word_at(ctx, static_cast<uint32_t>(index))->set_flag(kWordSetMark, true);
    const Cell own = owner(ctx);
    if (notify && ReadsObject::has(own.type()) && own.object_record() != 0) {
      // The old value and a copy of the word are kept for the handler before the slot is
      // overwritten.
      const Cell old_value = v[index];
      const Cell w = word;
      v[index] = new_value;
      object::call_change_handler(own, w, old_value, new_value);
      // Fetched again, since the handler runs code that can move the values block.
      return value_at(ctx, static_cast<uint32_t>(index));
    }
  }
  return &(v[index] = new_value);
}

bool collect_set_words(NodeId ctx, const Cell& block) {
  NodeId node = block.node();
  uint32_t before = word_count(ctx);
  uint32_t len = series_length(node);
  // Starts at the head index clamped to the length. The answer compares word counts before and
  // after, so a block of duplicates reports false.
  for (uint32_t i = block.head_index() < len ? block.head_index() : len; i < len; i++) {
    const Cell item = block_head(node)[i];
    if (item.is(TYPE_SET_WORD)) add_symbol(ctx, item.word_symbol());
  }
  return word_count(ctx) != before;
}

// A miss leaves the word's binding as it was.
int32_t bind_word(NodeId ctx, Cell& word) {
  int32_t i = find_symbol_index(ctx, word.word_symbol(), true);
  if (i >= 0) {
    word.set_word_context(ctx);
    word.set_word_index(static_cast<uint32_t>(i));
  }
  return i;
}

void bind_block(const Cell& block, NodeId ctx, bool self) {
  NodeId node = block.node();
  // A block already on the pointer stack is being walked higher up, so cycles stop here.
  if (node == 0 || ptrstack::contains(node)) return;
  PointerStackGuard guard(node);
  // Binding allocates nothing, so the buffer stays where it is for the whole walk.
  SeriesBuffer* b = series_buffer(node);
  Cell* end = b->edit_cells_tail();
  for (Cell* c = b->edit_cells() + block.head_index(); c < end; c++) {
    TypeId t = c->type();
    if (is_bindable_word(t)) {
      // 0xFFFFFFFF reads back as index -1 through word_index, which word_value_cell resolves to
      // the owner.
      if (self && t == TYPE_WORD && c->word_symbol() == context_state.self_symbol) {
        c->set_word_context(ctx);
        c->set_word_index(0xFFFFFFFFu);
      } else {
        bind_word(ctx, *c);
      }
    } else if (is_bindable_block(t)) {
      bind_block(*c, ctx, self);
    }
  }
}

void rebind_block(const Cell& block, NodeId ctx, NodeId old, uint32_t count, bool top_missed) {
  NodeId node = block.node();
  if (node == 0 || ptrstack::contains(node)) return;
  // Pushed at the first nested block: only a walk into one can come back to this block.
  std::optional<PointerStackGuard> guard;
  SeriesBuffer* b = series_buffer(node);
  Cell* end = b->edit_cells_tail();
  for (Cell* c = b->edit_cells() + block.head_index(); c < end; c++) {
    TypeId t = c->type();
    if (is_bindable_word(t)) {
      // As bind_block with self on, the word self always takes ctx.
      if (t == TYPE_WORD && c->word_symbol() == context_state.self_symbol) {
        c->set_word_context(ctx);
        c->set_word_index(0xFFFFFFFFu);
      } else if (c->word_context() == old && c->word_index() < count) {
        c->set_word_context(ctx);
      } else if (!top_missed) {
        bind_word(ctx, *c);
      }
    } else if (is_bindable_block(t)) {
      if (!guard) guard.emplace(node);
      rebind_block(*c, ctx, old, count, false);
    }
  }
}

void init() {
  // The hooks stay as installed; the rest starts afresh.
  context_state = ContextState{};
  // A new global context: whatever was seen to hold of the old one's words holds no more.
  note_all_kinds();
  // self is interned before the global context is made. mark_global then keeps the global context
  // and the twin alive across collections.
  context_state.self_symbol = symbol::intern_c_name("self");
  context_state.global = allocate(kGlobalContextSize, false, false, 0, CONTEXT_GLOBAL);
  gc::set_fixed_root(gc::RootSlot::global_context, &mark_global);
}

}  // namespace context

void register_context_type() { register_type(TYPE_CONTEXT, TYPE_NONE_ID, "context!", HandlerRow()); }

}  // namespace zem
