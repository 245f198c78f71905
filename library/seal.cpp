// The end of start-up: the system's own code (the library, the GUI engine, the console) keeps
// calling the functions its words name now, whatever user code later assigns to those words.
//
// Every word of that code that is bound to the global context and names a function (native,
// action, op, function, routine) is rebound, at the same index, to the global context's sealed
// twin (context::sealed), which holds the values of this moment. User code is bound to the global
// context itself, so `head: 5` in a script changes its own `head` and not the library's.
// What stays live:
// - words that do not name a function now (settings, objects, typesets, data): reads of
//   `system/...` fields and of the typeset words see the user's changes;
// - words the system's own code sets after start-up (a set-word in a body): the twin would miss
//   those writes, so that code keeps reading the global word it writes;
// - set-words, lit-words and the words of specs, which name words rather than call them; in a path
//   only the head is rebound (the rest select by name).
// The boot image carries the library's words bound to the twin already (tools/zem-bootgen seals
// the environment it writes), so a start-up that runs no other code only fills the twin.
#include "library/seal.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/symbol.h"
#include "runtime/collector.h"
#include "runtime/memory.h"

namespace zem::boot {

namespace {

bool calls(const Cell& v) {
  switch (v.type()) {
    case TYPE_NATIVE:
    case TYPE_ACTION:
    case TYPE_OP:
    case TYPE_FUNCTION:
    case TYPE_ROUTINE:
      return true;
    default:
      return false;
  }
}

// Walks everything the global words reach and binds each word that calls to the twin, or back to
// the global context where the system's own code sets it. Nothing is allocated while it runs, so
// the cell addresses stay put.
class Sealer {
 public:
  Sealer()
      : global_(context::global()),
        sealed_(context::sealed()),
        values_(record_cells(context::values_block(global_))),
        count_(series_length(context::values_block(global_))),
        set_by_system_(count_, false) {}

  void walk() {
    visit(context::values_block(global_));
    while (!todo_.empty()) {
      const NodeId node = todo_.back();
      todo_.pop_back();
      const uint32_t n = series_length(node);
      for (uint32_t i = 0; i < n; ++i) cell(node, i, block_head(node)[i]);
    }
  }

  void rebind() const {
    for (const auto& [node, i] : sites_) {
      const Cell& w = block_head(node)[i];
      const NodeId to = set_by_system_[w.word_index()] ? global_ : sealed_;
      // Through the editing road: the block's new write stamp retires what was decoded from it.
      if (w.word_context() != to) block_edit(node)[i].set_word_context(to);
    }
  }

 private:
  bool seen(NodeId node) {
    if (node >= seen_.size()) seen_.resize(node + node / 2 + 1024, false);
    if (seen_[node]) return true;
    seen_[node] = true;
    return false;
  }
  void visit(NodeId node) {
    if (node != 0 && !seen(node)) todo_.push_back(node);
  }

  // The global slot a word of either global context names, or -1.
  int32_t slot(const Cell& w) const {
    if (!context::is_global(w.word_context()) || !w.word_resolved() || w.word_index() >= count_) return -1;
    return static_cast<int32_t>(w.word_index());
  }
  bool names(const Cell& w, uint32_t canonical) const {
    return w.is(TYPE_WORD) && symbol::canonical_id(w.word_symbol()) == canonical;
  }

  // The object a word is bound to is code too: a function exported from an anonymous object
  // calls the object's other functions through such words.
  void context_of(const Cell& w) {
    const NodeId ctx = w.word_context();
    if (ctx != 0 && !context::is_global(ctx) && !context::on_stack(ctx)) visit(context::values_block(ctx));
  }

  void cell(NodeId node, uint32_t i, const Cell& v) {
    switch (v.type()) {
      case TYPE_WORD:
      case TYPE_GET_WORD:
        if (int32_t s = slot(v); s >= 0) {
          if (calls(values_[s])) sites_.emplace_back(node, i);
        } else {
          context_of(v);
        }
        break;
      case TYPE_SET_WORD:
        if (int32_t s = slot(v); s >= 0)
          set_by_system_[static_cast<uint32_t>(s)] = true;
        else
          context_of(v);
        break;
      case TYPE_LIT_WORD:
      case TYPE_REFINEMENT:
        context_of(v);
        break;
      case TYPE_PATH:
      case TYPE_GET_PATH:
      case TYPE_SET_PATH:
      case TYPE_LIT_PATH:
        path(v);
        break;
      case TYPE_BLOCK:
      case TYPE_PAREN:
      case TYPE_HASH:
      case TYPE_MAP:
        visit(v.node());
        break;
      case TYPE_OBJECT:
      case TYPE_ERROR:
      case TYPE_PORT:
        if (!context::on_stack(v.object_context())) visit(context::values_block(v.object_context()));
        break;
      case TYPE_FUNCTION:
        body(v);
        break;
      case TYPE_OP:
        if (v.op_source() == TYPE_FUNCTION) body(v);
        break;
      default:
        break;
    }
  }

  // A path's head word calls (`copy/part`); its other words select by name; its parens run.
  // `system/words/all` is how a body whose local hides a function reaches it: its head goes to the
  // twin, whose `system` answers the twin for `words` (seal_system_words).
  void path(const Cell& p) {
    const NodeId node = p.node();
    if (node == 0 || seen(node)) return;
    const uint32_t n = series_length(node);
    const Cell* e = block_head(node);
    const bool calling = p.is(TYPE_PATH) || p.is(TYPE_GET_PATH);
    if (calling && n >= 3 && names(e[0], system_) && names(e[1], words_) && e[2].is(TYPE_WORD) &&
        slot(e[0]) >= 0) {
      // The name selects: the word itself is often bound to the very local that hides it.
      const int32_t s = context::slot_of_symbol(global_, e[2].word_symbol());
      if (s >= 0 && static_cast<uint32_t>(s) < count_ && calls(values_[s])) sites_.emplace_back(node, 0);
    }
    for (uint32_t i = 0; i < n; ++i) {
      if (!block::is_word_kind(e[i].type()) || (i == 0 && calling && e[i].is(TYPE_WORD)))
        cell(node, i, e[i]);
      else if (e[i].type() != TYPE_ISSUE)
        context_of(e[i]);
    }
  }

  void body(const Cell& fn) {
    const Cell& b = block_head(fn.fn_more())[MORE_BODY];
    if (b.is(TYPE_BLOCK)) visit(b.node());
  }

  NodeId global_;
  NodeId sealed_;
  uint32_t system_ = symbol::canonical_id(symbol::intern("system"));
  uint32_t words_ = symbol::canonical_id(symbol::intern("words"));
  const Cell* values_;
  uint32_t count_;
  std::vector<bool> set_by_system_;
  std::vector<bool> seen_;
  std::vector<NodeId> todo_;
  std::vector<std::pair<NodeId, uint32_t>> sites_;
};

// The twin's `system`: a copy of the system object whose `words` is the twin.
void seal_system_words() {
  const NodeId sealed = context::sealed();
  const int32_t at = context::slot_of_symbol(sealed, symbol::intern("system"));
  if (at < 0) return;
  Cell& system = context::values(sealed)[at];
  if (!system.is(TYPE_OBJECT) || context::on_stack(system.object_context())) return;
  const NodeId from = system.object_context();
  const int32_t words = context::slot_of_symbol(from, symbol::intern("words"));
  if (words < 0) return;
  const uint32_t n = series_length(context::values_block(from));
  const NodeId copy = context::allocate(n, false, context::has_self(from), from, CONTEXT_OBJECT);
  SeriesBuffer* values = series_buffer(context::values_block(copy));
  std::copy_n(context::values(from), n, values->edit_cells());
  values->set_length(n);
  Cell twin = context::owner(sealed);
  if (twin.is(TYPE_OBJECT)) twin.set_object_context(sealed);
  context::values(copy)[words] = twin;
  Cell copied = context::values(sealed)[at];
  copied.set_object_context(copy);
  context::owner(copy) = copied;
  context::values(sealed)[at] = copied;
}

}  // namespace

void fill_twin() {
  const bool was = gc::enabled();
  gc::set_enabled(false);
  context::fill_sealed();
  seal_system_words();
  gc::set_enabled(was);
}

void seal_code() {
  const bool was = gc::enabled();
  gc::set_enabled(false);
  Sealer sealer;
  sealer.walk();
  sealer.rebind();
  gc::set_enabled(was);
}

}  // namespace zem::boot
