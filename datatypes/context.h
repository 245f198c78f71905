// Contexts and binding.
//
// A context is the node of a two-cell series:
//   cell 0, the context! cell (layout in runtime/layout.h): the kind, kContextOnStack when the
//     values live on the argument stack, kContextSelf when words named `self` mean the owning
//     object; the word table (a kind-2 hash table whose data block holds one word! cell per word,
//     in insertion order, each bound to this context at its own position), or with
//     kContextBareWords that data block alone, where the table would have no buckets (it is made
//     when the words outgrow that, or asked for by word_table); the values block
//     (value i belongs to word i) or, for an on-stack context, the values reference of the running
//     call (0 when no call runs);
//   cell 1, the owner: the object (or function) value that owns the context, unset! until set.
//
// Addresses answered here (value cells, word cells) point into movable buffers: they are valid
// until the next allocation into that series or the next safe point.
#pragma once

#include <cstdint>

#include "datatypes/stack.h"
#include "runtime/cell.h"
#include "runtime/collector.h"
#include "runtime/hashtab.h"
#include "runtime/memory.h"

namespace zem {

enum ContextKind : uint32_t {
  CONTEXT_GLOBAL = 0,
  CONTEXT_FUNCTION = 1,
  CONTEXT_OBJECT = 2,
};

constexpr uint32_t kGlobalContextSize = 4000;

struct ContextState {
  NodeId global = 0;
  // The global context's twin made when start-up ends: the system's own code reaches the functions
  // it was built with through it (library/seal.cpp). 0 until then.
  NodeId sealed = 0;
  uint32_t self_symbol = 0;
  // While start-up records its words, global words made from names are also appended here.
  NodeId root_copy_block = 0;
};
extern ContextState context_state;

// Counts the writes that turn a global word's value from or to a function, an operator or unset!:
// whether the word calls, which code that checked the word's value once (a body's flat form) relies
// on until the count moves. 64 bits, so it never comes round to a count seen before.
extern uint64_t global_kind_writes;
// For each global slot (modulo kKindSlots), the count its last such write made; and the count of
// the last write whose slot is not known (then every slot counts as written). Code that checked a
// few words only needs to look at their slots to know whether the count's moves touched them.
constexpr uint32_t kKindSlots = 1024;
extern uint64_t kind_slot_writes[kKindSlots];
extern uint64_t kind_any_writes;

namespace context {

// The value types that make a word something other than a plain value when read.
constexpr uint64_t kCallingTypes = (1ull << TYPE_UNSET) | (1ull << TYPE_NATIVE) | (1ull << TYPE_ACTION) |
                                   (1ull << TYPE_OP) | (1ull << TYPE_FUNCTION) | (1ull << TYPE_ROUTINE);
static_assert(kTypeCount <= 64);
// The global context or its sealed twin: words bound to either are global words.
inline bool is_global(NodeId ctx) {
  return ctx != 0 && (ctx == context_state.global || ctx == context_state.sealed);
}
// To be called by every write of a value into a context's values: `old` the value being replaced.
// `old` is the slot itself where the caller has it, so the write is counted against its slot.
void note_kind_write(NodeId ctx, const Cell* old);
// The same for a context known to be global.
inline void note_global_write(NodeId ctx, const Cell& old, const Cell& value) {
  if (((kCallingTypes >> (old.type() & 63)) | (kCallingTypes >> (value.type() & 63))) & 1)
    note_kind_write(ctx, &old);
}
inline void note_write(NodeId ctx, const Cell& old, const Cell& value) {
  // The types first: a plain value replacing another is the common write.
  if ((((kCallingTypes >> (old.type() & 63)) | (kCallingTypes >> (value.type() & 63))) & 1) && is_global(ctx))
    note_kind_write(ctx, &old);
}
// A change of every global word's kind at once.
inline void note_all_kinds() { kind_any_writes = ++global_kind_writes; }

// ---- The context cell ---------------------------------------------------------------------------

inline Cell& cell(NodeId ctx) { return *record_cells(ctx); }
inline Cell& owner(NodeId ctx) { return record_cells(ctx)[1]; }
inline ContextKind kind(NodeId ctx) {
  return static_cast<ContextKind>(cell(ctx).context_kind());
}
inline bool on_stack(NodeId ctx) { return cell(ctx).has_flag(kContextOnStack); }
inline bool has_self(NodeId ctx) { return cell(ctx).has_flag(kContextSelf); }
// The word table; a context that holds its words' block alone gets its table here.
NodeId word_table(NodeId ctx);
// The word table's data block. In line (the table's record read as hashtab::record reads it): every
// read of an object's field by its place and every method call from flat code goes through it.
inline NodeId words_block(NodeId ctx) {
  const Cell& c = cell(ctx);
  if (c.has_flag(kContextBareWords)) return c.context_words();
  return reinterpret_cast<const hashtab::TableRecord*>(series_head(c.context_words()))->data;
}
inline uint32_t word_count(NodeId ctx) { return series_length(words_block(ctx)); }
// Word i of the table, in place (valid until the table grows).
inline Cell* word_at(NodeId ctx, uint32_t i) { return record_cells(words_block(ctx)) + i; }
// The values block of a heap context (0 for an on-stack one).
inline NodeId values_block(NodeId ctx) { return on_stack(ctx) ? 0 : cell(ctx).context_values(); }
// First value cell: the values block's head, the running call's cells, or null when an on-stack
// context has no call running.
inline Cell* values(NodeId ctx) {
  const Cell& c = cell(ctx);
  if (c.has_flag(kContextOnStack)) return stack::values_of_ref(c.context_values());
  return record_cells(c.context_values());
}

// ---- Making -------------------------------------------------------------------------------------

// A new context with room for `slots` words (0 counts as 1); the word table copies the source's
// when one is given (its values are not copied).
NodeId allocate(uint32_t slots, bool on_stack, bool self, NodeId source, ContextKind kind);
// allocate(word_count(source), false, true, source, CONTEXT_OBJECT) in one step, the values copied
// from the source's with `with_values`; without, left unset and the words' set marks cleared.
NodeId copy_object_context(NodeId source, bool with_values);
// A context sized by the spec block's length holding, case-insensitively, each word!, get-word!,
// lit-word! and refinement! of the spec's series (set-words, strings, blocks skipped). A heap
// context gets one unset! value per word.
NodeId make_from_spec(const Cell& spec, bool on_stack, bool self, ContextKind kind);
// A copy of the context of a function-like value: same flags, given kind, copied word table
// rebound to the copy; the value then names the copy.
NodeId clone_for_function(Cell& value, ContextKind kind);

// ---- Look-up and insertion ----------------------------------------------------------------------

// Index of the symbol (or, case-insensitively, of a case variant of it), or -1.
int32_t find_symbol_index(NodeId ctx, uint32_t sym, bool case_insensitive);
// The index when present. Otherwise appends the word (no value slot), writes its index to `added`
// and answers -1.
int32_t find_symbol_index_ex(NodeId ctx, uint32_t sym, bool case_insensitive, int32_t* added);
// Find-or-add case-insensitively; a heap context gets an unset! value for a new word.
int32_t add_symbol(NodeId ctx, uint32_t sym);
inline int32_t add_word(NodeId ctx, const Cell& word) { return add_symbol(ctx, word.word_symbol()); }
// Adds the word with a copy of value and answers the new slot, or null when the word is present.
Cell* add_word_if_absent(NodeId ctx, const Cell& word, const Cell& value);
void set_or_add_word(NodeId ctx, const Cell& word, const Cell& value);

NodeId global();
// The global context's sealed twin, made (its values unset) on first use: the words bound to it
// read the values the global words held when it was last filled. It shares the global context's
// words (a slot for each of theirs), and its owner, so reflection on a word bound to it finds
// `system/words`.
NodeId sealed();
// Fills the twin with the values the global words hold now.
void fill_sealed();
// The value a global word has for the system's own code: the twin's where it held one when sealed
// (but a typeset), else the global context's; null when the name has no slot.
Cell* system_value_cell(uint32_t sym);
// The same for a global slot.
Cell* system_value_at(uint32_t slot);
// The global word cell for the symbol. Found by a case variant with both flags on: a copy of the
// found word with the asked symbol, appended to the root-copy block when there is one. A new case
// variant shares the value slot of the first variant, and every addition appends an unset! value.
Cell find_or_add_global(uint32_t sym, bool case_insensitive, bool copy_variant);
// The exact global word of the symbol (added when absent).
Cell add_global_word(uint32_t sym);
// Appends a copy of a word to the root-copy block while start-up records (nothing otherwise).
void record_root_copy(const Cell& value);

// ---- Values -------------------------------------------------------------------------------------

// The value cell of the symbol (case-insensitive) in the context, or in the global context when the
// context's values are on the stack; null when the symbol is absent.
Cell* symbol_value_cell(uint32_t sym, NodeId ctx);
// The value cell of a word in its own context. Index -1: the owner of a self context for the word
// `self`, else script `no-value`; a function context that is not running: script `not-in-context`.
Cell* word_value_cell(const Cell& word);
// Writes the value through the word into ctx (an unresolved word is added and gets its index);
// answers the slot written. A function context that is not running raises script `not-defined`.
// In an object context the word gets the set mark and, with notify and a change record, the
// object's `on-change*` runs.
Cell* set_in(Cell& word, const Cell& value, NodeId ctx, bool notify);
inline Cell* set_word_value(Cell& word, const Cell& value) {
  return set_in(word, value, word.word_context(), true);
}
// Value slot n of a context; null for an on-stack context with no call running.
Cell* value_at(NodeId ctx, uint32_t n);

// The slot index a name has in a context: its exact entry, else a case variant's (words compare
// without case); -1 when the context has neither.
int32_t slot_of_symbol(NodeId ctx, uint32_t sym);
// Gives a fresh global word (index -1, as the lexer makes them) the slot its name already has in
// the global context; false, the word unchanged, when it is not such a word or the name has no
// slot yet. The word keeps its meaning: only the look-up by name is saved for later reads.
bool resolve_fresh_word(Cell& word);

// Adds every set-word! of the block (from its head, clamped to the tail); true when words were added.
bool collect_set_words(NodeId ctx, const Cell& block);

// ---- Binding ------------------------------------------------------------------------------------

// Rebinds the word to ctx when ctx has its symbol (case-insensitive); answers the index or -1.
int32_t bind_word(NodeId ctx, Cell& word);
// Binds every word of the block and of the blocks, parens, hashes and paths in it, cycles
// included; with `self`, the word `self` binds to ctx with index -1.
void bind_block(const Cell& block, NodeId ctx, bool self);

// bind_block(block, ctx, true) for a ctx whose first `count` words are those of `old`, at the same
// positions: a word bound to `old` below count takes ctx at its index without a look-up. With
// `top_missed` the block's own words bound elsewhere are left alone: the caller knows that they
// missed a table of those same words and that the block is unchanged since (nested series are
// bound as bind_block binds them).
void rebind_block(const Cell& block, NodeId ctx, NodeId old, uint32_t count, bool top_missed);

// A word cell of a symbol bound to a context at an index.
inline Cell word_cell(TypeId type, NodeId ctx, uint32_t sym, int32_t index) {
  Cell c{};
  c.set_header(type);
  c.set_word(ctx, sym, static_cast<uint32_t>(index));
  return c;
}
inline int32_t word_index(const Cell& word) { return static_cast<int32_t>(word.word_index()); }

// Makes the global context and roots it.
void init();

}  // namespace context

// context! is registered with every action unsupported.
void register_context_type();

}  // namespace zem
